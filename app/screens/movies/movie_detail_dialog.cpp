/*
 * Combines a provider's movie record with looked-up details into values the detail dialog can
 * show, and drives its recording button. initState starts three independent lookups: film details
 * followed by content warnings, stream languages, and download status. They fill members and emit
 * changed, and the getters build their answers from those members at each read, falling back to
 * the provider's record or to nothing while a member is unset. The three download flags are shared
 * by the status check, the progress signal and the record actions. Coroutines that use members
 * after a wait hold a QPointer and stop when the dialog has gone.
 */
#include "movie_detail_dialog.h"

#include "base/detached.h"
#include "models/content_warning_display.h"
#include "models/stream_version_tags.h"
#include "services/downloads/episode_recording.h"
#include "services/provider/runtime_config.h"
#include "services/ui/screen_urls.h"
#include "services/ui/ui_host.h"
#include "vod_movie_model.h"

#include <QUrl>

namespace {

const QString kGrey = QStringLiteral("#8E8E93");
const QString kGreen = QStringLiteral("#34C759");

QString upperJoined(const QStringList& list)
{
    QStringList upper;
    for (const QString& l : list)
        upper << l.toUpper();
    return upper.join(QStringLiteral(", "));
}

// The "kind" entry tells the reader of the map which other entries to expect; a tag has just text
// and colour.
QVariantMap tag(const QString& text, const QString& colour)
{
    return {{QStringLiteral("kind"), QStringLiteral("tag")},
            {QStringLiteral("text"), text},
            {QStringLiteral("color"), colour}};
}

} // namespace

MovieDetailDialogState::MovieDetailDialogState(QObject* parent) : QObject(parent) {}

MovieDetailDialogState::~MovieDetailDialogState() { dispose(); }

QVariantMap MovieDetailDialogState::streamToMap(const VodStream& m)
{
    QVariantMap map{
        {QStringLiteral("streamId"), m.streamId},     {QStringLiteral("name"), m.name},
        {QStringLiteral("streamIcon"), m.streamIcon}, {QStringLiteral("rating"), m.rating},
        {QStringLiteral("categoryId"), m.categoryId}, {QStringLiteral("containerExtension"), m.containerExtension}};
    // The key is left out when there is no id, because streamFromMap takes its presence as a sign
    // that the id is known.
    if (m.tmdbId)
        map.insert(QStringLiteral("tmdbId"), *m.tmdbId);
    return map;
}

// The reverse of streamToMap, with the same key names. Missing keys give 0 or empty text, so a
// partial map is accepted.
VodStream MovieDetailDialogState::streamFromMap(const QVariantMap& map)
{
    VodStream m;
    m.streamId = map.value(QStringLiteral("streamId")).toLongLong();
    m.name = map.value(QStringLiteral("name")).toString();
    m.streamIcon = map.value(QStringLiteral("streamIcon")).toString();
    m.rating = map.value(QStringLiteral("rating")).toString();
    m.categoryId = map.value(QStringLiteral("categoryId")).toString();
    // Without this key the default that VodStream itself sets is kept, not replaced by empty text.
    m.containerExtension = map.value(QStringLiteral("containerExtension"), m.containerExtension).toString();
    if (map.contains(QStringLiteral("tmdbId")))
        m.tmdbId = map.value(QStringLiteral("tmdbId")).toString();
    return m;
}

void MovieDetailDialogState::setStream(VodStream movie)
{
    stream_ = std::move(movie);
    Q_EMIT inputsChanged();
}

QString MovieDetailDialogState::title() const { return RuntimeConfig::cleanName(stream_.name); }

// A name that carries none of the four language marks gives no chips, whatever else the parser
// found in it.
QStringList MovieDetailDialogState::versionChips() const
{
    const StreamVersionTags tags = xtream::parseVersionTags(stream_.name);
    if (!tags.language && !tags.hasSubs && !tags.multi && !tags.vost)
        return {};
    return tags.chips();
}

QString MovieDetailDialogState::posterUrl() const
{
    // An empty poster address counts as none, so the provider's icon is used then too.
    if (imdb_ && imdb_->posterUrl && !imdb_->posterUrl->isEmpty())
        return *imdb_->posterUrl;
    return stream_.streamIcon;
}

