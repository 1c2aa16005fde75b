/*
 * Carries the user's audio and subtitle choice from one item to the next and describes the
 * engine's tracks to the view. A pick in the sheet is kept in memory, saved in the preferences
 * under the series or a global scope, and sent to the engine. restoreTrackChoices loads saved
 * picks back, and each track list update tries to match them against the tracks at hand. Flags let
 * each kind be re-applied once per item, so resetForItem has to run before the next item's tracks
 * arrive. The sheet's entries are built from the engine's list on every read.
 */
#include "player_tracks.h"

#include "base/app_log.h"
#include "base/detached.h"
#include "base/log_tags.h"
#include "base/pref_keys.h"
#include "base/preferences.h"
#include "models/stream_version_tags.h"
#include "player/mpv_names.h"
#include "player/track_labels.h"
#include "player_queue.h"
#include "player_screen.h"
#include "services/ui/screen_urls.h"
#include "services/ui/ui_host.h"

#include <QPointer>
#include <QUrl>

namespace {

const QString kAudio = QStringLiteral("audio");
const QString kSub = QStringLiteral("sub");
const QString kAuto = QStringLiteral("auto");
// The engine's own value for a kind that is switched off. The preferences store kOff for it
// instead.
const QString kNo = QStringLiteral("no");

// What a choice is remembered and matched by: the language, or the id when there is none.
QString valueOf(const MpvTrack& t) { return t.lang.isEmpty() ? t.id : t.lang; }

std::optional<QString> nonEmpty(const QString& s) { return s.isEmpty() ? std::nullopt : std::optional<QString>(s); }

// A saved value may be a language or a track id, and nothing records which. It goes into both
// fields, so reapplyOne can try "eng" as a language and "2" as an id.
MpvTrack restored(const QString& type, const QString& value)
{
    MpvTrack t;
    t.id = value;
    t.type = type;
    t.lang = value;
    return t;
}

MpvTrack pseudo(const QString& type, const QString& id)
{
    MpvTrack t;
    t.id = id;
    t.type = type;
    return t;
}

QVariantList entriesOf(const QList<MpvTrack>& tracks, const MpvTrack& current, const QString& kind)
{
    QStringList labels;
    for (int i = 0; i < tracks.size(); ++i) {
        const MpvTrack& t = tracks.at(i);
        labels << track_labels::trackLabel(nonEmpty(t.title), nonEmpty(t.lang), t.id, i, kind);
    }
    // Labels can only be made unique once all of them are known, hence the two loops. The second
    // one pairs labels and tracks by index, so their order must stay the same.
    labels = track_labels::uniqueTrackLabels(labels);
    QVariantList out;
    for (int i = 0; i < tracks.size(); ++i)
        out.append(QVariantMap{{QStringLiteral("id"), tracks.at(i).id},
                               {QStringLiteral("label"), labels.at(i)},
                               {QStringLiteral("current"), tracks.at(i).id == current.id}});
    return out;
}

} // namespace

PlayerTracks::PlayerTracks(PlayerScreenState& state, const PlayerQueue& queue)
    : QObject(&state)
    , s_(state)
    , queue_(queue)
{
    connect(&s_, &PlayerScreenState::tracksReapplyWanted, this, &PlayerTracks::onTrackList);
    // The engine can be replaced or absent, so the subtitle signal is connected anew each time it
    // changes. The comparison keeps a repeated line from notifying the view again.
    connect(&s_, &PlayerScreenState::engineChanged, this, [this] {
        if (auto* engine = s_.engine())
            connect(engine, &MpvEngine::subTextChanged, this, [this](const QString& text) {
                if (text != subtitleText_) {
                    subtitleText_ = text;
                    Q_EMIT subtitleTextChanged();
                }
            });
    });
}

void PlayerTracks::resetForItem()
{
    // The choices themselves stay, since they are what the next item is matched against.
    audioReapplied_ = subtitleReapplied_ = audioMissLogged_ = subtitleMissLogged_ = false;
}

// The screen's series wins over that of the queue's current item, and ids below 1 mean no series.
// Series 42 gives "s42"; everything else shares "global".
QString PlayerTracks::trackScope() const
{
    if (s_.seriesId() >= 1)
        return QStringLiteral("s") + QString::number(s_.seriesId());
    if (const PlayerQueue& queue = queue_; queue.hasCurrent() && queue.current().seriesId >= 1)
        return QStringLiteral("s") + QString::number(queue.current().seriesId);
    return QStringLiteral("global");
}

// An absent argument leaves the saved value of that kind alone, so choosing audio does not
// overwrite the subtitle choice.
QCoro::Task<void> PlayerTracks::persistTrackChoice(std::optional<QString> audioLang, std::optional<QString> subLang)
{
    const QString scope = trackScope();
    if (audioLang)
        Preferences::setString(pref::trackAudio(scope), *audioLang);
    if (subLang)
        Preferences::setString(pref::trackSub(scope), *subLang);
    co_return;
}

