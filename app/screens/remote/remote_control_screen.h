// The phone's remote: pairs by a scanned or pasted code, reconnects to saved screens and, once
// connected, sends the D-pad, navigation, transport and volume commands, text and playlists.
#pragma once

#include "services/remote/remote_client.h"

#include <QCoroTask>
#include <QObject>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

class RemoteControlScreenState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString pairingCode READ pairingCode WRITE setPairingCode NOTIFY pairingCodeChanged)
    Q_PROPERTY(QVariantList saved READ saved NOTIFY savedChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    Q_PROPERTY(QString status READ status NOTIFY statusChanged) // empty: none
    Q_PROPERTY(bool connected READ connected NOTIFY clientChanged)
    Q_PROPERTY(QString title READ title NOTIFY clientChanged)
    Q_PROPERTY(QString connectedTo READ connectedTo NOTIFY clientChanged)
    Q_PROPERTY(bool screenPlaying READ screenPlaying NOTIFY clientChanged)
    Q_PROPERTY(QString nowPlaying READ nowPlaying NOTIFY clientChanged)
    Q_PROPERTY(QString savedNotice READ savedNotice NOTIFY clientChanged) // empty: none
public:
    explicit RemoteControlScreenState(QObject* parent = nullptr);
    ~RemoteControlScreenState() override;

    Q_INVOKABLE void initState(); // the screen's opening

    QString pairingCode() const { return pairingCode_; }
    void setPairingCode(const QString& code);
    QVariantList saved() const; // {host, port, name, address} per saved screen, in stored order
    bool busy() const { return busy_; }
    QString status() const { return status_; }
    bool connected() const { return RemoteClient::isConnected(); }
    QString title() const;
    QString connectedTo() const;
    bool screenPlaying() const { return RemoteClient::isScreenPlaying(); }
    QString nowPlaying() const;
    // Said on the remote pane when this phone could not keep the pairing it has just made.
    QString savedNotice() const;

    static QString failureText(RemoteFailure failure);

    Q_INVOKABLE void pairWithCode(const QString& code);
    Q_INVOKABLE void scan();
    Q_INVOKABLE void reconnectTo(int index);
    Q_INVOKABLE void forget(int index);
    Q_INVOKABLE void disconnect();
    Q_INVOKABLE void send(const QString& type);
    Q_INVOKABLE void sendText(const QString& text);       // sent as typed; empty sends nothing
    Q_INVOKABLE void sendPlaylist(const QString& url, const QString& username, const QString& password);

Q_SIGNALS:
    void pairingCodeChanged();
    void savedChanged();
    void busyChanged();
    void statusChanged();
    void clientChanged();

private:
    QCoro::Task<void> pairByCode(QString code);
    QCoro::Task<void> reconnect(SavedScreen screen);
    QCoro::Task<void> loadSaved();
    QCoro::Task<void> loadSavedAndReconnect();
    QCoro::Task<void> scanCode();
    void setBusy(bool busy);
    void setStatus(const QString& status);

    QString pairingCode_;
    QList<SavedScreen> saved_;
    bool busy_ = false;
    QString status_;
};
