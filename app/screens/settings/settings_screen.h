// The settings screen's state: what each row shows, loaded when the screen opens, and the actions
// of its rows and dialogs.
#pragma once

#include "models/playlist_config.h"
#include "models/profile.h"
#include "models/user_info.h"
#include "models/xtream_config.h"
#include "services/enrichment/content_warning_settings.h"
#include "services/provider/xtream_service.h"
#include "settings_rows.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QStringList>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

// Every row shows its value, and runs its action, only once the loader of that value has ended:
// until then the row has no value, and an action can neither write the negation of a default nor
// store anything for a screen that is gone.
class SettingsScreenState : public QObject, public QQmlParserStatus {
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(XtreamService* service READ service WRITE setService NOTIFY accountChanged)
    Q_PROPERTY(QVariant userInfo READ userInfo WRITE setUserInfo NOTIFY accountChanged)
    Q_PROPERTY(QVariantList accountRows READ accountRowList NOTIFY accountChanged)

    Q_PROPERTY(bool profilesLoaded READ profilesLoaded NOTIFY profilesChanged)
    Q_PROPERTY(QVariantList profiles READ profileList NOTIFY profilesChanged)
    Q_PROPERTY(bool canAddProfile READ canAddProfile NOTIFY profilesChanged)
    Q_PROPERTY(QString profileCountText READ profileCountText NOTIFY profilesChanged)

    Q_PROPERTY(bool parentalLoaded READ parentalLoaded NOTIFY parentalChanged)
    Q_PROPERTY(bool hasPin READ hasPin NOTIFY parentalChanged)
    Q_PROPERTY(bool parentalEnabled READ parentalEnabled NOTIFY parentalChanged)
    Q_PROPERTY(QString lockedText READ lockedText NOTIFY parentalChanged)
    Q_PROPERTY(QStringList lockedCategories READ lockedCategories NOTIFY parentalChanged)
    Q_PROPERTY(QStringList avatars READ avatars CONSTANT)

    Q_PROPERTY(bool settingsLoaded READ settingsLoaded NOTIFY settingsChanged)
    Q_PROPERTY(QString bufferSizeText READ bufferSizeText NOTIFY settingsChanged)
    Q_PROPERTY(QString skipText READ skipText NOTIFY settingsChanged)
    Q_PROPERTY(bool autoplayNext READ autoplayNext NOTIFY settingsChanged)
    Q_PROPERTY(bool resumeLastChannel READ resumeLastChannel NOTIFY settingsChanged)
    Q_PROPERTY(QString epgIntervalText READ epgIntervalText NOTIFY settingsChanged)
    Q_PROPERTY(QString pastDaysText READ pastDaysText NOTIFY settingsChanged)
    Q_PROPERTY(bool confirmExit READ confirmExit NOTIFY settingsChanged)
    Q_PROPERTY(QString metadataLanguageLabel READ metadataLanguageLabel NOTIFY settingsChanged)

    Q_PROPERTY(bool warningsLoaded READ warningsLoaded NOTIFY warningsChanged)
    Q_PROPERTY(bool showWarnings READ showWarnings NOTIFY warningsChanged)
    Q_PROPERTY(QString filterModeText READ filterModeText NOTIFY warningsChanged)
    Q_PROPERTY(bool customMode READ customMode NOTIFY warningsChanged)
    Q_PROPERTY(QString customCountText READ customCountText NOTIFY warningsChanged)

    Q_PROPERTY(bool playlistsLoaded READ playlistsLoaded NOTIFY playlistsChanged)
    Q_PROPERTY(QVariantList playlists READ playlistList NOTIFY playlistsChanged)
    Q_PROPERTY(bool canAddPlaylist READ canAddPlaylist NOTIFY playlistsChanged)
    Q_PROPERTY(QString playlistCountText READ playlistCountText NOTIFY playlistsChanged)

    Q_PROPERTY(bool recordingsLoaded READ recordingsLoaded NOTIFY recordingsChanged)
    Q_PROPERTY(QString storageLimitText READ storageLimitText NOTIFY recordingsChanged)
    Q_PROPERTY(QString expiryText READ expiryText NOTIFY recordingsChanged)

