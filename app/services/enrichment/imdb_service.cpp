/*
 * Looks up title metadata and filmographies at the enrichment service and formats the results for
 * display. A search cleans the title, separates its year, and builds one key from everything that
 * shapes the answer; the cache is tried under that key before a request is made. A found title is
 * stored under its id as well, so getById can often answer without a request, and otherwise it
 * turns the id back into a search. The language and base address are resolved on first use and
 * held until reloadConfiguration.
 */
#include "imdb_service.h"

#include "base/pref_keys.h"
#include "enrichment_endpoint.h"

#include "base/http_client.h"
#include "base/preferences.h"
#include "models/json_fields.h"
#include "readers/json_depth.h"

#include <QHash>
#include <QLocale>
#include <QRegularExpression>

#include <utility>

using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;

namespace {

constexpr auto kDeadline = 10s;

// The cache holds two kinds of key side by side: the joined search keys of search(), which contain
// "|", and plain title ids, as getById looks them up.
struct State {
    QHash<QString, std::optional<ImdbInfo>> cache; // a key with no value is a known miss
    QHash<QString, std::pair<QString, int>> idMap; // imdbId -> (media type, TMDB id)
    QHash<QString, QString> titleIds; // titleKey -> imdbId of the last answer found for it
    QHash<QString, QStringList> personCache;
    std::optional<QString> language;
    std::optional<QString> baseUrl;
    ImdbService::SearchSource searchSource;
    ImdbService::PersonSource personSource;
};

State& state()
{
    static auto* s = new State;
    return *s;
}

QString oneDecimal(double v) { return QString::number(v, 'f', 1); }

// At least one blank, "(" or "-" must stand before the year, so the title "1984" is not cut to
// nothing. In "Dune (2021)" the match begins at the blank and captures 2021.
const QRegularExpression& trailingYear()
{
    static const QRegularExpression re(QStringLiteral("[\\s(\\-]+((?:19|20)\\d{2})\\)?\\s*$"));
    return re;
}

// A title as a search keys it: cleaned, a trailing year cut off, in lower case.
QString titleKey(const QString& title)
{
    // "Dune (2021) FHD" loses FHD here and the year below, giving "dune", so differently marked
    // copies of a title share one key.
    QString cut = ImdbService::cleanForSearch(title);
    if (const QRegularExpressionMatch m = trailingYear().match(cut); m.hasMatch())
        cut = cut.left(m.capturedStart()).trimmed();
    return cut.toLower();
}

// A miss leaves an earlier id in place, and a later hit replaces it. The empty key is skipped
// because getById searches without a title.
void rememberId(const QString& title, const std::optional<ImdbInfo>& found)
{
    if (!found)
        return;
    if (const QString key = titleKey(title); !key.isEmpty())
        state().titleIds.insert(key, found->imdbId);
}

// Accepts two letters with an optional two-letter region: "fr_fr" becomes "fr-FR" and "PT" becomes
// "pt". Other forms, such as "C" or "zh_Hans_CN", fall back to "en-US".
QString normalizeLanguage(QString text)
{
    static const QRegularExpression shape(QStringLiteral("^([a-zA-Z]{2})(?:-([a-zA-Z]{2}))?$"));
    text = text.trimmed().replace(QLatin1Char('_'), QLatin1Char('-'));
    const QRegularExpressionMatch m = shape.match(text);
    if (!m.hasMatch())
        return QStringLiteral("en-US");
    QString out = m.captured(1).toLower();
    if (m.hasCaptured(2))
        out += QLatin1Char('-') + m.captured(2).toUpper();
    return out;
}

QString baseUrl()
{
    State& s = state();
    // An empty address is remembered too, so a service configured later is noticed only after
    // reloadConfiguration.
    if (!s.baseUrl)
        s.baseUrl = enrichment_endpoint::metadataBase();
    return *s.baseUrl;
}

// The first four characters as a year; 0 when shorter or not digits.
int leadingYear(const QString& date)
{
    if (date.size() < 4)
        return 0;
    bool ok = false;
    const int y = date.left(4).toInt(&ok);
    return ok ? y : 0;
}

// The answer as a JSON object; none for text that is not one or nests past the limit (every
// later copy or text form of a value recurses once per level).
std::optional<Json> answerObject(const QByteArray& body)
{
    if (json_depth::exceeds(std::string_view(body.constData(), size_t(body.size()))))
        return std::nullopt;
    Json doc = Json::parse(body.constBegin(), body.constEnd(), nullptr, false); // strict UTF-8
    if (doc.is_discarded() || !doc.is_object())
        return std::nullopt;
    return doc;
}

// Each object of the list under `key`; an element that is no object has nothing to read.
template <class Read>
void eachObject(JsonFields& f, const char* key, const char* kind, Read read)
{
    // The reader exists only for the duration of the call, so the callback must copy what it wants
    // to keep.
    if (const Json* list = f.list(key))
        for (const Json& item : *list)
            if (item.is_object())
                read(JsonFields(item, kind));
}

} // namespace

