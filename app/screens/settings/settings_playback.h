// The Player, EPG and Recordings cards: choices written to the preferences at once, read by the
// player, the home shell and the download manager when they next start.
#pragma once

#include "settings_rows.h"

#include <QCoroTask>
#include <QObject>
#include <QtQml/qqmlregistration.h>

class SettingsPlayback : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the settings screen owns it")
    Q_PROPERTY(bool settingsLoaded READ settingsLoaded NOTIFY settingsChanged)
    Q_PROPERTY(QString bufferSizeText READ bufferSizeText NOTIFY settingsChanged)
    Q_PROPERTY(QString skipText READ skipText NOTIFY settingsChanged)
    Q_PROPERTY(bool autoplayNext READ autoplayNext NOTIFY settingsChanged)
    Q_PROPERTY(bool resumeLastChannel READ resumeLastChannel NOTIFY settingsChanged)
    Q_PROPERTY(QString epgIntervalText READ epgIntervalText NOTIFY settingsChanged)
    Q_PROPERTY(QString pastDaysText READ pastDaysText NOTIFY settingsChanged)

    Q_PROPERTY(bool recordingsLoaded READ recordingsLoaded NOTIFY recordingsChanged)
    Q_PROPERTY(QString storageLimitText READ storageLimitText NOTIFY recordingsChanged)
    Q_PROPERTY(QString expiryText READ expiryText NOTIFY recordingsChanged)

public:
    explicit SettingsPlayback(QObject* parent);

    bool settingsLoaded() const { return settingsLoaded_; }
    qint64 bufferSize() const { return bufferSize_; }
    qint64 skipDuration() const { return skipDuration_; }
    qint64 epgUpdateInterval() const { return epgUpdateInterval_; }
    qint64 epgPastDays() const { return epgPastDays_; }
    QString bufferSizeText() const;
    QString skipText() const;
    bool autoplayNext() const { return autoplayNext_; }
    bool resumeLastChannel() const { return resumeLastChannel_; }
    QString epgIntervalText() const;
    QString pastDaysText() const;

    bool recordingsLoaded() const { return recordingsLoaded_; }
    double storageLimitGb() const { return storageLimitGb_; }
    qint64 expiryHours() const { return expiryHours_; }
    QString storageLimitText() const;
    QString expiryText() const;

    // Starts the loaders without waiting; the screen's initState() calls it once.
    void startLoaders();
    // A restored backup replaced the player's and the guide's settings: read them again.
    QCoro::Task<void> reloadRestored();

    Q_INVOKABLE void changeBufferSize();
    Q_INVOKABLE void changeSkipDuration();
    Q_INVOKABLE void toggleAutoplayNext();
    Q_INVOKABLE void toggleResumeLastChannel();
    Q_INVOKABLE void changeEpgUpdateInterval();
    Q_INVOKABLE void changeEpgPastDays();
    Q_INVOKABLE void clearEpgData();
    Q_INVOKABLE void changeStorageLimit();
    Q_INVOKABLE void changeRecordingExpiry();
    // The metadata provider's page, credited among the player's rows.
    Q_INVOKABLE void openMetadataSite();

Q_SIGNALS:
    // Each action an invokable started has ended, failed or not.
    void actionFinished();
    void settingsChanged();
    void recordingsChanged();

private:
    // The loaders; each assigns its own values in one change, if the screen is still there.
    QCoro::Task<void> _loadEnhancedSettings();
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

    enum class IntSetting { bufferSize, skipDuration, epgUpdateInterval, epgPastDays };
    struct IntRow {
        QString key;
        QString title; // of its choice dialog
        const QList<settings_rows::Choice>& choices;
    };
    static IntRow intRow(IntSetting which);
    QCoro::Task<void> changeInt(IntSetting which);
    qint64& mirror(IntSetting which);
    void toggle(const QString& key, bool& mirror, bool (*store)(bool) = nullptr);

    bool settingsLoaded_ = false;
    qint64 bufferSize_ = 32;
    qint64 skipDuration_ = 10;
    bool autoplayNext_ = true;
    bool resumeLastChannel_ = true;
    qint64 epgUpdateInterval_ = 12;
    qint64 epgPastDays_ = 3;

    bool recordingsLoaded_ = false;
    double storageLimitGb_ = 10;
    qint64 expiryHours_ = 48;
};