    Q_PROPERTY(bool englishOnly READ englishOnly NOTIFY languageFilterChanged)
    Q_PROPERTY(QString versionTitle READ versionTitle CONSTANT)
    Q_PROPERTY(QString versionSubtitle READ versionSubtitle CONSTANT)

public:
    explicit SettingsScreenState(QObject* parent = nullptr);
    ~SettingsScreenState() override;

    using LogoutHandler = std::function<QCoro::Task<void>()>;
    using PlaylistHandler = std::function<QCoro::Task<void>(PlaylistConfig)>;
    // The app root's logout and switch of the active playlist. Unset, the handlers the root hands
    // every settings screen run.
    LogoutHandler onLogout;
    PlaylistHandler onPlaylistChanged;
    static void setAppHandlers(LogoutHandler logout, PlaylistHandler playlistChanged);

    void classBegin() override {}
    void componentComplete() override { start(); }
    // Starts every loader without waiting; once only.
    void start();

    XtreamService* service() const { return service_.data(); }
    void setService(XtreamService* service);
    const XtreamConfig& config() const { return config_; }
    void setConfig(const XtreamConfig& config);
    QVariant userInfo() const;
    void setUserInfo(const QVariant& info); // a UserInfo, or anything else for none
    void setUserInfo(const std::optional<UserInfo>& info);
    QVariantList accountRowList() const;

    bool profilesLoaded() const { return profilesLoaded_; }
    const QList<Profile>& profiles() const { return profiles_; }
    QVariantList profileList() const;
    bool canAddProfile() const;
    QString profileCountText() const;

    bool parentalLoaded() const { return parentalLoaded_; }
    bool hasPin() const { return hasPin_; }
    bool parentalEnabled() const { return parentalEnabled_; }
    const QStringList& lockedCategories() const { return lockedCategories_; }
    QString lockedText() const;

    bool settingsLoaded() const { return settingsLoaded_; }
    qint64 bufferSize() const { return bufferSize_; }
    qint64 skipDuration() const { return skipDuration_; }
    qint64 epgUpdateInterval() const { return epgUpdateInterval_; }
    qint64 epgPastDays() const { return epgPastDays_; }
    QString metadataLanguage() const { return metadataLanguage_; }
    QString bufferSizeText() const;
    QString skipText() const;
    bool autoplayNext() const { return autoplayNext_; }
    bool resumeLastChannel() const { return resumeLastChannel_; }
    QString epgIntervalText() const;
    QString pastDaysText() const;
    bool confirmExit() const { return confirmExit_; }
    QString metadataLanguageLabel() const;

    bool warningsLoaded() const { return warningsLoaded_; }
    const ContentWarningSettings& cwSettings() const { return cwSettings_; }
    bool showWarnings() const { return cwSettings_.show; }
    QString filterModeText() const;
    bool customMode() const { return cwSettings_.mode == ContentFilterMode::custom; }
    QString customCountText() const;

    bool playlistsLoaded() const { return playlistsLoaded_; }
    const QList<PlaylistConfig>& playlists() const { return playlists_; }
    QVariantList playlistList() const;
    bool canAddPlaylist() const;
    QString playlistCountText() const;

    bool recordingsLoaded() const { return recordingsLoaded_; }
    double storageLimitGb() const { return storageLimitGb_; }
    qint64 expiryHours() const { return expiryHours_; }
    QString storageLimitText() const;
    QString expiryText() const;

    static QStringList avatars(); // the add-profile dialog's choice, the default first
    static bool englishOnly(); // the catalogue's language filter, process-wide
    static QString versionTitle();
    static QString versionSubtitle();

    // The loaders; each assigns its own values in one change, if the screen is still there.
    QCoro::Task<void> _loadProfiles();
    QCoro::Task<void> _loadParentalSettings();
    QCoro::Task<void> _loadEnhancedSettings();
    QCoro::Task<void> _loadContentWarningSettings();
    QCoro::Task<void> _loadPlaylists();
    QCoro::Task<void> _loadRecordingSettings();