// Reads every field first and asks f.ok() once at the end, so a caller gets a complete ImdbInfo or
// none. Numbers are clamped before they are narrowed to int.
std::optional<ImdbInfo> ImdbService::readTitle(const QByteArray& body)
{
    const std::optional<Json> doc = answerObject(body);
    if (!doc)
        return std::nullopt;
    JsonFields f(*doc, "title metadata");
    ImdbInfo info;
    const bool series = f.textForm("media_type") == QLatin1String("tv");
    info.titleType = series ? QStringLiteral("tvSeries") : QStringLiteral("movie");
    info.tmdbId = int(std::clamp<qint64>(f.truncated("tmdb_id"), 0, std::numeric_limits<int>::max()));
    info.imdbId = f.textForm("imdb_id");
    // A title without an IMDb id gets a substitute that getById can take apart again: a series
    // with TMDB id 1399 becomes "tmdb:t:1399", a film "tmdb:m:" and its number.
    if (info.imdbId.isEmpty())
        info.imdbId = QStringLiteral("tmdb:%1:%2").arg(QLatin1Char(series ? 't' : 'm')).arg(info.tmdbId);
    info.year = leadingYear(f.textForm("release_date"));
    const QString status = f.textForm("status");
    // The end date counts only once the series is over; otherwise endYear is left alone and
    // yearStr shows the first year by itself.
    if (series && (status == QLatin1String("Ended") || status == QLatin1String("Canceled")))
        info.endYear = leadingYear(f.textForm("end_date"));
    const qint64 minutes = f.truncated("runtime_minutes");
    // Anything below one minute becomes 0, which runtimeStr shows as an empty text.
    info.runtimeMinutes = minutes >= 1 ? int(std::min<qint64>(minutes, std::numeric_limits<int>::max())) : 0;
    eachObject(f, "cast", "cast member", [&info](const JsonFields& m) {
        ImdbCastMember member{m.textForm("name"), m.textForm("character"), m.textForm("profile_url")};
        if (!member.name.isEmpty())
            info.cast << member;
    });
    info.language = f.textForm("language", QStringLiteral("en-US"));
    info.title = f.textForm("title");
    info.posterUrl = f.optionalTextForm("poster_url");
    info.overview = f.optionalTextForm("overview");
    info.certification = f.textForm("certification");
    info.director = f.textForm("director");
    info.rating = f.number("rating");
    info.voteCount = int(std::clamp<qint64>(f.truncated("vote_count"), 0, std::numeric_limits<int>::max()));
    if (const Json* genres = f.list("genres"))
        for (const Json& g : *genres)
            if (const QString name = JsonFields::toText(g); !name.isEmpty())
                info.genres << name;
    if (!f.ok())
        return std::nullopt;
    return info;
}

// Keeps the order and any repeats of the credits and drops those without a title. An empty list is
// a valid answer, distinct from none, and personTitles caches only the former.
std::optional<QStringList> ImdbService::readFilmography(const QByteArray& body)
{
    const std::optional<Json> doc = answerObject(body);
    if (!doc)
        return std::nullopt;
    JsonFields f(*doc, "filmography");
    QStringList titles;
    eachObject(f, "credits", "credit", [&titles](const JsonFields& c) {
        if (const QString t = c.textForm("title"); !t.isEmpty())
            titles << t;
    });
    if (!f.ok())
        return std::nullopt;
    return titles;
}