// Empty until a probe has found something. Audio is left out when unknown, while subtitles are
// always stated: audio "eng" and "fra" without subtitles gives "🔊 ENG, FRA   💬 no subtitles".
QString MovieDetailDialogState::languagesText() const
{
    if (!languages_)
        return {};
    QStringList parts;
    if (!languages_->audio.isEmpty())
        parts << QStringLiteral("🔊 ") + upperJoined(languages_->audio);
    parts << (languages_->subtitles.isEmpty() ? QStringLiteral("💬 no subtitles")
                                              : QStringLiteral("💬 ") + upperJoined(languages_->subtitles));
    return parts.join(QStringLiteral("   "));
}

bool MovieDetailDialogState::languagesEnglish() const
{
    return languages_ && (languages_->hasEnglishAudio() || languages_->hasEnglishSubs());
}

// Picks one of three shapes by "kind": imdb, stars or none.
QVariantMap MovieDetailDialogState::ratings() const
{
    if (imdb_) {
        // Once film details are there they decide alone: a rating of 0 shows none and does not
        // fall back to the provider's stars.
        if (imdb_->rating <= 0)
            return {{QStringLiteral("kind"), QStringLiteral("none")}};
        return {
            {QStringLiteral("kind"), QStringLiteral("imdb")},
            {QStringLiteral("value"), imdb_->ratingStr()},
            {QStringLiteral("votes"), imdb_->voteCount > 0 ? imdb_->votesStr() + QStringLiteral(" votes") : QString()}};
    }
    // The provider's rating is text, and both "" and "0" are taken as unrated.
    if (stream_.rating.isEmpty() || stream_.rating == QLatin1String("0"))
        return {{QStringLiteral("kind"), QStringLiteral("none")}};
    return {{QStringLiteral("kind"), QStringLiteral("stars")},
            {QStringLiteral("stars"), VodMovieModel::starsFor(stream_.rating)},
            {QStringLiteral("value"), stream_.rating}};
}

// Year, running time and up to three genres, in that order; a part that is unknown is skipped, so
// the list may have any length from 0 to 3.
QStringList MovieDetailDialogState::facts() const
{
    if (!imdb_)
        return {};
    QStringList out;
    if (imdb_->year > 0)
        out << imdb_->yearStr();
    if (!imdb_->runtimeStr().isEmpty())
        out << imdb_->runtimeStr();
    if (!imdb_->genres.isEmpty())
        out << imdb_->genres.mid(0, 3).join(QStringLiteral(", "));
    return out;
}

QString MovieDetailDialogState::overview() const { return imdb_ ? imdb_->overview.value_or(QString()) : QString(); }

QString MovieDetailDialogState::director() const { return imdb_ ? imdb_->director : QString(); }

QVariantList MovieDetailDialogState::cast() const
{
    QVariantList out;
    if (!imdb_)
        return out;
    for (const ImdbCastMember& c : imdb_->cast.mid(0, kMaxCast))
        out << QVariantMap{{QStringLiteral("name"), c.name},
                           {QStringLiteral("character"), c.character},
                           {QStringLiteral("profileUrl"), c.profileUrl}};
    return out;
}

QList<ContentWarning> MovieDetailDialogState::flagged() const
{
    QList<ContentWarning> out;
    if (rating_)
        for (const ContentWarning& w : rating_->warnings)
            if (w.flagged())
                out << w;
    return out;
}