    // The rows' actions. A dismissed dialog changes nothing; a failed write leaves the row as it
    // was and fails the task.
    QCoro::Task<void> _changeBufferSize();
    QCoro::Task<void> _changeSkipDuration();
    QCoro::Task<void> _toggleAutoplayNext();
    QCoro::Task<void> _toggleResumeLastChannel();
    QCoro::Task<void> _changeEpgUpdateInterval();
    QCoro::Task<void> _changeEpgPastDays();
    QCoro::Task<void> _clearEpgData();
    QCoro::Task<void> _changeStorageLimit();
    QCoro::Task<void> _changeRecordingExpiry();
    QCoro::Task<void> _logout();

    // Phone remote, sharing, backups, general.
    QCoro::Task<void> _openRemotePairing();
    QCoro::Task<void> _openRemoteControl();
    // The playlist's sharing link, which the login screen reads back as the same account; empty
    // for a playlist it cannot carry (a server with a path, a local file).
    static QString _configToQrData(const XtreamConfig& config);
    QCoro::Task<void> _showShareQrDialog();
    QCoro::Task<void> _createBackup();
    QCoro::Task<void> _restoreBackup();
    QCoro::Task<void> _setEnglishOnly(bool on);
    QCoro::Task<void> _toggleConfirmExit();
    void _openDiagnostics();
    QCoro::Task<void> _showDebugLogs();

    // Playlists.
    QCoro::Task<void> _addPlaylist();
    QCoro::Task<void> _addFromLogin(XtreamConfig config); // the login screen's verified account
    QCoro::Task<void> _switchPlaylist(PlaylistConfig playlist);
    QCoro::Task<void> _showPlaylistMenu(PlaylistConfig playlist);
    QCoro::Task<void> _renamePlaylist(PlaylistConfig playlist);
    QCoro::Task<void> _doRenamePlaylist(PlaylistConfig playlist, QString name);
    QCoro::Task<void> _confirmDeletePlaylist(PlaylistConfig playlist);
    QCoro::Task<void> _togglePlaylist(PlaylistConfig playlist, bool on);

    // Profiles and the parental lock.
    QCoro::Task<void> _showAddProfileDialog();
    QCoro::Task<bool> _createProfile(QString name, QString avatar, bool isKid);
    QCoro::Task<void> _confirmDeleteProfile(Profile profile);
    QCoro::Task<void> _showSetPinDialog(bool isChange = false);
    // The PIN dialog's Save: true once the PIN is stored (the dialog closes on pinSaved).
    QCoro::Task<bool> _savePin(bool isChange, QString current, QString pin, QString confirm);
    QCoro::Task<void> _toggleParental();
    QCoro::Task<void> _showLockedCategoriesDialog();
    QCoro::Task<void> _lockCategory(QString id);
    QCoro::Task<void> _unlockCategory(QString id);
    QCoro::Task<void> _showRemovePinDialog();
    QCoro::Task<bool> _removePin(QString pin); // true once removed (the dialog closes on pinRemoved)

    // Languages and content warnings.
    QCoro::Task<void> _showAppLanguageDialog();
    QCoro::Task<void> _showMetadataLanguageDialog();
    QCoro::Task<void> _toggleShowWarnings();
    QCoro::Task<void> _showFilterModeDialog();
    QCoro::Task<void> _showCustomCategoriesDialog();

