// The big screen's pairing page: opens a pairing window, shows its ticket as a QR code with a
// countdown, says when a phone has paired, and lists the paired phones.
#pragma once

#include "base/clock.h"
#include "services/remote/pairing_ticket.h"

#include <QCoroTask>
#include <QObject>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <optional>

class RemotePairScreenState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY nameChanged)
    Q_PROPERTY(QString ticketText READ ticketText NOTIFY changed) // empty: none yet
    Q_PROPERTY(QString address READ address NOTIFY changed)
    Q_PROPERTY(QString error READ error NOTIFY changed)
    Q_PROPERTY(QString pairedName READ pairedName NOTIFY changed)
    Q_PROPERTY(QString pairedMessage READ pairedMessage NOTIFY changed)
    Q_PROPERTY(bool expired READ expired NOTIFY changed)
    Q_PROPERTY(bool closedEarly READ closedEarly NOTIFY changed)
    Q_PROPERTY(bool copied READ copied NOTIFY changed) // the clipboard holds this code
    Q_PROPERTY(int remaining READ remaining NOTIFY changed)
    Q_PROPERTY(QString countdown READ countdown NOTIFY changed)
    Q_PROPERTY(QVariantList devices READ devices NOTIFY changed)
public:
    static constexpr int kSeconds = 180;

    explicit RemotePairScreenState(QObject* parent = nullptr);
    ~RemotePairScreenState() override; // closes the pairing window

    Q_INVOKABLE void initState(); // opens the first pairing window

    QString name() const { return name_; }
    void setName(const QString& name);
    QString ticketText() const { return ticket_ ? ticket_->toString() : QString(); }
    QString address() const;
    QString error() const { return error_; }
    QString pairedName() const { return pairedName_; }
    QString pairedMessage() const; // what the paired message says, saved or not
    bool expired() const { return remaining_ <= 0 && pairedName_.isEmpty(); }
    bool closedEarly() const { return closedEarly_; }
    bool copied() const { return !copied_.isEmpty(); }
    int remaining() const { return remaining_; }
    QString countdown() const; // "Code expires in 2:59"
    QVariantList devices() const; // {id, name, paired} per paired phone, oldest first

    Q_INVOKABLE void pairAgain(); // a new window and ticket, the old one ended
    Q_INVOKABLE void remove(const QString& id);
    // Puts the ticket's text on the clipboard, for a phone without a camera. The window's end
    // takes it off again while the clipboard still holds it (clipboard managers keep history).
    Q_INVOKABLE void copyCode();

Q_SIGNALS:
    void nameChanged();
    void changed();

private:
    QCoro::Task<void> openWindow();
    void tick();
    void releaseClipboard();

    QString name_;
    std::optional<PairingTicket> ticket_;
    QString error_;
    QString pairedName_;
    int remaining_ = kSeconds;
    bool closedEarly_ = false;
    bool pairingSaved_ = true;
    QString copied_; // the ticket text put on the clipboard
    ClockTimer countdown_;
    quint64 generation_ = 0;
};
