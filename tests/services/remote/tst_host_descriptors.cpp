// 2,000 TCP connections that never send a head, from several loopback addresses, against the
// remote host in this very process under a soft descriptor limit that those connections and the
// host's caps fit in: streams, HTTP, the preferences and the database must go on working, and the
// host answers again once the connections it held have timed out. The test's clock stands still
// meanwhile, so no head's deadline frees a descriptor the caps should have kept free.
#include "base/clock.h"
#include "base/http_client.h"
#include "base/preferences.h"
#include "db_fixture.h"
#include "loopback_server.h"
#include "remote_host_setup.h"
#include "services/db/db_service.h"
#include "services/remote/remote_admission.h"
#include "services/remote/remote_host.h"
#include "test_home.h"
#include "wait_task.h"

#include <QDir>
#include <QTcpSocket>
#include <QtTest>

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

constexpr int kConnections = 2000;
// Room for the test's own 2,000 ends, the host's capped share and the rest of the process; far
// too little for the host to hold a descriptor for every one of them as well.
constexpr rlim_t kDescriptorLimit = 2600;
constexpr int kSourceAddresses = 8; // 127.0.0.2 and on
constexpr int kBatch = 40; // within the listen backlog, so no connect waits for a SYN retry

// The soft limit for the test's length.
class DescriptorLimit {
public:
    explicit DescriptorLimit(rlim_t soft)
    {
        ::getrlimit(RLIMIT_NOFILE, &before_);
        rlimit now = before_;
        now.rlim_cur = soft;
        ok_ = soft <= before_.rlim_max && ::setrlimit(RLIMIT_NOFILE, &now) == 0;
    }
    ~DescriptorLimit() { ::setrlimit(RLIMIT_NOFILE, &before_); }
    bool ok() const { return ok_; }

private:
    rlimit before_{};
    bool ok_ = false;
};

// A non-blocking connect from 127.0.0.<source>; -1 when no descriptor or no connect.
int connectFrom(int source, quint16 port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    sockaddr_in from{};
    from.sin_family = AF_INET;
    from.sin_addr.s_addr = htonl(INADDR_LOOPBACK + quint32(source));
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0 ||
        (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0 && errno != EINPROGRESS)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool connectDone(int fd)
{
    pollfd p{fd, POLLOUT, 0};
    return ::poll(&p, 1, 0) == 1;
}

} // namespace

class TestHostDescriptors : public QObject {
    Q_OBJECT

    std::unique_ptr<TestHome> home;
    QList<RemoteMessage> commands;

private Q_SLOTS:
    void init()
    {
        home = std::make_unique<TestHome>();
        prepareRemoteHost(quint16(20000 + QCoreApplication::applicationPid() % 20000), &commands);
        QVERIFY(waitTask(RemoteHost::start()));
    }
    void cleanup()
    {
        Clock::reset();
        RemoteHost::resetForTests();
        home.reset();
    }

