/*
 * Starts recordings of episodes through DownloadService and keeps a page's marks in step with
 * their progress. start() marks the URL before asking the service and takes the mark back if that
 * fails; startSeason() shows the notice once and then runs start() for one episode after another.
 * Progress events later reach Marks::apply(), which matches their ids to the marked URLs. The
 * coroutines hold the page in a QPointer and test it after waits, because the page may be
 * destroyed while they are suspended. start() does not show the notice itself.
 */
#include "episode_recording.h"

#include "base/app_log.h"
#include "base/log_tags.h"
#include "services/ui/ui_host.h"

#include <cmath>

using namespace std::chrono_literals;

namespace episode_recording {

namespace {
}

// Starting also resets `downloaded`, so a title recorded again does not still appear as saved.
// Ending a recording leaves `downloaded` as it is.
void Marks::mark(const QString& url, bool recording)
{
    if (recording) {
        downloading.insert(url, true);
        downloaded.insert(url, false);
    } else {
        downloading.remove(url);
    }
}

// The progress is removed too; otherwise label() would go on showing the old percentage or size.
void Marks::cancelled(const QString& url)
{
    const QString id = DownloadService::idFromUrl(url);
    downloading.remove(url);
    fraction.remove(id);
    bytes.remove(id);
}

// Takes in one event and answers whether it changed the marks. Small steps answer false and are
// not stored, so they add up until they reach a threshold.
bool Marks::apply(const DownloadProgress& event)
{
    const bool terminal = event.done || event.failed || event.paused;
    const double f = event.fraction();
    // The default of -1 makes the first event of an id count, even at 0. After 0.500, a step to
    // 0.505 does not count, but 0.510 is about the threshold.
    bool significant = std::abs(f - fraction.value(event.id, -1.0)) >= 0.01;
    // Covers transfers whose fraction does not move: another 1,048,576 bytes since the last stored
    // value is enough.
    if (!significant)
        significant = event.received - bytes.value(event.id, 0) >= 1048576;
    if (!terminal && !significant)
        return false;
    fraction.insert(event.id, f);
    if (!event.message && event.received > 0)
        bytes.insert(event.id, event.received);
    if (event.done) {
        // keys() returns copies, so the maps can be changed inside the loop. A URL found in both
        // lists is just handled twice with the same result.
        const QStringList urls = downloaded.keys() + downloading.keys();
        for (const QString& url : urls) {
            if (DownloadService::idFromUrl(url) != event.id)
                continue;
            downloaded.insert(url, true);
            downloading.remove(url);
        }
    } else if (event.failed || event.paused) {
        for (const QString& url : downloading.keys())
            if (DownloadService::idFromUrl(url) == event.id)
                downloading.remove(url);
    }
    if (event.failed && event.error && !event.error->isEmpty())
        UiHost::showSnackBar(QStringLiteral("Recording failed: ") + *event.error);
    return true;
}

// Prefers the percentage: 0.426 gives "43%". Without one it shows whole megabytes rounded down, so
// 5,767,168 bytes give "5MB" and anything from 1 byte to below one megabyte gives "0MB". With
// neither, the text is empty.
QString Marks::label(const QString& id) const
{
    const double f = fraction.value(id, 0.0);
    if (f > 0)
        return QString::number(qRound(f * 100)) + QLatin1Char('%');
    const qint64 b = bytes.value(id, 0);
    return b >= 1 ? QString::number(b / 1048576) + QStringLiteral("MB") : QString();
}

QString noticeText()
{
    return QStringLiteral("Recording saves a stream you are authorized to access to this device only, for your "
                          "personal use. Quendal does not provide any content and does not copy or redistribute "
                          "media. Recordings stay on this device and automatically expire after the configured "
                          "period.");
}

QCoro::Task<bool> acceptNotice()
{
    if (co_await DownloadService::hasShownDisclaimer())
        co_return true;
    const int answer = co_await UiHost::ask(QStringLiteral("Local Recording"), noticeText(),
                                            {QStringLiteral("Cancel"), QStringLiteral("I Understand")});
    // 1 is the position of "I Understand" in the button list. Other answers are not stored, so the
    // notice appears again next time.
    if (answer != 1)
        co_return false;
    co_await DownloadService::markDisclaimerShown();
    co_return true;
}

QString shownError(const std::exception& e)
{
    QString text = QString::fromUtf8(e.what());
    const QString prefix = QStringLiteral("Exception: ");
    // Removes the first occurrence wherever it stands, so "Exception: disk full" is shown as "disk
    // full".
    const qsizetype at = text.indexOf(prefix);
    if (at >= 0)
        text.remove(at, prefix.size());
    return text;
}

QCoro::Task<bool> start(Request r, QPointer<QObject> page, Mark mark)
{
    AppLog::d(log_tag::kDownload,
              QStringLiteral("requested ep=") + r.episodeId + QStringLiteral(" url=") + AppLog::maskUrl(r.url));
    if (r.url.isEmpty()) {
        if (page)
            UiHost::showSnackBar(QStringLiteral("This episode has no playable URL from the provider."), 4s);
        AppLog::d(log_tag::kDownload, QStringLiteral("aborted: provider gave no URL for ep=") + r.episodeId);
        co_return false;
    }
    // Done before the wait, so the page shows the recording at once.
    if (page)
        mark(r.url, true);
    try {
        co_await DownloadService::startDownload(r.icon, r.title, QStringLiteral("series"), r.url);
    } catch (const std::exception& e) {
        AppLog::d(log_tag::kDownload, QStringLiteral("start failed for ep=") + r.episodeId + QStringLiteral(": ") +
                                          QString::fromUtf8(e.what()));
        if (page) {
            mark(r.url, false);
            UiHost::showSnackBar(shownError(e));
        }
        co_return false;
    }
    co_return true;
}

QCoro::Task<int> startSeason(QList<Request> requests, QPointer<QObject> page,
                             std::function<bool(const QString& url)> skip, Mark mark)
{
    QList<Request> todo;
    for (const Request& r : std::as_const(requests))
        if (!skip(r.url))
            todo << r;
    if (todo.isEmpty()) {
        if (!requests.isEmpty())
            UiHost::showSnackBar(QStringLiteral("All episodes in this season are already saved or recording."));
        co_return 0;
    }
    // One notice for the whole season; Cancel records nothing and says nothing.
    const bool accepted = co_await acceptNotice();
    if (!accepted || !page)
        co_return 0;
    int started = 0;
    for (const Request& r : std::as_const(todo)) {
        // Asked again because the notice and the earlier starts took time, during which an episode
        // may have been started or saved.
        if (skip(r.url))
            continue;
        const bool ok = co_await start(r, page, mark);
        if (!page)
            co_return started;
        started += ok ? 1 : 0;
    }
    // Refused starts have shown their reasons; the summary counts what the manager took.
    if (started > 0)
        UiHost::showSnackBar(QStringLiteral("Started recording %1 episode%2.")
                                 .arg(started)
                                 .arg(started == 1 ? QString() : QStringLiteral("s")));
    co_return started;
}

QCoro::Task<void> showMenu(QString url, QPointer<QObject> page, std::function<void()> cancelled)
{
    const QString id = DownloadService::idFromUrl(url);
    const int choice = co_await UiHost::ask(
        QStringLiteral("Recording"), QString(),
        {QStringLiteral("Pause"), QStringLiteral("Restart from beginning"), QStringLiteral("Cancel recording")});
    // The numbers follow the order of the buttons above, so reordering the list means changing
    // these tests.
    if (choice == 0) {
        co_await DownloadService::pauseDownload(id);
    } else if (choice == 2) {
        DownloadService::cancelDownload(id);
        if (page)
            cancelled();
    } else if (choice == 1) {
        try {
            // Restarting needs the whole item, not just its id, so it is looked up by URL. If no
            // item matches, nothing happens.
            const QList<DownloadItem> items = co_await DownloadService::getDownloads();
            for (const DownloadItem& item : items) {
                if (item.sourceUrl != url)
                    continue;
                co_await DownloadService::restartDownload(item);
                break;
            }
        } catch (const std::exception& e) {
            if (page)
                UiHost::showSnackBar(shownError(e));
        }
    }
}

} // namespace episode_recording
