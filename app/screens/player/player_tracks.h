// The player's audio and subtitle side: choices remembered per series and re-applied to every
// item, the audio text of the stream information bar, and what the Audio & Subtitles sheet lists.
#pragma once

#include "player/mpv_engine.h"

#include <QCoroTask>
#include <QObject>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <optional>

class PlayerQueue;
class PlayerScreenState;

class PlayerTracks : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the player screen owns it")
    Q_PROPERTY(QString audioInfo READ audioInfo NOTIFY audioInfoChanged)
    // Entries are maps with "id", "label" and "current".
    Q_PROPERTY(QVariantList audioEntries READ audioEntries NOTIFY tracksChanged)
    Q_PROPERTY(QVariantList subtitleEntries READ subtitleEntries NOTIFY tracksChanged)
    Q_PROPERTY(bool subtitleOff READ subtitleOff NOTIFY tracksChanged)
    Q_PROPERTY(QString subtitleNote READ subtitleNote NOTIFY tracksChanged)
    Q_PROPERTY(QStringList subtitleSizeNames READ subtitleSizeNames CONSTANT)
    Q_PROPERTY(int subtitleSizeIndex READ subtitleSizeIndex WRITE setSubtitleSizeIndex NOTIFY subtitleSizeChanged)
    Q_PROPERTY(double subtitleScale READ subtitleScale NOTIFY subtitleSizeChanged)
    // What the video view draws the subtitle text at, in logical pixels.
    Q_PROPERTY(double subtitleFontSize READ subtitleFontSize NOTIFY subtitleSizeChanged)
    // The engine's current subtitle line (it draws none itself).
    Q_PROPERTY(QString subtitleText READ subtitleText NOTIFY subtitleTextChanged)

public:
    static inline const QString kOff = QStringLiteral("off");

    PlayerTracks(PlayerScreenState& state, const PlayerQueue& queue);

    QString trackScope() const;
    void resetForItem(); // a new item: its tracks are chosen again
    QCoro::Task<void> persistTrackChoice(std::optional<QString> audioLang, std::optional<QString> subLang);
    QCoro::Task<void> restoreTrackChoices();
    void reapplyChosenTracks(const QList<MpvTrack>& tracks);
    void updateAudioInfo(const QList<MpvTrack>& tracks);

    // A choice in the sheet: the engine switches at once and the choice is remembered.
    Q_INVOKABLE void chooseAudio(const QString& id);
    Q_INVOKABLE void chooseSubtitle(const QString& id); // "no" switches subtitles off
    // Opens the sheet; completes when it closes.
    QCoro::Task<void> showAudioSubtitles();

    const std::optional<MpvTrack>& chosenAudio() const { return chosenAudio_; }
    const std::optional<MpvTrack>& chosenSubtitle() const { return chosenSubtitle_; }
    QString audioInfo() const { return audioInfo_; }
    QVariantList audioEntries() const;
    QVariantList subtitleEntries() const;
    bool subtitleOff() const;
    QString subtitleNote() const;
    static QStringList subtitleSizeNames();
    static QList<double> subtitleScales();
    int subtitleSizeIndex() const { return subtitleSizeIndex_; }
    void setSubtitleSizeIndex(int index);
    double subtitleScale() const { return subtitleScales().at(subtitleSizeIndex_); }
    double subtitleFontSize() const { return 32 * subtitleScale(); }
    QString subtitleText() const { return subtitleText_; }

    // The audio tracks a choice can land on ("no" left out) and the real subtitle tracks.
    static QList<MpvTrack> audioCandidates(const QList<MpvTrack>& tracks);
    static QList<MpvTrack> subtitleCandidates(const QList<MpvTrack>& tracks);
    // The engine's current track of a kind: the selected one, else "auto" (audio) or "no" (subtitles).
    static MpvTrack currentTrack(const QList<MpvTrack>& tracks, const QString& type);

Q_SIGNALS:
    void audioInfoChanged();
    void tracksChanged();
    void subtitleSizeChanged();
    void subtitleTextChanged();

private:
    void onTrackList();
    QList<MpvTrack> engineTracks() const;
    void select(const char* property, const QString& id);
    // One kind's re-apply; false when nothing was chosen for it.
    void reapplyOne(const std::optional<MpvTrack>& chosen, const QList<MpvTrack>& candidates, const MpvTrack& current,
                    bool& reapplied, bool& missLogged, const char* property, const QString& word);

    PlayerScreenState& s_;
    const PlayerQueue& queue_;
    std::optional<MpvTrack> chosenAudio_, chosenSubtitle_;
    QString audioInfo_;
    QString subtitleText_;
    int subtitleSizeIndex_ = 2;
    bool audioReapplied_ = false, subtitleReapplied_ = false, audioMissLogged_ = false, subtitleMissLogged_ = false;
};