namespace {

// Gives title and person requests the same deadline and size limit. The URL is taken by value so
// that it belongs to the coroutine.
QCoro::Task<HttpResponse> ask(QUrl url)
{
    HttpRequest req;
    req.url = std::move(url);
    req.headers = {{"accept", "application/json"}};
    req.deadline = kDeadline;
    req.maxBodyBytes = enrichment_endpoint::kMaxAnswerBytes;
    co_return co_await HttpClient::send(std::move(req));
}

} // namespace

QString ImdbInfo::ratingStr() const { return rating > 0 ? oneDecimal(rating) : QString(); }

// 999 stays "999", 1234 becomes "1.2K" and 2500000 becomes "2.5M". The divisors are floating-point
// numbers, as integer division would lose the decimal.
QString ImdbInfo::votesStr() const
{
    if (voteCount < 1000)
        return QString::number(voteCount);
    if (voteCount < 1000000)
        return oneDecimal(voteCount / 1000.0) + QLatin1Char('K');
    return oneDecimal(voteCount / 1000000.0) + QLatin1Char('M');
}

QString ImdbInfo::yearStr() const
{
    return endYear > 0 ? QStringLiteral("%1-%2").arg(year).arg(endYear) : QString::number(year);
}

// 45 gives "45m", 60 gives "1h 0m" and 136 gives "2h 16m".
QString ImdbInfo::runtimeStr() const
{
    if (runtimeMinutes <= 0)
        return {};
    if (runtimeMinutes < 60)
        return QStringLiteral("%1m").arg(runtimeMinutes);
    return QStringLiteral("%1h %2m").arg(runtimeMinutes / 60).arg(runtimeMinutes % 60);
}

// Compares the whole certificate in upper case, so "pg-13" matches its own group and not that of
// "PG". An empty or unlisted certificate gets the grey at the end.
QColor ImdbInfo::certColor() const
{
    const QString c = certification.toUpper();
    auto any = [&c](std::initializer_list<const char*> list) {
        for (const char* v : list)
            if (c == QLatin1String(v))
                return true;
        return false;
    };
    if (any({"G", "TV-G", "TV-Y", "U", "TP"}))
        return QColor(0x4C, 0xAF, 0x50);
    if (any({"PG", "TV-PG", "10", "12"}))
        return QColor(0xFF, 0xC1, 0x07);
    if (any({"PG-13", "TV-14", "13", "16"}))
        return QColor(0xFF, 0x98, 0x00);
    if (any({"R", "TV-MA", "18", "NC-17"}))
        return QColor(0xF4, 0x43, 0x36);
    return QColor(0x9E, 0x9E, 0x9E);
}

// Takes at most the first eight members, in the order of the answer; a member without a character
// appears by name alone.
QString ImdbInfo::castSummary() const
{
    QStringList parts;
    for (const ImdbCastMember& m : cast.mid(0, 8))
        parts << (m.character.isEmpty() ? m.name : m.name + QStringLiteral(" (") + m.character + QLatin1Char(')'));
    return parts.join(QStringLiteral(", "));
}

// The steps run in array order. "|FR| EN - Lost VF - S01E02 Pilot" loses "|FR| ", then VF, then
// the leading "EN - ", which is at the start only because the first step has run, and last the
// episode part, leaving "Lost". Years stay in, unlike in ContentWarningService::cleanTitle,
// because search() still needs them.
QString ImdbService::cleanForSearch(const QString& title)
{
    static const QRegularExpression steps[] = {
        QRegularExpression(QStringLiteral("\\|[A-Z]{2}\\|\\s*")),
        QRegularExpression(QStringLiteral("[\u272A\u2606\u2605\u272F]")),
        QRegularExpression(QStringLiteral("\\b(MULTI|VOSTFR|VOST|VF|VO|FHD|UHD|SD|HD|4K|CAM)\\b"),
                           QRegularExpression::CaseInsensitiveOption),
        QRegularExpression(QStringLiteral("[_!](msub|multi|sub|dub)"), QRegularExpression::CaseInsensitiveOption),
        QRegularExpression(QStringLiteral("\\(\\s*[A-Za-z]{2}\\s*\\)")),
        QRegularExpression(QStringLiteral("^[A-Z]{2}\\s*-\\s*")),
        QRegularExpression(QStringLiteral("\\s*-\\s*S\\d+E\\d+.*$")),
    };
    static const QRegularExpression blanks(QStringLiteral("\\s{2,}"));
    QString t = title;
    for (const QRegularExpression& re : steps)
        t.remove(re);
    return t.replace(blanks, QStringLiteral(" ")).trimmed();
}