// Chooses what the warnings area shows. Nothing appears until the settings are loaded and allow
// it; without a rating the certificate stands alone in grey; a rating without flagged topics gives
// a single tag; flagged topics give a badge with chips.
QVariantMap MovieDetailDialogState::warnings() const
{
    const QVariantMap none{{QStringLiteral("kind"), QStringLiteral("none")}};
    if (!cwSettings_ || !cwSettings_->show)
        return none;
    const QString cert = imdb_ ? imdb_->certification.trimmed() : QString();
    if (!rating_)
        return cert.isEmpty() ? none : tag(cert, kGrey);
    const QList<ContentWarning> list = flagged();
    // No flagged topic is good news only if enough topics were answered: with data and 20 answers
    // the tag is "All Ages", with 19 it is "No safety data".
    if (list.isEmpty())
        return rating_->hasData() && rating_->answeredTopics >= 20 ? tag(QStringLiteral("All Ages"), kGreen)
                                                                   : tag(QStringLiteral("No safety data"), kGrey);
    // The certificate goes before the age worked out from the warnings, and the colour is taken
    // from the same source as the text. A non-empty cert implies that imdb_ is set, so the
    // dereference below holds.
    const QString badge = cert.isEmpty() ? rating_->ageRating() : cert;
    const QColor colour = cert.isEmpty() ? content_warning_display::ageColor(badge) : imdb_->certColor();
    QVariantList chips;
    // One chip per category, highlighted when at least one of its warnings matches the user's
    // settings. The chip's position is the index that showWarningDetail expects.
    for (const auto& [category, group] : content_warning_display::groups(list)) {
        bool highlighted = false;
        for (const ContentWarning& w : group)
            highlighted = highlighted || cwSettings_->shouldHighlight(w);
        chips << QVariantMap{
            {QStringLiteral("label"), content_warning_display::emoji(category) + QLatin1Char(' ') + category},
            {QStringLiteral("highlighted"), highlighted}};
    }
    return {{QStringLiteral("kind"), QStringLiteral("badge")},
            {QStringLiteral("text"), badge},
            {QStringLiteral("color"), colour.name()},
            {QStringLiteral("chips"), chips}};
}

// The flags are read in a fixed order, so saved wins over recording and recording over paused if
// more than one is set. recordAction compares these exact strings.
QString MovieDetailDialogState::recordState() const
{
    if (downloaded_)
        return QStringLiteral("saved");
    if (downloading_)
        return QStringLiteral("recording");
    if (downloadPaused_)
        return QStringLiteral("paused");
    return QStringLiteral("idle");
}

QString MovieDetailDialogState::recordLabel() const
{
    if (downloaded_)
        return QStringLiteral("Saved");
    if (downloading_) {
        // The progress is a fraction: 0.256 shows as "Recording 26%". At 0 there is no figure yet,
        // and a message from the service turns the label to "Waiting…".
        if (downloadProgress_ > 0)
            return QStringLiteral("Recording %1%").arg(qRound(downloadProgress_ * 100));
        return downloadMessage_ ? QStringLiteral("Waiting…") : QStringLiteral("Recording…");
    }
    return downloadPaused_ ? QStringLiteral("Resume") : QStringLiteral("Record");
}

// The stream and the address must be set before this call, since the lookups read them and a
// second call does nothing.
void MovieDetailDialogState::initState()
{
    if (started_)
        return;
    started_ = true;
    async::detached(_fetchImdb());
    async::detached(_probeLanguages());
    async::detached(_checkDownloadStatus());
    progressSub_ = connect(DownloadService::progressStream(), &DownloadProgressStream::published, this,
                           &MovieDetailDialogState::onProgress);
    // A start refused after its job showed here publishes nothing: read the state again.
    jobLeftSub_ =
        connect(DownloadService::progressStream(), &DownloadProgressStream::jobLeft, this, [this](const QString& id) {
            if (id == downloadId())
                async::detached(_checkDownloadStatus());
        });
}

// Ends the two signal connections. It may run more than once, as the destructor calls it too, and
// disconnecting an ended connection does no harm. Lookups under way are not cancelled; they stop
// at their own QPointer tests.
void MovieDetailDialogState::dispose()
{
    disconnect(progressSub_);
    disconnect(jobLeftSub_);
}

// Pauses, resumes or starts according to the state; "saved" matches no branch, so the button then
// does nothing.
void MovieDetailDialogState::recordAction()
{
    const QString state = recordState();
    if (state == QLatin1String("recording"))
        async::detached(_pauseDownload());
    else if (state == QLatin1String("paused"))
        async::detached(_resumeDownload());
    else if (state == QLatin1String("idle"))
        async::detached(_startDownload());
}

