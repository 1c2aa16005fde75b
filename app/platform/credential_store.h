// Secrets kept in the user's keyring (Secret Service), written, read and deleted by key.
#pragma once

#include <QCoroTask>
#include <QString>

#include <optional>
#include <stdexcept>

// Raised when the keyring cannot be reached or refuses the operation; its text is for the user.
class CredentialStoreError : public std::runtime_error {
public:
    enum class Reason {
        unavailable, // no keyring answered, or it failed
        locked,      // it answered but stayed locked: its prompt was dismissed, or access denied
        declined,    // it answered, but has no collection: the user cancelled its creation
    };
    explicit CredentialStoreError(Reason reason = Reason::unavailable);
    Reason reason() const { return reason_; }

private:
    Reason reason_;
};

// Never falls back to a plain file: without a keyring every operation fails.
class CredentialStore {
public:
    static QCoro::Task<std::optional<QString>> read(QString key); // nothing when no entry
    static QCoro::Task<void> write(QString key, QString secret);  // replaces the entry
    static QCoro::Task<void> remove(QString key);                 // an absent entry is fine

    static QString serviceName(); // "Quendal"
    static void setServiceName(const QString& name); // tests keep their entries apart
    // Reads fail as they do while the keyring is still locked, writes still go through (tests).
    static void setReadsFailForTests(bool fail);
};
