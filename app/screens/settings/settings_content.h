// The languages, the Content Warnings card and the catalogue's language filter.
#pragma once

#include "services/enrichment/content_warning_settings.h"

#include <QCoroTask>
#include <QObject>
#include <QtQml/qqmlregistration.h>

class SettingsContent : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the settings screen owns it")
    Q_PROPERTY(bool settingsLoaded READ settingsLoaded NOTIFY settingsChanged)
    Q_PROPERTY(QString metadataLanguageLabel READ metadataLanguageLabel NOTIFY settingsChanged)

    Q_PROPERTY(bool warningsLoaded READ warningsLoaded NOTIFY warningsChanged)
    Q_PROPERTY(bool showWarnings READ showWarnings NOTIFY warningsChanged)
    Q_PROPERTY(QString filterModeText READ filterModeText NOTIFY warningsChanged)
    Q_PROPERTY(bool customMode READ customMode NOTIFY warningsChanged)
    Q_PROPERTY(QString customCountText READ customCountText NOTIFY warningsChanged)

    Q_PROPERTY(bool englishOnly READ englishOnly NOTIFY languageFilterChanged)

public:
    explicit SettingsContent(QObject* parent);

    bool settingsLoaded() const { return settingsLoaded_; }
    QString metadataLanguage() const { return metadataLanguage_; }
    QString metadataLanguageLabel() const;

    bool warningsLoaded() const { return warningsLoaded_; }
    const ContentWarningSettings& cwSettings() const { return cwSettings_; }
    bool showWarnings() const { return cwSettings_.show; }
    QString filterModeText() const;
    bool customMode() const { return cwSettings_.mode == ContentFilterMode::custom; }
    QString customCountText() const;

    static bool englishOnly(); // the catalogue's language filter, process-wide

    // Starts the loaders without waiting; the screen's initState() calls it once.
    void startLoaders();
    // A restored backup replaced the languages: read them again.
    QCoro::Task<void> reloadRestored();

    Q_INVOKABLE void showAppLanguageDialog();
    Q_INVOKABLE void showMetadataLanguageDialog();
    Q_INVOKABLE void toggleShowWarnings();
    Q_INVOKABLE void showFilterModeDialog();
    Q_INVOKABLE void showCustomCategoriesDialog();
    Q_INVOKABLE void toggleEnglishOnly();

Q_SIGNALS:
    // Each action an invokable started has ended, failed or not.
    void actionFinished();
    void settingsChanged();
    void warningsChanged();
    void languageFilterChanged();

private:
    // The loaders; each assigns its own values in one change, if the screen is still there.
    QCoro::Task<void> _loadEnhancedSettings();
    QCoro::Task<void> _loadContentWarningSettings();

    QCoro::Task<void> _showAppLanguageDialog();
    QCoro::Task<void> _showMetadataLanguageDialog();
    QCoro::Task<void> _toggleShowWarnings();
    QCoro::Task<void> _showFilterModeDialog();
    QCoro::Task<void> _showCustomCategoriesDialog();
    QCoro::Task<void> _setEnglishOnly(bool on);

    // The choice was made: stored in the background, shown at once.
    void saveWarnings();

    bool settingsLoaded_ = false;
    QString metadataLanguage_ = QStringLiteral("auto");

    bool warningsLoaded_ = false;
    ContentWarningSettings cwSettings_;
};