void MovieDetailDialogState::showWarningDetail(int chip)
{
    // Grouped from the same flagged list as in warnings(), so that the chip index points to the
    // same category. An index outside the list is ignored.
    const auto groups = content_warning_display::groups(flagged());
    if (chip >= 0 && chip < groups.size())
        async::detached(_showWarningDetail(groups.at(chip).first, groups.at(chip).second));
}

void MovieDetailDialogState::manageRecordings()
{
    QPointer<MovieDetailDialogState> self(this);
    // Stays true for as long as the downloads screen is open and is cleared when the push
    // finishes.
    covered_ = true;
    Q_EMIT coveredChanged();
    // The coroutine lambda takes its values as parameters, not captures: parameters are copied
    // into the coroutine's frame, while captures would live in the closure, which is destroyed
    // when this method returns.
    auto pushing = [](QPointer<MovieDetailDialogState> self, QPointer<XtreamService> service) -> QCoro::Task<void> {
        const QVariantMap properties{{QStringLiteral("service"), QVariant::fromValue(service.data())}};
        auto pushed = UiHost::push(QUrl(screen_url::kDownloadsScreen), properties);
        co_await pushed;
        if (self) {
            self->covered_ = false;
            Q_EMIT self->coveredChanged();
        }
    };
    async::detached(pushing(self, service_));
}

// Runs in two stages, since the second uses what the first found: the film details supply the ids
// for the warnings request. The title is searched in its cleaned form, and an empty one ends the
// lookup.
QCoro::Task<void> MovieDetailDialogState::_fetchImdb()
{
    QPointer<MovieDetailDialogState> self(this);
    auto loading = ContentWarningSettings::load();
    const ContentWarningSettings settings = co_await loading;
    if (!self)
        co_return;
    cwSettings_ = settings;
    const QString name = title();
    if (name.isEmpty())
        co_return;
    auto searching = ImdbService::search(name, QStringLiteral("movie"), stream_.tmdbId.value_or(QString()));
    const std::optional<ImdbInfo> info = co_await searching;
    if (!self)
        co_return;
    // Shown at once, without waiting for the slower path through the warnings.
    if (info) {
        imdb_ = info;
        Q_EMIT changed();
    }
    // With warnings switched off the second service is not asked at all.
    if (!settings.show)
        co_return;
    try {
        const std::optional<QString> imdbId = imdb_ ? std::optional(imdb_->imdbId) : std::nullopt;
        // The id from the film details is preferred when it is 1 or more; otherwise the provider's
        // text is converted. With 0 there and "1234" from the provider this gives 1234, and
        // missing or non-numeric text gives 0.
        const int tmdb = imdb_ && imdb_->tmdbId >= 1 ? imdb_->tmdbId : stream_.tmdbId.value_or(QString()).toInt();
        auto asking = ContentWarningService::getWarnings(imdbId, name, tmdb);
        const std::optional<ContentRating> rating = co_await asking;
        if (self && rating) {
            rating_ = rating;
            Q_EMIT changed();
        }
    } catch (const std::exception&) {
        // the dialog shows no warnings
    }
}

QCoro::Task<void> MovieDetailDialogState::_probeLanguages()
{
    QPointer<MovieDetailDialogState> self(this);
    // The key names the account as well: another playlist may use the same stream id.
    const QString key = LanguageProbe::keyFor(service_ ? service_->config() : XtreamConfig{}, stream_.streamId);
    auto probing = LanguageProbe::probe(key, url_);
    const std::optional<StreamLanguages> found = co_await probing;
    if (!self)
        co_return;
    // The result may be empty; probing is over all the same, so the flag below is cleared in both
    // cases.
    languages_ = found;
    probingLanguages_ = false;
    Q_EMIT changed();
}