    Q_INVOKABLE void changeBufferSize();
    Q_INVOKABLE void changeSkipDuration();
    Q_INVOKABLE void toggleAutoplayNext();
    Q_INVOKABLE void toggleResumeLastChannel();
    Q_INVOKABLE void changeEpgUpdateInterval();
    Q_INVOKABLE void changeEpgPastDays();
    Q_INVOKABLE void clearEpgData();
    Q_INVOKABLE void changeStorageLimit();
    Q_INVOKABLE void changeRecordingExpiry();
    Q_INVOKABLE void logout();
    Q_INVOKABLE void openRemotePairing();
    Q_INVOKABLE void openRemoteControl();
    Q_INVOKABLE void showShareQrDialog();
    Q_INVOKABLE void createBackup();
    Q_INVOKABLE void restoreBackup();
    Q_INVOKABLE void toggleEnglishOnly();
    Q_INVOKABLE void toggleConfirmExit();
    Q_INVOKABLE void openDiagnostics();
    Q_INVOKABLE void showDebugLogs();
    Q_INVOKABLE void copyLogs(const QString& text); // the log dialog's "Copy all"
    Q_INVOKABLE void addPlaylist();
    // By playlist id, as the rows know them.
    Q_INVOKABLE void switchPlaylist(const QString& id);
    Q_INVOKABLE void showPlaylistMenu(const QString& id);
    Q_INVOKABLE void togglePlaylist(const QString& id);
    Q_INVOKABLE void showAddProfileDialog();
    Q_INVOKABLE void createProfile(const QString& name, const QString& avatar, bool isKid);
    Q_INVOKABLE void deleteProfile(const QString& id);
    Q_INVOKABLE void showSetPinDialog();
    Q_INVOKABLE void savePin(bool isChange, const QString& current, const QString& pin, const QString& confirm);
    Q_INVOKABLE void toggleParental();
    Q_INVOKABLE void showLockedCategoriesDialog();
    Q_INVOKABLE void lockCategory(const QString& id);
    Q_INVOKABLE void unlockCategory(const QString& id);
    Q_INVOKABLE void showRemovePinDialog();
    Q_INVOKABLE void removePin(const QString& pin);
    Q_INVOKABLE void showAppLanguageDialog();
    Q_INVOKABLE void showMetadataLanguageDialog();
    Q_INVOKABLE void toggleShowWarnings();
    Q_INVOKABLE void showFilterModeDialog();
    Q_INVOKABLE void showCustomCategoriesDialog();
    // The external pages; what the browser makes of them is not followed.
    Q_INVOKABLE void openMetadataSite();
    Q_INVOKABLE void openPrivacyPolicy();
    Q_INVOKABLE void openTermsOfService();

Q_SIGNALS:
    void accountChanged();
    void profilesChanged();
    void parentalChanged();
    void settingsChanged();
    void warningsChanged();
    void playlistsChanged();
    void recordingsChanged();
    void languageFilterChanged();
    // The open dialogs close on these.
    void profileCreated();
    void pinSaved();
    void pinRemoved();

private:
    enum class IntSetting { bufferSize, skipDuration, epgUpdateInterval, epgPastDays };
    struct IntRow {
        QString key;
        QString title; // of its choice dialog
        const QList<settings_rows::Choice>& choices;
    };
    static IntRow intRow(IntSetting which);
    QCoro::Task<void> changeInt(IntSetting which);
    qint64& mirror(IntSetting which);
    // `store` writes in place of the one key, which still names the setting in a failure.
    void toggle(const QString& key, bool& mirror, bool (*store)(bool) = nullptr);
    // The "Enter PIN" prompt; true only for the stored PIN.
    QCoro::Task<bool> askPin();
    std::optional<PlaylistConfig> playlistById(const QString& id) const;
    PlaylistHandler playlistHandler() const;

    bool started_ = false;
    QPointer<XtreamService> service_;
    XtreamConfig config_;
    std::optional<UserInfo> userInfo_;

    bool profilesLoaded_ = false;
    QList<Profile> profiles_;

    bool parentalLoaded_ = false;
    bool parentalEnabled_ = false;
    bool hasPin_ = false;
    QStringList lockedCategories_;

    bool settingsLoaded_ = false;
    qint64 bufferSize_ = 32;
    qint64 skipDuration_ = 10;
    bool autoplayNext_ = true;
    bool resumeLastChannel_ = true;
    qint64 epgUpdateInterval_ = 12;
    qint64 epgPastDays_ = 3;
    bool confirmExit_ = true;
    QString metadataLanguage_ = QStringLiteral("auto");

    bool warningsLoaded_ = false;
    ContentWarningSettings cwSettings_;

    bool playlistsLoaded_ = false;
    QList<PlaylistConfig> playlists_;

    bool recordingsLoaded_ = false;
    double storageLimitGb_ = 10;
    qint64 expiryHours_ = 48;
};
