// Shared pieces of the guide tests: a fresh home with the database closed, and a loaded guide.
#pragma once

#include "screens/guide/epg_screen.h"
#include "services/db/db_service.h"
#include "services/db/db_worker.h"
#include "services/provider/xtream_service.h"
#include "test_home.h"
#include "wait_task.h"
#include "model_check.h"

#include <QCoroFuture>
#include <QtTest>

#include <memory>

namespace epg_fixture {

inline void closeDb()
{
    QFuture<void> closing = DbWorker::closeConnection();
    while (!closing.isFinished())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

// Each test gets its own folder, and the catalogue database is reopened there.
class Home {
public:
    Home()
    {
        closeDb();
        home_ = std::make_unique<TestHome>();
    }
    ~Home() { closeDb(); }

private:
    std::unique_ptr<TestHome> home_;
};

// A guide tab as the shell opens it: channels loaded (from the database, else the service).
inline std::unique_ptr<EpgScreenState> openGuide(XtreamService* service)
{
    auto state = std::make_unique<EpgScreenState>();
    checkModel(state->rows());
    state->setService(service);
    state->initState();
    if (!QTest::qWaitFor([&] { return !state->loading(); }, 60000))
        qWarning("the guide's channels did not load");
    return state;
}

inline bool waitGuide(const EpgScreenState& state, int row, int timeoutMs = 60000)
{
    const qint64 id = state.rows()->channels().at(row).streamId;
    return QTest::qWaitFor([&] { return state.rows()->hasGuide(id); }, timeoutMs);
}

// The provider's channels stored in the catalogue database, as the home shell's sync leaves them.
inline qint64 syncChannels(XtreamService& service)
{
    QList<LiveStream> channels = waitTask(service.getLiveStreams(std::nullopt));
    return waitTask(DbService::syncLive(std::move(channels)));
}

// The guide tab alone, the way the home shell shows it.
inline const QByteArray kScreenQml = QByteArrayLiteral("import QtQuick\nimport Quendal\n"
                                                      "TVNavigationRoot { EpgScreen { anchors.fill: parent; focus: true } }\n");

} // namespace epg_fixture