// Reads the state afresh from the download service. The answers are gathered in locals and set
// together after the last wait, so the button does not pass through a mix of old and new flags.
QCoro::Task<void> MovieDetailDialogState::_checkDownloadStatus()
{
    QPointer<MovieDetailDialogState> self(this);
    const QString url = url_;
    auto checking = DownloadService::isDownloaded(url);
    const bool saved = co_await checking;
    const QString id = DownloadService::idFromUrl(url);
    auto listing = DownloadService::getDownloads();
    const QList<DownloadItem> items = co_await listing;
    bool paused = false;
    for (const DownloadItem& item : items)
        paused = paused || (item.sourceUrl == url && item.status == QLatin1String("paused"));
    if (!self)
        co_return;
    downloaded_ = saved;
    // Asked after both waits, so that it reflects the present and not the moment the check began.
    downloading_ = DownloadService::isActiveDownload(id);
    downloadPaused_ = paused;
    Q_EMIT changed();
}

// The stream is shared by all downloads, so events with another id are dropped first.
void MovieDetailDialogState::onProgress(const DownloadProgress& event)
{
    if (event.id != downloadId())
        return;
    // An event without byte counts, such as a pure status message, leaves the last percentage
    // standing instead of setting it back to 0.
    if (event.total > 0 || event.received > 0)
        downloadProgress_ = event.fraction();
    downloadMessage_ = event.message;
    if (event.done) {
        downloading_ = false;
        downloadPaused_ = false;
        downloaded_ = true;
    } else if (event.failed) {
        // A failed recording ends with neither flag set, which makes the button offer "Record"
        // again unless the film is already saved.
        downloading_ = false;
        downloadPaused_ = false;
    } else {
        downloading_ = !event.paused;
        downloadPaused_ = event.paused;
    }
    Q_EMIT changed();
}

// Asks for the notice first; a refusal leaves the state untouched.
QCoro::Task<void> MovieDetailDialogState::_startDownload()
{
    QPointer<MovieDetailDialogState> self(this);
    auto notice = episode_recording::acceptNotice();
    const bool accepted = co_await notice;
    if (!accepted || !self)
        co_return;
    // Set before the service answers, so that the button changes at once and a second press does
    // not start another recording. The failure path below takes it back.
    downloading_ = true;
    Q_EMIT changed();
    QString failure;
    try {
        auto starting = DownloadService::startDownload(stream_.streamIcon, title(), QStringLiteral("movie"), url_);
        co_await starting;
    } catch (const std::exception& e) {
        failure = QString::fromUtf8(e.what());
    }
    if (failure.isEmpty() || !self)
        co_return;
    downloading_ = false;
    Q_EMIT changed();
    UiHost::showSnackBar(failure);
}

// Finds the download by its source address and resumes the first match only. If none is listed,
// nothing changes.
QCoro::Task<void> MovieDetailDialogState::_resumeDownload()
{
    QPointer<MovieDetailDialogState> self(this);
    const QString url = url_;
    auto listing = DownloadService::getDownloads();
    const QList<DownloadItem> items = co_await listing;
    if (!self)
        co_return;
    for (const DownloadItem& item : items) {
        if (item.sourceUrl != url)
            continue;
        // Both flags change before the wait, so the button reads as recording while the service is
        // still resuming.
        downloadPaused_ = false;
        downloading_ = true;
        Q_EMIT changed();
        auto resuming = DownloadService::resumeDownload(item);
        co_await resuming;
        co_return;
    }
}

// Sets no flag itself: the button turns to "Resume" when onProgress receives an event marked as
// paused. No member is used after the wait, so no QPointer is needed.
QCoro::Task<void> MovieDetailDialogState::_pauseDownload()
{
    auto pausing = DownloadService::pauseDownload(downloadId());
    co_await pausing;
}

// Category and group are taken by value because the caller's grouped list is gone by the time the
// dialog closes.
QCoro::Task<void> MovieDetailDialogState::_showWarningDetail(QString category, QList<ContentWarning> group)
{
    QVariantList items;
    for (const ContentWarning& w : group)
        items << QVariantMap{{QStringLiteral("description"), w.description},
                             {QStringLiteral("share"), content_warning_display::agreeShare(w)},
                             {QStringLiteral("text"), content_warning_display::agreeText(w)}};
    const QVariantMap properties{
        {QStringLiteral("title"), content_warning_display::emoji(category) + QStringLiteral("  ") + category},
        {QStringLiteral("items"), items}};
    auto shown = UiHost::showDialog(QUrl(screen_url::kWarningDetailDialog), properties);
    co_await shown;
}
