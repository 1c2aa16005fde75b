// The Account card and the rows after it: phone remote, sharing, backups, the general switches,
// the version, diagnostics, logs, the legal pages and logout.
#pragma once

#include "models/user_info.h"
#include "models/xtream_config.h"
#include "services/provider/xtream_service.h"
#include "settings_handlers.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <optional>

class SettingsContent;
class SettingsFamily;
class SettingsPlayback;

class SettingsGeneral : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the settings screen owns it")
    Q_PROPERTY(XtreamService* service READ service WRITE setService NOTIFY accountChanged)
    Q_PROPERTY(QVariant userInfo READ userInfo WRITE setUserInfo NOTIFY accountChanged)
    Q_PROPERTY(QVariantList accountRows READ accountRowList NOTIFY accountChanged)

    Q_PROPERTY(bool settingsLoaded READ settingsLoaded NOTIFY settingsChanged)
    Q_PROPERTY(bool confirmExit READ confirmExit NOTIFY settingsChanged)
    Q_PROPERTY(QString versionTitle READ versionTitle CONSTANT)
    Q_PROPERTY(QString versionSubtitle READ versionSubtitle CONSTANT)

public:
    // The sections that show what a backup holds, which a restore reloads; its siblings.
    struct Restored {
        SettingsPlayback* playback;
        SettingsContent* content;
        SettingsFamily* family;
    };
    // `handlers` are the screen's, read at logout; the section is the screen's child.
    SettingsGeneral(QObject* screen, const SettingsHandlers& handlers, Restored restored);

    XtreamService* service() const { return service_.data(); }
    void setService(XtreamService* service);
    const XtreamConfig& config() const { return config_; }
    void setConfig(const XtreamConfig& config);
    QVariant userInfo() const;
    void setUserInfo(const QVariant& info); // a UserInfo, or anything else for none
    void setUserInfo(const std::optional<UserInfo>& info);
    QVariantList accountRowList() const;

    bool settingsLoaded() const { return settingsLoaded_; }
    bool confirmExit() const { return confirmExit_; }
    static QString versionTitle();
    static QString versionSubtitle();

    // Starts the loader without waiting; the screen's initState() calls it once.
    void startLoaders();

    Q_INVOKABLE void logout();
    Q_INVOKABLE void openRemotePairing();
    Q_INVOKABLE void openRemoteControl();
    Q_INVOKABLE void showShareQrDialog();
    Q_INVOKABLE void createBackup();
    Q_INVOKABLE void restoreBackup();
    Q_INVOKABLE void toggleConfirmExit();
    Q_INVOKABLE void openDiagnostics();
    Q_INVOKABLE void showDebugLogs();
    Q_INVOKABLE void copyLogs(const QString& text); // the log dialog's "Copy all"
    // The external pages; what the browser makes of them is not followed, but a page the build
    // has no address for, or that nothing could open, is said.
    Q_INVOKABLE void openPrivacyPolicy();
    Q_INVOKABLE void openTermsOfService();

Q_SIGNALS:
    // Each action an invokable started has ended, failed or not.
    void actionFinished();
    void accountChanged();
    void settingsChanged();

private:
    // Assigns the switches in one change.
    QCoro::Task<void> _loadEnhancedSettings();

    QCoro::Task<void> _logout();
    QCoro::Task<void> _openRemotePairing();
    QCoro::Task<void> _openRemoteControl();
    // The playlist's sharing link, which the login screen reads back as the same account; empty
    // for a playlist it cannot carry (a server with a path, a local file).
    static QString _configToQrData(const XtreamConfig& config);
    QCoro::Task<void> _showShareQrDialog();
    QCoro::Task<void> _createBackup();
    QCoro::Task<void> _restoreBackup();
    QCoro::Task<void> _toggleConfirmExit();
    void _openDiagnostics();
    QCoro::Task<void> _showDebugLogs();

    const SettingsHandlers& handlers_;
    Restored restored_;
    QPointer<XtreamService> service_;
    XtreamConfig config_;
    std::optional<UserInfo> userInfo_;

    bool settingsLoaded_ = false;
    bool confirmExit_ = true;
};

namespace settings_general {
// Hands a page to the browser, or says on the snack bar why it cannot.
void openPage(const QUrl& url);
} // namespace settings_general