QString ImdbService::metadataLanguage()
{
    State& s = state();
    if (!s.language) {
        QString pref =
            Preferences::getString(pref::kMetadataLanguage).value_or(pref::kMetadataLanguageDefault).trimmed();
        // The system name has an underscore, as in "de_DE"; normalizeLanguage turns it into
        // "de-DE".
        if (pref.isEmpty() || pref == QLatin1String("auto"))
            pref = QLocale::system().name();
        s.language = normalizeLanguage(pref);
    }
    return *s.language;
}

// Only a 404 is remembered as a miss. A transport error, another status or an unreadable answer
// leaves the cache as it was, so the same search is tried again next time.
QCoro::Task<std::optional<ImdbInfo>> ImdbService::search(QString title, QString mediaType, QString tmdbId,
                                                         QString imdbId, int yearHint)
{
    // Copied so that the function outlives the wait. The cache is bypassed, but the id is still
    // remembered, so knownImdbId works with a replaced source as well.
    if (SearchSource source = state().searchSource) {
        std::optional<ImdbInfo> found = co_await source(SearchArgs{title, mediaType, tmdbId, imdbId, yearHint});
        rememberId(title, found);
        co_return found;
    }
    static const QRegularExpression digits(QStringLiteral("^\\d+$"));
    static const QRegularExpression ttId(QStringLiteral("^tt\\d+$"));
    QString cut = cleanForSearch(title);
    // An id of the wrong shape is dropped, not rejected: the search goes on with the title or the
    // other id if there is one.
    const QString tmdb = digits.match(tmdbId).hasMatch() ? tmdbId : QString();
    const QString imdb = ttId.match(imdbId).hasMatch() ? imdbId : QString();
    if (cut.isEmpty() && tmdb.isEmpty() && imdb.isEmpty())
        co_return std::nullopt;

    const QString language = metadataLanguage();
    const QString type =
        mediaType == QLatin1String("movie") || mediaType == QLatin1String("tv") ? mediaType : QStringLiteral("multi");
    QString year;
    const QRegularExpressionMatch m = trailingYear().match(cut);
    // A hint below 1900, the usual 0 included, counts as absent and the year in the title is used.
    // The title loses its year either way: "Dune (2021)" with hint 1984 asks for "Dune" and 1984.
    if (yearHint >= 1900)
        year = QString::number(yearHint);
    else if (m.hasMatch())
        year = m.captured(1);
    if (m.hasMatch())
        cut = cut.left(m.capturedStart()).trimmed();

    // Holds everything that can change the answer, with empty places kept so that fields cannot
    // shift: "Dune (2021)" as a film in English gives "en-US|movie|||dune|2021".
    const QString key = QStringList{language, type, tmdb, imdb, cut.toLower(), year}.join(QLatin1Char('|'));
    State& s = state();
    // A remembered miss ends the search here too, returning none without a request.
    if (const auto it = s.cache.constFind(key); it != s.cache.constEnd()) {
        std::optional<ImdbInfo> known = *it;
        co_return known;
    }

    enrichment_endpoint::Query query{{QStringLiteral("type"), type}};
    if (!cut.isEmpty())
        query.append({QStringLiteral("title"), cut});
    if (!year.isEmpty())
        query.append({QStringLiteral("year"), year});
    if (!tmdb.isEmpty())
        query.append({QStringLiteral("tmdb_id"), tmdb});
    if (!imdb.isEmpty())
        query.append({QStringLiteral("imdb_id"), imdb});
    query.append({QStringLiteral("language"), language});
    const QUrl url = enrichment_endpoint::address(baseUrl(), u"/v1/enrich", query);
    // Not stored as a miss, since nobody was asked.
    if (url.isEmpty())
        co_return std::nullopt;

    const HttpResponse r = co_await ask(url);
    if (!r.ok())
        co_return std::nullopt;
    if (r.status == 404) {
        s.cache.insert(key, std::nullopt);
        co_return std::nullopt;
    }
    if (r.status != 200)
        co_return std::nullopt;
    std::optional<ImdbInfo> info = readTitle(r.body);
    if (!info)
        co_return std::nullopt;
    s.cache.insert(key, info);
    // The second entry, under the title's own id, is what lets getById answer from memory.
    s.cache.insert(info->imdbId, info);
    // Outlives reloadConfiguration, which empties the cache: getById can then ask again by TMDB
    // id, in the new language.
    s.idMap.insert(info->imdbId, {info->isSeries() ? QStringLiteral("tv") : QStringLiteral("movie"), info->tmdbId});
    rememberId(title, info);
    co_return info;
}