    void silentConnectionsLeaveTheProcessItsDescriptors()
    {
        const quint16 port = RemoteHost::port();
        LoopbackServer http;
        http.route(QStringLiteral("/a"), LoopbackServer::Reply::text("hi"));
        LoopbackServer::Reply stream = LoopbackServer::Reply::text(QByteArray(2 * 1024 * 1024, 's'));
        stream.chunkBytes = 64 * 1024;
        http.route(QStringLiteral("/stream"), stream);

        DescriptorLimit limit(kDescriptorLimit);
        if (!limit.ok())
            QSKIP("the hard descriptor limit is below the test's");
        Clock::setManual(QDateTime::currentDateTime());

        std::vector<int> fds;
        QString outOfDescriptors; // what stopped the connections early
        int mostPending = 0;
        int mostFromOne = 0;
        const auto sample = [&] {
            mostPending = std::max(mostPending, RemoteAdmission::pending());
            for (int a = 0; a < kSourceAddresses; ++a)
                mostFromOne = std::max(mostFromOne, RemoteAdmission::pending(QStringLiteral("127.0.0.%1").arg(a + 2)));
        };
        while (int(fds.size()) < kConnections && outOfDescriptors.isEmpty()) {
            const size_t first = fds.size();
            for (int i = 0; i < kBatch && int(fds.size()) < kConnections; ++i) {
                const int fd = connectFrom(2 + int(fds.size()) % kSourceAddresses, port);
                if (fd < 0) {
                    outOfDescriptors = QStringLiteral("connection %1: %2").arg(fds.size()).arg(qt_error_string(errno));
                    break;
                }
                fds.push_back(fd);
            }
            // The host accepts the batch (and closes what it does not keep) before the next.
            (void)QTest::qWaitFor(
                [&] {
                    sample();
                    for (size_t i = first; i < fds.size(); ++i)
                        if (!connectDone(fds[i]))
                            return false;
                    return true;
                },
                3000);
        }
        QCoreApplication::processEvents();
        sample();
        QVERIFY2(mostPending <= RemoteAdmission::kPending, qPrintable(QString::number(mostPending)));
        QVERIFY2(mostFromOne <= RemoteAdmission::kPendingPerPeer, qPrintable(QString::number(mostFromOne)));

        // With all 2,000 still open on this side: the process's other work has descriptors.
        const HttpResponse page = waitTask(HttpClient::get(http.url(QStringLiteral("/a"))));
        QVERIFY2(page.ok() && page.status == 200 && page.body == "hi", qPrintable(page.errorText));
        qint64 streamed = 0;
        HttpRequest request;
        request.url = http.url(QStringLiteral("/stream"));
        const HttpResponse streamEnd =
            waitTask(HttpClient::stream(request, [&](const HttpResponse&, const QByteArray& chunk) {
                streamed += chunk.size();
                return true;
            }));
        QVERIFY2(streamEnd.ok(), qPrintable(streamEnd.errorText));
        QCOMPARE(streamed, qint64(2 * 1024 * 1024));
        Preferences::setString(QStringLiteral("descriptor_check"), QStringLiteral("written"));
        QCOMPARE(Preferences::getString(QStringLiteral("descriptor_check")).value_or(QString()),
                 QStringLiteral("written"));
        const auto synced = runOutcome(DbService::syncCategories(
            {db_fixture::category(QStringLiteral("1"), QStringLiteral("News"))}, QStringLiteral("live")));
        QVERIFY2(synced.value, qPrintable(synced.error));
        const auto read = runOutcome(DbService::getCategories(QStringLiteral("live")));
        QVERIFY2(read.value, qPrintable(read.error));
        QCOMPARE(read.value->size(), 1);
        QVERIFY2(outOfDescriptors.isEmpty(), qPrintable(outOfDescriptors));
        QVERIFY(std::all_of(fds.begin(), fds.end(), connectDone)); // the host took every one

        // The connections the host held end at their head's deadline; then it answers again.
        Clock::advance(std::chrono::seconds(6));
        QVERIFY(QTest::qWaitFor(
            [&] {
                QTcpSocket s;
                s.connectToHost(QHostAddress::LocalHost, port);
                if (!s.waitForConnected(1000))
                    return false;
                s.write("GET /health HTTP/1.1\r\nHost: x\r\n\r\n");
                (void)QTest::qWaitFor(
                    [&] { return s.bytesAvailable() > 0 || s.state() != QAbstractSocket::ConnectedState; }, 1000);
                return s.readAll().startsWith("HTTP/1.1 200");
            },
            15000));
        for (const int fd : fds)
            ::close(fd);
        QTRY_COMPARE(RemoteAdmission::pending(), 0);
    }

    // Out of descriptors, the server cannot accept and stops; a second later on the app's clock it
    // listens anew, and takes every connection at once again.
    void acceptResumesAfterAnError()
    {
        const quint16 port = RemoteHost::port();
        Clock::setManual(QDateTime::currentDateTime());
        int highest = 0;
        for (const QString& name : QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System))
            highest = std::max(highest, name.toInt());
        std::vector<int> open;
        {
            DescriptorLimit limit(rlim_t(highest) + 64);
            if (!limit.ok())
                QSKIP("the hard descriptor limit is below the test's");
            open.push_back(connectFrom(1, port));
            QVERIFY(open.back() >= 0);
            std::vector<int> filler; // every descriptor left, so the host's accept fails
            for (int fd = ::dup(open.back()); fd >= 0; fd = ::dup(open.back()))
                filler.push_back(fd);
            QCOMPARE(errno, EMFILE);
            QTest::qWait(200);
            for (const int fd : filler)
                ::close(fd);
        }
        QTest::qWait(300); // room again, but the server waits out its pause
        QCOMPARE(RemoteAdmission::pending(), 0);
        Clock::advance(std::chrono::seconds(1));
        QTRY_COMPARE(RemoteHost::port(), port);
        // With the clock still, one connection after another is taken at once.
        for (int i = 1; i <= 3; ++i) {
            open.push_back(connectFrom(1 + i, port));
            QVERIFY(open.back() >= 0);
            QTRY_COMPARE(RemoteAdmission::pending(), i);
        }
        for (const int fd : open)
            ::close(fd);
        QTRY_COMPARE(RemoteAdmission::pending(), 0);
    }
};

QTEST_GUILESS_MAIN(TestHostDescriptors)
#include "tst_host_descriptors.moc"
