/*
 * Runs keychain jobs as coroutines and turns their outcome into a value, nothing, or a
 * CredentialStoreError. Each operation builds its job with newJob(), awaits it in run(), which
 * logs failures, and lets failure() pick the reason to throw. The service name and the test switch
 * sit in one process-wide State that is read when an operation begins, so a change does not touch
 * jobs already made.
 */
#include "credential_store.h"

#include "base/app_log.h"
#include "base/log_tags.h"

#include <QCoroSignal>

#include <qt6keychain/keychain.h>

#include <memory>

namespace {

struct State {
    QString service = QStringLiteral("Quendal");
    bool readsFail = false;
};

State& state()
{
    // Allocated once and never deleted, so it outlives static objects that may still use it at
    // exit.
    static auto* s = new State;
    return *s;
}

// Our own handle on the job: QtKeychain's auto-delete could free it before we read its result.
struct DeleteLater {
    // Deferred deletion, because the awaiting coroutine may go on from within the job's own
    // finished signal.
    void operator()(QObject* o) const { o->deleteLater(); }
};

template <class J>
std::unique_ptr<J, DeleteLater> newJob(const QString& key)
{
    std::unique_ptr<J, DeleteLater> job(new J(state().service));
    job->setAutoDelete(false);
    job->setInsecureFallback(false);
    job->setKey(key);
    return job;
}

// Where the keychain tells a refusal apart from an absent or broken service. A keyring that
// answers that its collection does not exist was never made: the user cancelled the prompt that
// creates it, and the next write asks again.
CredentialStoreError failure(QKeychain::Error error, const QString& text)
{
    // Both denial codes count as a locked keyring.
    if (error == QKeychain::AccessDeniedByUser || error == QKeychain::AccessDenied)
        return CredentialStoreError(CredentialStoreError::Reason::locked);
    // OtherError covers many causes, so only the message text singles out the missing collection;
    // any other text ends as unavailable.
    if (error == QKeychain::OtherError && text.contains(QLatin1String("Object does not exist"), Qt::CaseInsensitive))
        return CredentialStoreError(CredentialStoreError::Reason::declined);
    return CredentialStoreError(CredentialStoreError::Reason::unavailable);
}

// The caller keeps ownership: its unique_ptr lives in the awaiting coroutine's frame and so holds
// the job until the result has been read.
QCoro::Task<QKeychain::Error> run(QKeychain::Job* job, const char* what)
{
    job->start();
    co_await qCoro(job, &QKeychain::Job::finished);
    const QKeychain::Error error = job->error();
    // EntryNotFound is an ordinary answer for a read or a delete, so it is not logged as a
    // failure.
    if (error != QKeychain::NoError && error != QKeychain::EntryNotFound)
        AppLog::d(
            log_tag::kKeyring,
            QStringLiteral("%1 failed (%2): %3").arg(QLatin1String(what)).arg(int(error)).arg(job->errorString()));
    co_return error;
}

} // namespace

// The base class is built before reason_, so the message has to be chosen from the parameter.
CredentialStoreError::CredentialStoreError(Reason reason)
    : std::runtime_error(reason == Reason::locked     ? "The system keyring stayed locked"
                         : reason == Reason::declined ? "The system keyring was not set up"
                                                      : "The system keyring is not available")
    , reason_(reason)
{
}

QCoro::Task<std::optional<QString>> CredentialStore::read(QString key)
{
    // Thrown inside the coroutine, so it surfaces where the caller awaits the task, as a real
    // failure does.
    if (state().readsFail)
        throw CredentialStoreError();
    auto job = newJob<QKeychain::ReadPasswordJob>(key);
    const auto error = co_await run(job.get(), "read");
    // Tested first, as failure() would turn an absent entry into unavailable.
    if (error == QKeychain::EntryNotFound)
        co_return std::nullopt;
    if (error != QKeychain::NoError)
        throw failure(error, job->errorString());
    co_return job->textData();
}

QCoro::Task<void> CredentialStore::write(QString key, QString secret)
{
    auto job = newJob<QKeychain::WritePasswordJob>(key);
    job->setTextData(secret);
    if (const auto error = co_await run(job.get(), "write"); error != QKeychain::NoError)
        throw failure(error, job->errorString());
}

QCoro::Task<void> CredentialStore::remove(QString key)
{
    auto job = newJob<QKeychain::DeletePasswordJob>(key);
    const auto error = co_await run(job.get(), "delete");
    if (error != QKeychain::NoError && error != QKeychain::EntryNotFound)
        throw failure(error, job->errorString());
}

QString CredentialStore::serviceName() { return state().service; }
// Entries written under the earlier name are no longer found after a change.
void CredentialStore::setServiceName(const QString& name) { state().service = name; }
void CredentialStore::setReadsFailForTests(bool fail) { state().readsFail = fail; }