QCoro::Task<void> PlayerTracks::restoreTrackChoices()
{
    const QString scope = trackScope();
    const QString a = Preferences::getString(pref::trackAudio(scope)).value_or(QString());
    const QString sub = Preferences::getString(pref::trackSub(scope)).value_or(QString());
    if (!a.isEmpty())
        chosenAudio_ = restored(kAudio, a);
    // Turns the saved word back into the engine's "no", which is what reapplyChosenTracks tests
    // for.
    if (sub == kOff)
        chosenSubtitle_ = pseudo(kSub, kNo);
    else if (!sub.isEmpty())
        chosenSubtitle_ = restored(kSub, sub);
    if (a.isEmpty() && sub.isEmpty())
        co_return;
    AppLog::d(log_tag::kPlayer, QStringLiteral("restored tracks for %1: audio=%2 sub=%3").arg(scope, a, sub));
    // The track list may have arrived before the choices were loaded, so they are applied to it
    // now. Without an engine, the next track list update does it.
    if (!s_.isDisposed() && s_.engine())
        reapplyChosenTracks(s_.engine()->tracks());
}

QList<MpvTrack> PlayerTracks::audioCandidates(const QList<MpvTrack>& tracks)
{
    QList<MpvTrack> out;
    for (const MpvTrack& t : tracks)
        if (t.type == kAudio && t.id != kNo)
            out << t;
    return out;
}

QList<MpvTrack> PlayerTracks::subtitleCandidates(const QList<MpvTrack>& tracks)
{
    QList<MpvTrack> out;
    for (const MpvTrack& t : tracks)
        if (t.type == kSub && !t.isPseudo())
            out << t;
    return out;
}

MpvTrack PlayerTracks::currentTrack(const QList<MpvTrack>& tracks, const QString& type)
{
    for (const MpvTrack& t : tracks)
        if (t.type == type && t.selected && !t.isPseudo())
            return t;
    // Reached when nothing real is selected, and also for an empty list, so callers always get an
    // id to compare with.
    return pseudo(type, type == kAudio ? kAuto : kNo);
}

// Does not wait for the engine. Without one the request is dropped.
void PlayerTracks::select(const char* property, const QString& id)
{
    if (auto* engine = s_.engine(); engine && !s_.isDisposed())
        async::detached(engine->setProperty(QString::fromUtf8(property), id));
}

void PlayerTracks::reapplyOne(const std::optional<MpvTrack>& chosen, const QList<MpvTrack>& candidates,
                              const MpvTrack& current, bool& reapplied, bool& missLogged, const char* property,
                              const QString& word)
{
    // An empty list does not use up the item's one re-apply: the tracks may still be loading, and
    // the next update tries again.
    if (reapplied || !chosen || candidates.isEmpty())
        return;
    const MpvTrack* match = nullptr;
    // Language goes before id because ids only number the tracks within one item: id 2 may be
    // English here and French in the next episode. If several tracks share the language, the first
    // in the list wins.
    if (!chosen->lang.isEmpty())
        for (const MpvTrack& t : candidates)
            if (!match && t.lang == chosen->lang)
                match = &t;
    for (const MpvTrack& t : candidates)
        if (!match && t.id == chosen->id)
            match = &t;
    if (match) {
        // Set even when the track is already current, so later updates for this item leave the
        // selection alone.
        reapplied = true;
        if (match->id != current.id) {
            AppLog::d(log_tag::kPlayer, QStringLiteral("reapply %1 %2").arg(word, valueOf(*match)));
            select(property, match->id);
        }
        return;
    }
    if (missLogged)
        return;
    // Limits the message to one per item and kind. The re-apply stays open, so a track that
    // appears later can still match.
    missLogged = true;
    QStringList have;
    for (const MpvTrack& t : candidates)
        have << valueOf(t);
    AppLog::d(log_tag::kPlayer, QStringLiteral("no %1 track matches \"%2\" yet \u2014 have %3")
                                    .arg(word, valueOf(*chosen), have.join(QStringLiteral(", "))));
}

void PlayerTracks::reapplyChosenTracks(const QList<MpvTrack>& tracks)
{
    reapplyOne(chosenAudio_, audioCandidates(tracks), currentTrack(tracks, kAudio), audioReapplied_, audioMissLogged_,
               mpv_names::kAid, QStringLiteral("audio"));
    // The "off" case below bypasses reapplyOne and its checks. Without this test every track list
    // update would send "no" again.
    if (subtitleReapplied_ || !chosenSubtitle_)
        return;
    if (chosenSubtitle_->id == kNo) {
        // Off holds even for an item without subtitle tracks.
        subtitleReapplied_ = true;
        select(mpv_names::kSid, kNo);
        return;
    }
    reapplyOne(chosenSubtitle_, subtitleCandidates(tracks), currentTrack(tracks, kSub), subtitleReapplied_,
               subtitleMissLogged_, mpv_names::kSid, QStringLiteral("subtitle"));
}

