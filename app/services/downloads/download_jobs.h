// The manager's inside: jobs, request sets, endings and one attempt, shared by the queue and the engine.
#pragma once

#include "download_item.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>
#include <vector>

namespace download_jobs {

enum class Outcome { done, fatal, retry };

struct Job {
    QString id;
    QString url;
    QString localPath;
    QString title;
    int attempts = 0;
    QString lastError;
    bool connectionLimited = false;
    bool singleStreamOnly = false;
    bool wholeFile = false; // the server answered a range with other bytes: ask for everything
    bool ready = false; // its item is stored: it may take a slot

    QString partPath() const;
    QString holesPath() const;

    // Every request of the job (the attempt's, the parts', the gap fill's) is owned by one of
    // these: closing them all is how a pause or cancel reaches each open connection.
    QObject* openConnection();
    void closeConnection(QObject* connection);
    void closeConnections();

private:
    QList<QPointer<QObject>> connections_;
};
using JobPtr = std::shared_ptr<Job>;

struct State {
    std::vector<JobPtr> jobs; // queue order
    QSet<QString> transferring;
    QSet<QString> paused;
    QSet<QString> cancelled;
    JobPtr find(const QString& id) const;
    bool stopAsked(const QString& id) const { return paused.contains(id) || cancelled.contains(id); }
};
State& state();

void log(const QString& message); // tag "download"
qint64 megabytes(qint64 bytes);
void emitEvent(const DownloadProgress& event);
void emitProgress(const QString& id, qint64 received, qint64 total);

std::chrono::milliseconds headLimit();
std::chrono::milliseconds idleLimit();

// A 200 that names no length and is not chunked ends where its connection does, and so does a
// break: its end counts only when the server confirms it, by refusing the bytes after it
// ("bytes=<n>-" answered 416; asked unless `askRange` is false) or by a HEAD naming this length.
QCoro::Task<bool> endConfirmed(const Job& job, qint64 written, bool askRange, QObject* owner);

// A wait that a pause or cancel of the job ends at once (and, when given, `*failed` turning true
// within a step).
QCoro::Task<void> waitUnlessStopped(JobPtr job, qint64 seconds, const bool* failed = nullptr);

// The sum of the listed sizes but the one of `id`.
qint64 othersBytes(const QList<DownloadItem>& items, const QString& id);

QCoro::Task<void> updateStatus(QString id, QString status, std::optional<QString> error = std::nullopt,
                               std::optional<qint64> size = std::nullopt);
QCoro::Task<void> finishFail(JobPtr job, QString message);
QCoro::Task<Outcome> finishPause(JobPtr job, qint64 kept, qint64 total);
QCoro::Task<Outcome> finishCancel(JobPtr job);
QCoro::Task<void> markComplete(JobPtr job, qint64 size);

// One attempt of the transfer engine.
QCoro::Task<Outcome> attempt(JobPtr job);

} // namespace download_jobs
