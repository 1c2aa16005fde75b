// Recording episodes from a series page: the one-time notice, one start with its failures shown,
// a whole season, and the menu of a recording in progress. The pages keep their own marks; these
// calls tell them through callbacks, only while the page is still shown.
#pragma once

#include "download_service.h"

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QString>

#include <exception>
#include <functional>

namespace episode_recording {

struct Request {
    QString episodeId;
    QString url; // empty: the provider gave none
    QString icon;
    QString title;
};

// What a page knows of its episodes' recordings, kept current from the progress broadcast.
struct Marks {
    QHash<QString, bool> downloaded;  // episode URL: a complete, unexpired recording exists
    QHash<QString, bool> downloading; // episode URL: started here and not ended
    QHash<QString, double> fraction;  // download id: last fraction seen
    QHash<QString, qint64> bytes;     // download id: last byte count seen

    void mark(const QString& url, bool recording);
    void cancelled(const QString& url);
    // False when the event is worth no rebuild (under 1 % and under 1 MiB more, not an end).
    // A failure that carries an error is shown.
    bool apply(const DownloadProgress& event);
    QString label(const QString& id) const; // "42%", "12MB" or ""
};

// "recording" is true before the manager is asked, false when it refused.
using Mark = std::function<void(const QString& url, bool recording)>;

QString noticeText();
// The recording notice until it has once been accepted on any screen; true when accepted.
QCoro::Task<bool> acceptNotice();
// The refusal as the user reads it.
QString shownError(const std::exception& e);

// Logs and starts one recording; true when the manager took it.
QCoro::Task<bool> start(Request request, QPointer<QObject> page, Mark mark);
// Asks for the notice once, then starts each request in turn; a Cancel starts nothing and says
// nothing. `skip` is asked again before each start, since marks change while the loop waits.
// Answers how many starts were taken; the snack bar says so.
QCoro::Task<int> startSeason(QList<Request> requests, QPointer<QObject> page,
                             std::function<bool(const QString& url)> skip, Mark mark);

// The menu of a recording in progress; `cancelled` runs after a cancel while the page is shown.
QCoro::Task<void> showMenu(QString url, QPointer<QObject> page, std::function<void()> cancelled);

} // namespace episode_recording