// Tries the cache, then the type and number remembered from an earlier search, then the form of
// the id itself. An id of neither known form ends as none without a request.
QCoro::Task<std::optional<ImdbInfo>> ImdbService::getById(QString imdbId)
{
    State& s = state();
    if (const auto it = s.cache.constFind(imdbId); it != s.cache.constEnd()) {
        std::optional<ImdbInfo> known = *it;
        co_return known;
    }
    if (const auto it = s.idMap.constFind(imdbId); it != s.idMap.constEnd()) {
        // A copy: the map may change while the search awaits.
        const std::pair<QString, int> known = *it; // NOLINT(performance-unnecessary-copy-initialization)
        co_return co_await search(QString(), known.first, QString::number(known.second));
    }
    static const QRegularExpression tmdbForm(QStringLiteral("^tmdb:([tm]):(\\d+)$"));
    std::optional<ImdbInfo> found;
    if (const QRegularExpressionMatch m = tmdbForm.match(imdbId); m.hasMatch())
        found = co_await search(QString(),
                                m.captured(1) == QLatin1String("t") ? QStringLiteral("tv") : QStringLiteral("movie"),
                                m.captured(2));
    else if (imdbId.startsWith(QLatin1String("tt")))
        found = co_await search(QString(), QString(), QString(), imdbId);
    // Stored under the id as asked, which may differ from the one in the answer. None is stored
    // too and is returned for this id until the cache is cleared or a search finds that title.
    state().cache.insert(imdbId, found);
    co_return found;
}

// Names shorter than two characters after trimming are not looked up. Failures give an empty list
// and are not cached, so the next call asks again.
QCoro::Task<QStringList> ImdbService::personTitles(QString name)
{
    const QString trimmed = name.trimmed();
    if (trimmed.size() < 2)
        co_return QStringList{};
    if (PersonSource source = state().personSource) {
        co_return co_await source(trimmed);
    }
    // Only the cache key is lowered, so "Ann Lee" and "ann lee" share an entry; the request
    // carries the name as typed.
    const QString key = trimmed.toLower();
    if (const auto it = state().personCache.constFind(key); it != state().personCache.constEnd()) {
        QStringList known = *it;
        co_return known;
    }
    const QUrl url = enrichment_endpoint::address(
        baseUrl(), u"/v1/person",
        {{QStringLiteral("name"), trimmed}, {QStringLiteral("language"), metadataLanguage()}});
    if (url.isEmpty())
        co_return QStringList{};
    const HttpResponse r = co_await ask(url);
    if (!r.ok() || r.status != 200)
        co_return QStringList{};
    const std::optional<QStringList> titles = readFilmography(r.body);
    if (!titles)
        co_return QStringList{};
    state().personCache.insert(key, *titles);
    co_return *titles;
}

// Makes no request. The title goes through the same titleKey as when it was stored, so "Dune FHD"
// finds what a search for "Dune (2021)" left. The id may be the "tmdb:" substitute.
std::optional<QString> ImdbService::knownImdbId(const QString& title)
{
    const auto it = state().titleIds.constFind(titleKey(title));
    if (it == state().titleIds.constEnd())
        return std::nullopt;
    return *it;
}

// Call after the language or address preference changes. Cached titles go because getById finds
// them under ids that carry no language; idMap and titleIds stay.
void ImdbService::reloadConfiguration()
{
    State& s = state();
    s.language.reset();
    s.baseUrl.reset();
    s.cache.clear();
}

// Replaces both at once; an empty function sends that kind of lookup back to the service.
void ImdbService::setSources(SearchSource search, PersonSource person)
{
    state().searchSource = std::move(search);
    state().personSource = std::move(person);
}

void ImdbService::resetForTests() { state() = State{}; }