void PlayerTracks::updateAudioInfo(const QList<MpvTrack>& tracks)
{
    const QList<MpvTrack> candidates = audioCandidates(tracks);
    QString info;
    if (!candidates.isEmpty()) {
        const MpvTrack current = currentTrack(tracks, kAudio);
        // While the engine reports no selected track, the first candidate is described instead.
        MpvTrack described = candidates.first();
        for (const MpvTrack& t : candidates)
            if (t.id == current.id) {
                described = t;
                break;
            }
        const QString name = track_labels::languageName(described.lang).value_or(described.lang);
        const QString& title = described.title;
        // The title is added only if it says more than the language: "English" with "Commentary"
        // gives "English Commentary", but "English" with "English" stays "English".
        if (!title.isEmpty() && title != name && title != kNo && title != kAuto)
            info = name.isEmpty() ? title : name + QLatin1Char(' ') + title;
        else
            info = name;
    }
    if (info != audioInfo_) {
        audioInfo_ = info;
        Q_EMIT audioInfoChanged();
    }
}

void PlayerTracks::onTrackList()
{
    if (s_.isDisposed())
        return;
    // All steps share this one copy, taken before any switch. A track changed by the re-apply
    // therefore shows in the audio text only after a later update.
    const QList<MpvTrack> tracks = engineTracks();
    reapplyChosenTracks(tracks);
    updateAudioInfo(tracks);
    Q_EMIT tracksChanged();
}

QList<MpvTrack> PlayerTracks::engineTracks() const { return s_.engine() ? s_.engine()->tracks() : QList<MpvTrack>(); }

void PlayerTracks::chooseAudio(const QString& id)
{
    // The id is looked up in the engine's present list, so one that has since vanished changes
    // nothing and is not saved.
    for (const MpvTrack& t : audioCandidates(engineTracks())) {
        if (t.id != id)
            continue;
        chosenAudio_ = t;
        async::detached(persistTrackChoice(valueOf(t), std::nullopt));
        AppLog::d(log_tag::kPlayer, QStringLiteral("audio track -> ") + valueOf(t));
        select(mpv_names::kAid, t.id);
        return;
    }
}

void PlayerTracks::chooseSubtitle(const QString& id)
{
    // Handled before the search, as "off" is no real track and is not among the candidates.
    if (id == kNo) {
        chosenSubtitle_ = pseudo(kSub, kNo);
        async::detached(persistTrackChoice(std::nullopt, kOff));
        select(mpv_names::kSid, kNo);
        return;
    }
    for (const MpvTrack& t : subtitleCandidates(engineTracks())) {
        if (t.id != id)
            continue;
        chosenSubtitle_ = t;
        async::detached(persistTrackChoice(std::nullopt, valueOf(t)));
        AppLog::d(log_tag::kPlayer, QStringLiteral("subtitle track -> ") + valueOf(t));
        select(mpv_names::kSid, t.id);
        return;
    }
}

QVariantList PlayerTracks::audioEntries() const
{
    const QList<MpvTrack> tracks = engineTracks();
    return entriesOf(audioCandidates(tracks), currentTrack(tracks, kAudio), QStringLiteral("Audio"));
}

QVariantList PlayerTracks::subtitleEntries() const
{
    const QList<MpvTrack> tracks = engineTracks();
    return entriesOf(subtitleCandidates(tracks), currentTrack(tracks, kSub), QStringLiteral("Subtitle"));
}

// Also true without an engine or a selected track, because currentTrack then falls back to "no".
bool PlayerTracks::subtitleOff() const { return currentTrack(engineTracks(), kSub).id == kNo; }

QString PlayerTracks::subtitleNote() const
{
    if (!subtitleCandidates(engineTracks()).isEmpty())
        return {};
    // Burned-in subtitles do not appear as a track, so the tags in the title are the only hint of
    // them.
    if (xtream::parseVersionTags(s_.currentTitle()).hasSubs)
        return QString::fromUtf8("This version has burned-in subtitles \u2014 they are part of the video and can't "
                                 "be changed or turned off. For other languages, play a different version of this "
                                 "title (e.g. the EN one).");
    return QStringLiteral("No subtitles available");
}

// Runs parallel to subtitleScales: both need the same length and order. Index 2, the default, is
// "M" at scale 1.0.
QStringList PlayerTracks::subtitleSizeNames()
{
    return {QStringLiteral("XS"), QStringLiteral("S"),  QStringLiteral("M"),
            QStringLiteral("L"),  QStringLiteral("XL"), QStringLiteral("XXL")};
}

// Applied to a base of 32 pixels, these give font sizes from 19.2 to 64.
QList<double> PlayerTracks::subtitleScales() { return {0.6, 0.8, 1.0, 1.3, 1.6, 2.0}; }

void PlayerTracks::setSubtitleSizeIndex(int index)
{
    // The range check protects subtitleScale, which uses the index without testing it.
    if (index < 0 || index >= subtitleScales().size() || index == subtitleSizeIndex_)
        return;
    subtitleSizeIndex_ = index;
    Q_EMIT subtitleSizeChanged();
}

QCoro::Task<void> PlayerTracks::showAudioSubtitles()
{
    static const QUrl sheet(screen_url::kPlayerTracksSheet);
    // The sheet gets this object itself, not a copy, so its picks and its lists go through the
    // same state as the player's.
    QVariantMap properties{{QStringLiteral("tracks"), QVariant::fromValue<QObject*>(this)}};
    co_await UiHost::showDialog(sheet, properties);
}
