// The state of the login and add-playlist screen: the modes' fields, the picked file, the
// connection attempt and its error, the pairing shortcuts and the first-run disclaimer.
#pragma once

#include "models/xtream_config.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <functional>

// One instance per screen; both layouts bind to it, so switching layouts keeps every field.
class LoginScreenState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool addMode READ addMode WRITE setAddMode NOTIFY addModeChanged)
    Q_PROPERTY(int mode READ mode WRITE setMode NOTIFY modeChanged)
    Q_PROPERTY(QString urlText READ urlText WRITE setUrlText NOTIFY fieldsChanged)
    Q_PROPERTY(QString serverText READ serverText WRITE setServerText NOTIFY fieldsChanged)
    Q_PROPERTY(QString usernameText READ usernameText WRITE setUsernameText NOTIFY fieldsChanged)
    Q_PROPERTY(QString passwordText READ passwordText WRITE setPasswordText NOTIFY fieldsChanged)
    Q_PROPERTY(QString filePath READ filePath WRITE setFilePath NOTIFY filePathChanged)
    Q_PROPERTY(QString fileName READ fileName NOTIFY filePathChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
    Q_PROPERTY(QString error READ error NOTIFY errorChanged)
    // Set by whoever creates the screen: a LoginHandler in a QVariant, the same as onLogin.
    Q_PROPERTY(QVariant loginHandler READ loginHandlerValue WRITE setLoginHandlerValue NOTIFY loginHandlerChanged)
public:
    enum Mode { UrlMode = 0, XtreamMode = 1, FileMode = 2 };
    Q_ENUM(Mode)

    explicit LoginScreenState(QObject* parent = nullptr);
    ~LoginScreenState() override;

    using LoginHandler = std::function<QCoro::Task<void>(XtreamConfig)>;

    // Given the verified record; awaited, and its failure shown in the error box: the app root's
    // sign-in, or the settings' addition of a playlist.
    LoginHandler onLogin;
    QVariant loginHandlerValue() const;
    void setLoginHandlerValue(const QVariant& handler);

    // Once the inputs are set; the first-run disclaimer waits for it, and then for the first frame.
    Q_INVOKABLE void initState();
    bool addMode() const { return addMode_; }
    void setAddMode(bool on);
    int mode() const { return mode_; }
    void setMode(int mode);
    QString urlText() const { return url_; }
    void setUrlText(const QString& text) { setField(url_, text); }
    QString serverText() const { return server_; }
    void setServerText(const QString& text) { setField(server_, text); }
    QString usernameText() const { return username_; }
    void setUsernameText(const QString& text) { setField(username_, text); }
    QString passwordText() const { return password_; }
    void setPasswordText(const QString& text) { setField(password_, text); }
    QString filePath() const { return filePath_; } // "" while none is picked
    void setFilePath(const QString& path);
    QString fileName() const; // what follows the last "/" of the path
    bool loading() const { return loading_; }
    QString error() const { return error_; }

    // Connect: does nothing while an attempt runs.
    Q_INVOKABLE void connectPressed();

    // The file dialog's outcomes.
    Q_INVOKABLE void filePicked(const QUrl& file);
    Q_INVOKABLE void filePickFailed(const QString& reason);

    // The pairing card (TV) and the remote link (phone).
    Q_INVOKABLE void openPairScreen();
    Q_INVOKABLE void openRemoteControl();
    Q_INVOKABLE bool goBack(); // add mode: closes the screen

    // After the first frame of a first-run screen: the disclaimer until it is agreed to.
    Q_INVOKABLE void checkDisclaimer();
    // The dialog's "I Agree": false when the choice could not be stored (the dialog stays).
    Q_INVOKABLE bool agreeDisclaimer();

    static QString disclaimerKey() { return QStringLiteral("disclaimer_accepted"); }

Q_SIGNALS:
    void addModeChanged();
    void modeChanged();
    void fieldsChanged();
    void filePathChanged();
    void loadingChanged();
    void errorChanged();
    void loginHandlerChanged();

private:
    QCoro::Task<void> _connect();
    QCoro::Task<bool> _maybeStartPairing(QString text);
    QCoro::Task<void> showDisclaimer();
    void setField(QString& field, const QString& text);
    void setLoading(bool on);
    void setError(const QString& text);
    void fail(const QString& text);
    QCoro::Task<void> login(XtreamConfig config);

    bool addMode_ = false;
    int mode_ = UrlMode;
    QString url_;
    QString server_;
    QString username_;
    QString password_;
    QString filePath_;
    bool loading_ = false;
    QString error_;
    int disclaimerDialog_ = -1; // the open dialog's id
    bool disclaimerRunning_ = false;
    bool started_ = false;
};
