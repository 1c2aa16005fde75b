/*
 * Invents film-database data to match the demo catalogue: a TMDB-style API, IMDb-style TSV tables
 * and a list of content warnings. Small functions turn a title's or person's index into ratings,
 * dates, genres, cast and ids by remainders. answer() routes a request path and turns ids back
 * into indexes for the detail builders, while writeFiles() walks the whole catalogue and writes
 * the tables. Both sides call the same functions, which is what makes an id, a role or a genre in
 * the tables agree with the API, so a changed formula has to stay shared.
 */
#include "demo_enrichment.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <iterator>

using json = nlohmann::ordered_json;

namespace {

std::string s(const QString& q) { return q.toStdString(); }

// i must not be negative. Lists of different length drift apart under the same index, which varies
// the titles: certificates repeat after 5, overviews after 6 or 4.
template <typename T, size_t N>
const T& pick(const T (&list)[N], qint64 i)
{
    return list[size_t(i % qint64(N))];
}

// A person's number is the position here, and its parity sets the gender and the words actor or
// actress: even is 1 and actress, odd is 2 and actor. Inserting a name in the middle would shift
// ids, roles and genders of those behind it.
const char* const kActors[] = {"Alice Martin", "Karim Haddad", "Jeanne Dupont",  "Noor Belkacem",
                               "Théo Lambert", "Maya Okafor",  "Iris Delacroix", "Samir Aziz",
                               "Lena Fischer", "Hugo Moreau",  "Yara Nassar",    "Oscar Lindqvist",
                               "Clara Rossi",  "Malik Diallo", "Sofia Marquez",  "Jonas Weber"};
const char* const kDirectors[] = {"Élise Caron", "Rafael Ortega", "Mina Sato",
                                  "Paul Girard", "Nadia Rahman",  "Victor Hale"};
const char* const kCharacters[] = {"Inspector Vale", "Margot",       "The Archivist", "Yusuf",       "Captain Orla",
                                   "Dr. Amsel",      "Lou",          "The Courier",   "Salma",       "Old Tomas",
                                   "Nina Roche",     "The Stranger", "Bastien",       "Aunt Dora",   "Ravi",
                                   "The Mayor",      "Ines",         "Felix Brandt",  "Noémie",      "The Pilot",
                                   "Grace",          "Anton",        "Mira",          "The Narrator"};
constexpr int kActorCount = int(std::size(kActors));

struct Genre {
    int id;
    const char* name;
};
// movieGenres() returns positions in this table, and writeFiles() uses the same positions in
// kImdbMovieGenres; the two need the same order and length. Position 5 is "Science Fiction" here
// and "Sci-Fi" there.
const Genre kMovieGenres[] = {{18, "Drama"},       {35, "Comedy"},    {53, "Thriller"},
                              {99, "Documentary"}, {16, "Animation"}, {878, "Science Fiction"}};
// The series genres follow the catalogue's own genre of each series.
const Genre kSeriesGenres[] = {{18, "Drama"},       {35, "Comedy"},    {9648, "Mystery"},
                               {99, "Documentary"}, {16, "Animation"}, {10765, "Sci-Fi & Fantasy"}};
const char* const kImdbMovieGenres[] = {"Drama", "Comedy", "Thriller", "Documentary", "Animation", "Sci-Fi"};
const char* const kImdbSeriesGenres[] = {"Drama", "Comedy", "Mystery", "Documentary", "Animation", "Sci-Fi"};

const char* const kMovieOverviewEn[] = {
    "A night-shift archivist follows a signal across the city and finds the people who sent it.",
    "Two estranged sisters return to the family house by the sea for one last summer.",
    "A courier with a perfect memory is hired to forget a single delivery.",
    "When the river floods the old town, a retired engineer is the only one who knows the way out.",
    "A young chef inherits a failing restaurant and a recipe book written in code.",
    "An astronomer and a radio host race to explain a light that appears every night at midnight."};
// Each text translates the English one at the same position, so a title tells the same story in
// both languages; add to both lists together.
const char* const kMovieOverviewFr[] = {
    "Une archiviste de nuit suit un signal à travers la ville et retrouve ceux qui l'ont envoyé.",
    "Deux sœurs brouillées reviennent dans la maison familiale au bord de la mer pour un dernier été.",
    "Un coursier à la mémoire parfaite est engagé pour oublier une seule livraison.",
    "Quand la rivière inonde la vieille ville, un ingénieur retraité est le seul à connaître la sortie.",
    "Une jeune cheffe hérite d'un restaurant en difficulté et d'un carnet de recettes codé.",
    "Une astronome et un animateur de radio tentent d'expliquer une lumière qui apparaît chaque nuit à minuit."};
const char* const kSeriesOverviewEn[] = {
    "Season after season, a small harbour town keeps a secret that the tide brings back.",
    "The staff of a regional newspaper fight to keep it alive, one edition at a time.",
    "A detective duo reopens the cases their predecessors closed too quickly.",
    "Neighbours in one apartment block share a courtyard, a boiler and far too much."};
const char* const kSeriesOverviewFr[] = {
    "Saison après saison, un petit port garde un secret que la marée ramène.",
    "L'équipe d'un journal régional se bat pour le faire vivre, une édition après l'autre.",
    "Un duo d'enquêteurs rouvre les affaires que leurs prédécesseurs ont classées trop vite.",
    "Les voisins d'un immeuble partagent une cour, une chaudière et bien trop de choses."};

// Read at the same index as the French list, so the entries form pairs: film 3 is "R" in the US
// and "16" in France.
const char* const kMovieCertUs[] = {"G", "PG", "PG-13", "R", "NC-17"};
const char* const kMovieCertFr[] = {"U", "10", "12", "16", "18"};
const char* const kSeriesCertUs[] = {"TV-Y", "TV-G", "TV-PG", "TV-14", "TV-MA"};
const char* const kSeriesCertFr[] = {"TP", "10", "12", "16", "18"};

// The English titles French cinemas gave; the other films kept theirs.
const std::pair<const char*, const char*> kFrenchTitles[] = {{"The Last ", "Le Dernier "},
                                                             {"Midnight ", "Minuit "},
                                                             {"Silent ", "Silencieux "},
                                                             {"Neon ", "Néon "},
                                                             {"Paper ", "Papier "}};

// The topics the community answers for every title, by category as the service names them.
struct Topic {
    const char* category;
    const char* text;
};
// kFlagged refers to these by position, so a new topic belongs at the end; one put in the middle
// would move the flags to other questions.
const Topic kTopics[] = {{"Violence", "Is someone shot?"},
                         {"Violence", "Is there a fist fight?"},
                         {"Violence", "Is someone kidnapped?"},
                         {"Bodily Harm", "Is there blood or gore?"},
                         {"Bodily Harm", "Is a bone broken on screen?"},
                         {"Sex", "Is there a sex scene?"},
                         {"Sex", "Are there nude scenes?"},
                         {"Drugs/Alcohol", "Does someone drink alcohol?"},
                         {"Drugs/Alcohol", "Does someone smoke?"},
                         {"Addiction", "Is addiction shown?"},
                         {"Abuse", "Is someone abused?"},
                         {"Animal", "Does an animal die?"},
                         {"Animal", "Is an animal hurt?"},
                         {"Language", "Is there strong profanity?"},
                         {"Mental Health", "Is suicide mentioned?"},
                         {"Religious", "Is religion mocked?"},
                         {"LGBTQ+", "Is there an LGBTQ+ character?"},
                         {"Photosensitive", "Are there flashing lights?"},
                         {"Other", "Are there jump scares?"},
                         {"Other", "Is there a car crash?"},
                         {"Other", "Are there needles?"},
                         {"Other", "Does a child die?"},
                         {"Other", "Are there spiders?"},
                         {"Other", "Is someone stalked?"}};
// The topics that most voters say a title has, one set per title in turn: violence and
// profanity, sex and nudity, alcohol, nothing (for all ages), an LGBTQ+ character, flashing
// lights and suicide, gore and abuse.
const std::vector<int> kFlagged[] = {{0, 13}, {5, 6}, {7}, {}, {16}, {17, 14}, {3, 10}};

// Every eleventh title has had no answers yet.
bool hasWarnings(int index) { return index % 11 != 10; }

// Makes up vote counts in which the flagged topics win clearly: yes gets 6 to 14 votes against 0
// to 2, while the other topics get 0 or 1 against 3 to 7. Title 1, topic 5 is flagged: seed 31 +
// 35 = 66 gives 6 + 66 % 9 = 9 yes and 66 % 3 = 0 no.
json warningsOf(int index)
{
    const std::vector<int>& flagged = pick(kFlagged, index);
    json list = json::array();
    for (int t = 0; t < int(std::size(kTopics)); ++t) {
        const int seed = index * 31 + t * 7;
        const bool yes = std::find(flagged.begin(), flagged.end(), t) != flagged.end();
        list.push_back({{"category", kTopics[t].category},
                        {"topic", kTopics[t].text},
                        {"yes", yes ? 6 + seed % 9 : seed % 2},
                        {"no", yes ? seed % 3 : 3 + seed % 5}});
    }
    return list;
}

// Days stop at 28, so the date exists in February too. Index 30 in 1985 gives month 1 + 6 and day
// 1 + 2: "1985-07-03".
QString dateOf(int year, int index)
{
    return QStringLiteral("%1-%2-%3")
        .arg(year)
        .arg(1 + index % 12, 2, 10, QLatin1Char('0'))
        .arg(1 + index % 28, 2, 10, QLatin1Char('0'));
}

// From 5.0 to 9.4. For series the callers pass i + 3 to the rating and vote functions, so series i
// does not share film i's figures; the shift has to be the same in the tables, the summaries and
// the person credits.
double tmdbRating(int index) { return 5.0 + double((index * 37) % 45) / 10.0; }
int tmdbVotes(int index) { return 50 + (index * 7919) % 9000; }
// Sits 0.2 above the other rating, so the two sources agree but can be told apart.
double imdbRating(int index) { return std::min(9.8, tmdbRating(index) + 0.2); }
int imdbVotes(int index) { return 1000 + (index * 7919) % 250000; }
int movieRuntime(int index) { return 80 + (index * 13) % 70; }
int episodeRuntime(int index) { return 30 + (index % 3) * 15; }

// Remainder 1 means still running, and seriesEndYear() must use the same remainder for its 0,
// since in_production comes from there and status from here.
QString seriesStatus(int index)
{
    switch (index % 3) {
    case 0: return QStringLiteral("Ended");
    case 1: return QStringLiteral("Returning Series");
    default: return QStringLiteral("Canceled");
    }
}
// The last year a finished series aired; 0 for one still running.
int seriesEndYear(int index)
{
    if (index % 3 == 1)
        return 0;
    // An ended series stops 2 to 6 years after its first, a cancelled one after a single year:
    // index 6 started in 2001 and ends in 2001 + 2 + 1 = 2004.
    return DemoCatalogue::seriesYear(index) + (index % 3 == 0 ? 2 + index % 5 : 1);
}

// The catalogue gives series i the (i mod 6)-th of its six genres, in the order of these tables.
int seriesGenreIndex(int index) { return index % 6; }

// One or two different positions in the genre tables. Index 8 gives 8 % 6 = 2 and 8 / 6 = 1; index
// 7 gives 1 twice, so the second is left out.
QList<int> movieGenres(int index)
{
    QList<int> g{index % 6};
    if ((index / 6) % 6 != index % 6)
        g << (index / 6) % 6;
    return g;
}

// A query and a title alike: lower case, no country tag, year in parentheses or version tag,
// every run of other characters one blank.
QString searchKey(QString text)
{
    // Matches lower-case letters only, so the text must be lowered and trimmed first. The form
    // with a hyphen needs a blank before it, which keeps a title such as "la-haut" whole.
    static const QRegularExpression tag(
        QStringLiteral("^(\\|[a-z]{2}\\||\\[[a-z]{2}\\]|[a-z]{2}\\s*:|[a-z]{2}\\s+-)\\s*"));
    // Only a year in parentheses goes; a bare number stays, since it may be part of the title, as
    // the catalogue's own numbers are.
    static const QRegularExpression year(QStringLiteral("\\((19|20)\\d{2}\\)"));
    // The Unicode option makes \b treat accented letters as letters; without it a tag's letters
    // next to an é would count as a word of their own.
    static const QRegularExpression version(
        QStringLiteral("\\b(multi|vostfr|vost|truefrench|sub|vf|vo|1080p|720p|hevc|fhd|uhd|hd|sd|4k)\\b"),
        QRegularExpression::UseUnicodePropertiesOption);
    static const QRegularExpression other(QStringLiteral("[^\\p{L}\\p{N}]+"));
    text = text.toLower().trimmed();
    text.remove(tag);
    text.remove(year);
    text.remove(version);
    // Comes last because the removals leave gaps that this closes. "UK - Auto 9 4K" comes out as
    // "auto 9", and "L'Étranger" as "l étranger": accents are kept, so "etranger" does not match.
    return text.replace(other, QStringLiteral(" ")).trimmed();
}

QByteArray dump(const json& j) { return QByteArray::fromStdString(j.dump()); }

DemoCatalogue::Answer ok(const json& j) { return {200, "application/json;charset=utf-8", dump(j)}; }

DemoCatalogue::Answer notFound()
{
    return {404, "application/json;charset=utf-8",
            dump({{"success", false},
                  {"status_code", 34},
                  {"status_message", "The resource you requested could not be found."}})};
}

// A prefix test, so "fr" and "fr-FR" both count; another language, or none, gets English.
bool french(const QUrlQuery& q)
{
    return q.queryItemValue(QStringLiteral("language"), QUrl::FullyDecoded).startsWith(QLatin1String("fr"));
}

// Splits the list and compares whole items: a plain text search would find "credits" inside
// "combined_credits".
bool appended(const QUrlQuery& q, const char* part)
{
    const QStringList parts =
        q.queryItemValue(QStringLiteral("append_to_response"), QUrl::FullyDecoded).split(QLatin1Char(','));
    return parts.contains(QLatin1String(part));
}

// The table comes as a bare pointer without its length, so which may hold only positions 0 to 5.
json genresJson(const Genre* table, const QList<int>& which)
{
    json out = json::array();
    for (int g : which)
        out.push_back({{"id", table[g].id}, {"name", table[g].name}});
    return out;
}

json genreIds(const Genre* table, const QList<int>& which)
{
    json out = json::array();
    for (int g : which)
        out.push_back(table[g].id);
    return out;
}

json profilePath(int person)
{
    // A few people have no picture, as on the real service.
    if (person % 7 == 6)
        return nullptr;
    // picture() reads this form back: the letter tells person, film or series, and the number is
    // the id.
    return "/n" + std::to_string(DemoEnrichment::personTmdbId(person)) + ".png";
}

// One member of a title's "credits"."cast", billed `order`-th.
json castMember(int person, int order, const QString& role, int titleId)
{
    // The braces become a JSON object because each inner pair starts with a string. credit_id
    // joins title and billing position, so it stays the same from one request to the next.
    return {{"adult", false},
            {"gender", person % 2 ? 2 : 1},
            {"id", DemoEnrichment::personTmdbId(person)},
            {"known_for_department", "Acting"},
            {"name", s(DemoEnrichment::personName(person))},
            {"original_name", s(DemoEnrichment::personName(person))},
            {"popularity", 10.0 + person},
            {"profile_path", profilePath(person)},
            {"character", s(role)},
            {"credit_id", "demo" + std::to_string(titleId) + "c" + std::to_string(order)},
            {"order", order}};
}

// Does no escaping, so a field must hold neither tab nor line break. out already contains earlier
// rows, so first, not its size, decides whether a tab is due.
void writeTsv(QByteArray& out, std::initializer_list<QString> fields)
{
    bool first = true;
    for (const QString& f : fields) {
        if (!first)
            out += '\t';
        out += f.toUtf8();
        first = false;
    }
    out += '\n';
}

// The two characters backslash and N, the mark the IMDb datasets use for a missing value.
const QString kNull = QStringLiteral("\\N");

// A film as the search and find answers list it; the details add to it.
json movieSummary(const DemoCatalogue& c, int i, bool fr)
{
    // Only the overview follows the requested language; title and original_title are the same
    // text. The titles come without year or tags, unlike the names the provider lists.
    return {{"adult", false},
            {"backdrop_path", nullptr},
            {"genre_ids", genreIds(kMovieGenres, movieGenres(i))},
            {"id", DemoEnrichment::movieTmdbId(i)},
            {"original_language", c.isArabicMovie(i) ? "ar" : "fr"},
            {"original_title", s(c.movieTitle(i))},
            {"overview", fr ? pick(kMovieOverviewFr, i) : pick(kMovieOverviewEn, i)},
            {"popularity", double(tmdbVotes(i)) / 100.0},
            {"poster_path", "/m" + std::to_string(DemoEnrichment::movieTmdbId(i)) + ".png"},
            {"release_date", s(dateOf(DemoCatalogue::movieYear(i), i))},
            {"title", s(c.movieTitle(i))},
            {"video", false},
            {"vote_average", tmdbRating(i)},
            {"vote_count", tmdbVotes(i)}};
}

// i % 5 == 4 repeats the catalogue's rule for Arabic series titles and has to change with it.
json seriesSummary(const DemoCatalogue& c, int i, bool fr)
{
    return {{"adult", false},
            {"backdrop_path", nullptr},
            {"genre_ids", genreIds(kSeriesGenres, {seriesGenreIndex(i)})},
            {"id", DemoEnrichment::seriesTmdbId(i)},
            {"origin_country", json::array({"FR"})},
            {"original_language", i % 5 == 4 ? "ar" : "fr"},
            {"original_name", s(c.seriesTitle(i))},
            {"overview", fr ? pick(kSeriesOverviewFr, i) : pick(kSeriesOverviewEn, i)},
            {"popularity", double(tmdbVotes(i + 3)) / 100.0},
            {"poster_path", "/s" + std::to_string(DemoEnrichment::seriesTmdbId(i)) + ".png"},
            {"first_air_date", s(dateOf(DemoCatalogue::seriesYear(i), i))},
            {"name", s(c.seriesTitle(i))},
            {"vote_average", tmdbRating(i + 3)},
            {"vote_count", tmdbVotes(i + 3)}};
}

} // namespace

// The number is a fixed start plus the index; byImdbId() subtracts the same starts to get back, so
// they must be changed together.
QString DemoEnrichment::movieImdbId(int index) { return QStringLiteral("tt%1").arg(9100001 + index); }
QString DemoEnrichment::seriesImdbId(int index) { return QStringLiteral("tt%1").arg(9200001 + index); }
int DemoEnrichment::personCount() { return kActorCount + int(std::size(kDirectors)); }
QString DemoEnrichment::personImdbId(int person) { return QStringLiteral("nm%1").arg(9300001 + person); }

QString DemoEnrichment::personName(int person)
{
    return QString::fromUtf8(person < kActorCount ? kActors[person]
                                                  : kDirectors[(person - kActorCount) % int(std::size(kDirectors))]);
}

// Steps of 7 around 16 actors give four different people in billing order: film 10 has 10, 1, 8
// and 15. With another number of actors the step could meet the same person twice.
QList<int> DemoEnrichment::movieCast(int index)
{
    QList<int> cast;
    for (int k = 0; k < 4; ++k)
        cast << (index + k * 7) % kActorCount;
    return cast;
}

// Starts elsewhere and steps by 5, so a series does not simply repeat the cast of the film with
// its index: series 0 has 1, 6 and 11.
QList<int> DemoEnrichment::seriesCast(int index)
{
    QList<int> cast;
    for (int k = 0; k < 3; ++k)
        cast << (index * 3 + k * 5 + 1) % kActorCount;
    return cast;
}

// Depends on title and billing position, not on the actor. Callers pass i for a film and i + 50
// for a series; a role matches across the tables and the API only while they all do.
QString DemoEnrichment::character(int titleIndex, int position)
{
    return QString::fromUtf8(pick(kCharacters, titleIndex + position * 5));
}

// Returns a person number from 16 up, so a director is never also in a film's cast;
// personDetails() relies on that.
int DemoEnrichment::movieDirector(int index) { return kActorCount + index % int(std::size(kDirectors)); }

std::optional<std::pair<QString, qint64>> DemoEnrichment::picture(const QString& file)
{
    // The letters are those of the paths the summaries and profilePath() build. Films and series
    // come back as one-based catalogue ids, people as the zero-based person number; the
    // subtraction works only while ids rise by one per index.
    static const QRegularExpression re(QStringLiteral("^/([msn])(\\d+)\\.png$"));
    const QRegularExpressionMatch m = re.match(file);
    if (!m.hasMatch())
        return std::nullopt;
    const qint64 id = m.captured(2).toLongLong();
    if (m.captured(1) == QLatin1String("m"))
        return std::pair{QStringLiteral("movie"), DemoCatalogue::movieId(int(id - movieTmdbId(0)))};
    if (m.captured(1) == QLatin1String("s"))
        return std::pair{QStringLiteral("series"), DemoCatalogue::seriesId(int(id - seriesTmdbId(0)))};
    return std::pair{QStringLiteral("person"), id - personTmdbId(0)};
}

// ---- the datasets ----

bool DemoEnrichment::writeFiles(const QString& dir, QString* error) const
{
    // The tables are filled in memory first and the disk is touched only afterwards. error is
    // written to on failure alone and must then point to a string.
    const DemoSize& size = catalogue_.size();
    QByteArray basics, ratings, crew, principals, names, akas;
    writeTsv(basics, {"tconst", "titleType", "primaryTitle", "originalTitle", "isAdult", "startYear", "endYear",
                      "runtimeMinutes", "genres"});
    writeTsv(ratings, {"tconst", "averageRating", "numVotes"});
    writeTsv(crew, {"tconst", "directors", "writers"});
    writeTsv(principals, {"tconst", "ordering", "nconst", "category", "job", "characters"});
    writeTsv(names, {"nconst", "primaryName", "birthYear", "deathYear", "primaryProfession", "knownForTitles"});
    writeTsv(akas, {"titleId", "ordering", "title", "region", "language", "types", "attributes", "isOriginalTitle"});
    // Collects each person's titles while credit() writes the rows, so the names table can only be
    // written after the films and the series.
    QHash<int, QStringList> known;
    // Characters are numbered as the API's answers number them: films from 0, series from 50.
    auto credit = [&](const QString& id, int characterIndex, const QList<int>& cast, int director) {
        // Cast first, in billing order, then the director with the next number; a negative
        // director means none, as for series. The role is stored as a JSON array in the field, for
        // example ["Inspector Vale"].
        int ordering = 1;
        for (int k = 0; k < cast.size(); ++k) {
            const int p = cast[k];
            const json characters = json::array({s(character(characterIndex, k))});
            writeTsv(principals, {id, QString::number(ordering++), personImdbId(p),
                                  p % 2 ? QStringLiteral("actor") : QStringLiteral("actress"), kNull,
                                  QString::fromStdString(characters.dump())});
            known[p] << id;
        }
        if (director >= 0) {
            writeTsv(principals,
                     {id, QString::number(ordering), personImdbId(director), QStringLiteral("director"), kNull, kNull});
            known[director] << id;
        }
    };
    for (int i = 0; i < size.movies; ++i) {
        const QString id = movieImdbId(i);
        QStringList genres;
        for (int g : movieGenres(i))
            genres << QLatin1String(kImdbMovieGenres[g]);
        const QString title = catalogue_.movieTitle(i);
        writeTsv(basics, {id, QStringLiteral("movie"), title, title, QStringLiteral("0"),
                          QString::number(DemoCatalogue::movieYear(i)), kNull, QString::number(movieRuntime(i)),
                          genres.join(QLatin1Char(','))});
        writeTsv(ratings, {id, QString::number(imdbRating(i), 'f', 1), QString::number(imdbVotes(i))});
        writeTsv(crew, {id, personImdbId(movieDirector(i)), kNull});
        credit(id, i, movieCast(i), movieDirector(i));
        // Each film has its original title as row 1; a French one can only be row 2, as no title
        // starts with more than one of the prefixes.
        writeTsv(akas, {id, QStringLiteral("1"), title, kNull, kNull, QStringLiteral("original"), kNull,
                        QStringLiteral("1")});
        for (const auto& [english, french] : kFrenchTitles) {
            // The prefix ends in a blank, so only whole words match, and only it is replaced:
            // "Midnight Garden 14" becomes "Minuit Garden 14". An Arabic title matches none.
            if (title.startsWith(QLatin1String(english))) {
                writeTsv(akas, {id, QStringLiteral("2"),
                                QString(title).replace(0, int(strlen(english)), QString::fromUtf8(french)),
                                QStringLiteral("FR"), QStringLiteral("fr"), QStringLiteral("imdbDisplay"), kNull,
                                QStringLiteral("0")});
            }
        }
    }
    for (int i = 0; i < size.series; ++i) {
        const QString id = seriesImdbId(i);
        const QString title = catalogue_.seriesTitle(i);
        // 0 means still running and is written as the missing value, not as a year.
        const int end = seriesEndYear(i);
        writeTsv(basics, {id, i % 4 == 3 ? QStringLiteral("tvMiniSeries") : QStringLiteral("tvSeries"), title, title,
                          QStringLiteral("0"), QString::number(DemoCatalogue::seriesYear(i)),
                          end ? QString::number(end) : kNull, QString::number(episodeRuntime(i)),
                          QLatin1String(kImdbSeriesGenres[seriesGenreIndex(i)])});
        writeTsv(ratings, {id, QString::number(imdbRating(i + 3), 'f', 1), QString::number(imdbVotes(i + 3))});
        writeTsv(crew, {id, kNull, kNull});
        // i + 50 numbers the roles as seriesDetails() does, and -1 leaves out the director row, in
        // line with the crew row above, which names nobody.
        credit(id, i + 50, seriesCast(i), -1);
    }
    for (int p = 0; p < personCount(); ++p) {
        // The birth year uses the same formula as the birthday in personDetails(). The known
        // titles are the first four credited, films before series because those were written
        // first.
        writeTsv(names, {personImdbId(p), personName(p), QString::number(1950 + (p * 13) % 45), kNull,
                         p < kActorCount ? (p % 2 ? QStringLiteral("actor") : QStringLiteral("actress"))
                                         : QStringLiteral("director,writer"),
                         known.value(p).mid(0, 4).join(QLatin1Char(','))});
    }

    // mkpath() also succeeds when the folder is already there, so a second run simply replaces the
    // files.
    if (!QDir().mkpath(dir)) {
        *error = QStringLiteral("cannot make %1").arg(dir);
        return false;
    }
    const std::pair<const char*, const QByteArray*> files[] = {
        {"title.basics.tsv", &basics},         {"title.ratings.tsv", &ratings}, {"title.crew.tsv", &crew},
        {"title.principals.tsv", &principals}, {"name.basics.tsv", &names},     {"title.akas.tsv", &akas}};
    const QByteArray warnings = warningsLines();
    auto write = [&](const QString& name, const QByteArray& bytes) {
        QFile f(QDir(dir).filePath(name));
        if (f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size())
            return true;
        *error = QStringLiteral("cannot write %1").arg(f.fileName());
        return false;
    };
    for (const auto& [name, bytes] : files) {
        // Stops at the first failure; files written before it stay in place.
        if (!write(QLatin1String(name), *bytes))
            return false;
    }
    return write(QStringLiteral("warnings.jsonl"), warnings);
}

// One JSON object per line, films first. Titles without answers get no line at all.
QByteArray DemoEnrichment::warningsLines() const
{
    QByteArray out;
    auto line = [&](const QString& imdb, int tmdb, const QString& title, int year, int itemId, int index) {
        const json w = warningsOf(index);
        out += dump({{"imdb_id", s(imdb)},
                     {"tmdb_id", tmdb},
                     {"title", s(title)},
                     {"year", year},
                     {"item_id", itemId},
                     {"answered", w.size()},
                     {"warnings", w}});
        out += '\n';
    };
    for (int i = 0; i < catalogue_.size().movies; ++i) {
        if (hasWarnings(i))
            line(movieImdbId(i), movieTmdbId(i), catalogue_.movieTitle(i), DemoCatalogue::movieYear(i), i + 1, i);
    }
    for (int i = 0; i < catalogue_.size().series; ++i) {
        // The series use i + 1 for both the test and the votes, so series 9 is the first one left
        // out, not 10, and series 0 gets the votes of film 1.
        if (hasWarnings(i + 1))
            line(seriesImdbId(i), seriesTmdbId(i), catalogue_.seriesTitle(i), DemoCatalogue::seriesYear(i), 5000 + i,
                 i + 1);
    }
    return out;
}

// ---- the API ----

std::optional<DemoEnrichment::Found> DemoEnrichment::byImdbId(const QString& id) const
{
    // The id must match as a whole. A number too big for an int turns into 0 and falls outside
    // both ranges.
    static const QRegularExpression re(QStringLiteral("^tt(\\d+)$"));
    const QRegularExpressionMatch m = re.match(id);
    if (!m.hasMatch())
        return std::nullopt;
    const int n = m.captured(1).toInt();
    // The upper end follows the catalogue's size: "tt9100006" is the film with index 5, found only
    // when there are at least 6 films.
    if (n >= 9100001 && n < 9100001 + catalogue_.size().movies)
        return Found{false, n - 9100001};
    if (n >= 9200001 && n < 9200001 + catalogue_.size().series)
        return Found{true, n - 9200001};
    return std::nullopt;
}

// Tries the paths one after another and returns nothing when none fits; a film, series or person
// path with a number outside the catalogue gives a 404 answer instead.
std::optional<DemoCatalogue::Answer> DemoEnrichment::answer(const QString& path, const QUrlQuery& query,
                                                            const QString& imageBase) const
{
    const auto q = [&](const char* key) { return query.queryItemValue(QLatin1String(key), QUrl::FullyDecoded); };
    const bool fr = french(query);
    const DemoSize& size = catalogue_.size();

    auto movieResult = [&](int i) { return movieSummary(catalogue_, i, fr); };
    auto seriesResult = [&](int i) { return seriesSummary(catalogue_, i, fr); };
    // All results go out as one page, so no page parameter is read and total_results is simply
    // their number.
    auto page = [](const json& results) {
        return json{{"page", 1}, {"results", results}, {"total_pages", 1}, {"total_results", results.size()}};
    };
    // Exact titles first, then titles that hold the query; a year, when asked, must be the title's.
    auto searchTitles = [&](int count, auto titleOf, auto yearOf, const QString& yearKey, auto result) {
        const QString key = searchKey(q("query"));
        const QString year = q(yearKey.toLatin1().constData());
        json exact = json::array(), partial = json::array();
        // Every title contains the empty text, so without this a query made up of tags alone would
        // return the whole catalogue.
        if (key.isEmpty())
            return page(exact);
        for (int i = 0; i < count; ++i) {
            // Compared as text and before the costlier title clean-up, which is thus spared for
            // titles of other years.
            if (!year.isEmpty() && year != QString::number(yearOf(i)))
                continue;
            // Index order is kept within both groups. In a catalogue of 300 films, "The Last
            // Horizon 2" is the exact match and comes before "The Last Horizon 202", which only
            // contains it.
            const QString title = searchKey(titleOf(i));
            if (title == key)
                exact.push_back(result(i));
            else if (title.contains(key))
                partial.push_back(result(i));
        }
        for (auto& r : partial)
            exact.push_back(std::move(r));
        return page(exact);
    };

    // Anchored at both ends: a longer path such as "/movie/5/credits" fits none of these and ends
    // in nothing.
    static const QRegularExpression movieRe(QStringLiteral("^/movie/(\\d+)$"));
    static const QRegularExpression tvRe(QStringLiteral("^/tv/(\\d+)$"));
    static const QRegularExpression personRe(QStringLiteral("^/person/(\\d+)$"));
    static const QRegularExpression findRe(QStringLiteral("^/find/([^/]+)$"));

    if (path == QLatin1String("/configuration")) {
        // Clients put a picture's address together from base_url, a size and a poster_path or
        // profile_path; both bases are the one passed in.
        return ok({{"change_keys", json::array({"images", "title", "overview"})},
                   {"images",
                    {{"base_url", s(imageBase)},
                     {"secure_base_url", s(imageBase)},
                     {"backdrop_sizes", json::array({"w300", "w780", "w1280", "original"})},
                     {"logo_sizes", json::array({"w45", "w92", "w154", "w185", "w300", "w500", "original"})},
                     {"poster_sizes", json::array({"w92", "w154", "w185", "w342", "w500", "w780", "original"})},
                     {"profile_sizes", json::array({"w45", "w185", "h632", "original"})},
                     {"still_sizes", json::array({"w92", "w185", "w300", "original"})}}}});
    }
    if (path == QLatin1String("/search/movie")) {
        return ok(searchTitles(
            size.movies, [&](int i) { return catalogue_.movieTitle(i); }, DemoCatalogue::movieYear,
            QStringLiteral("year"), movieResult));
    }
    if (path == QLatin1String("/search/tv")) {
        return ok(searchTitles(
            size.series, [&](int i) { return catalogue_.seriesTitle(i); }, DemoCatalogue::seriesYear,
            QStringLiteral("first_air_date_year"), seriesResult));
    }
    if (path == QLatin1String("/search/person")) {
        const QString key = searchKey(q("query"));
        json results = json::array();
        // An empty key would match everybody, so it stops the loop before it starts.
        for (int p = 0; p < personCount() && !key.isEmpty(); ++p) {
            if (!searchKey(personName(p)).contains(key))
                continue;
            json knownFor = json::array();
            // Takes the first three films by index in which the person plays or which they direct;
            // series are not looked at.
            for (int i = 0; i < size.movies && knownFor.size() < 3; ++i) {
                if (movieCast(i).contains(p) || movieDirector(i) == p) {
                    json r = movieResult(i);
                    r["media_type"] = "movie";
                    knownFor.push_back(std::move(r));
                }
            }
            results.push_back({{"adult", false},
                               {"gender", p % 2 ? 2 : 1},
                               {"id", personTmdbId(p)},
                               {"known_for_department", p < kActorCount ? "Acting" : "Directing"},
                               {"name", s(personName(p))},
                               {"original_name", s(personName(p))},
                               {"popularity", 10.0 + p},
                               {"profile_path", profilePath(p)},
                               {"known_for", knownFor}});
        }
        return ok(page(results));
    }
    if (const QRegularExpressionMatch m = findRe.match(path); m.hasMatch()) {
        // Only IMDb ids can be looked up. Another source, like an unknown id below, gets the full
        // set of empty lists with status 200, not a 404.
        if (q("external_source") != QLatin1String("imdb_id"))
            return ok({{"movie_results", json::array()},
                       {"person_results", json::array()},
                       {"tv_results", json::array()},
                       {"tv_episode_results", json::array()},
                       {"tv_season_results", json::array()}});
        json movies = json::array(), tv = json::array();
        if (const std::optional<Found> f = byImdbId(m.captured(1))) {
            json r = f->series ? seriesResult(f->index) : movieResult(f->index);
            r["media_type"] = f->series ? "tv" : "movie";
            (f->series ? tv : movies).push_back(std::move(r));
        }
        return ok({{"movie_results", movies},
                   {"person_results", json::array()},
                   {"tv_results", tv},
                   {"tv_episode_results", json::array()},
                   {"tv_season_results", json::array()}});
    }
    if (const QRegularExpressionMatch m = movieRe.match(path); m.hasMatch()) {
        // Undoes movieTmdbId(). The range check has to be here, as movieDetails() takes the index
        // as it comes.
        const int i = m.captured(1).toInt() - movieTmdbId(0);
        if (i < 0 || i >= size.movies)
            return notFound();
        return DemoCatalogue::Answer{200, "application/json;charset=utf-8", movieDetails(i, query)};
    }
    if (const QRegularExpressionMatch m = tvRe.match(path); m.hasMatch()) {
        const int i = m.captured(1).toInt() - seriesTmdbId(0);
        if (i < 0 || i >= size.series)
            return notFound();
        return DemoCatalogue::Answer{200, "application/json;charset=utf-8", seriesDetails(i, query)};
    }
    if (const QRegularExpressionMatch m = personRe.match(path); m.hasMatch()) {
        // Persons count actors and directors together, so the limit is personCount(), not the
        // catalogue's size.
        const int p = m.captured(1).toInt() - personTmdbId(0);
        if (p < 0 || p >= personCount())
            return notFound();
        return DemoCatalogue::Answer{200, "application/json;charset=utf-8", personDetails(p, query)};
    }
    return std::nullopt;
}

QByteArray DemoEnrichment::movieDetails(int i, const QUrlQuery& query) const
{
    const bool fr = french(query);
    const std::string date = s(dateOf(DemoCatalogue::movieYear(i), i));
    // Starting from the summary keeps a film's details equal to its search result; only genre_ids
    // gives way to genres with their names.
    json out = movieSummary(catalogue_, i, fr);
    out.erase("genre_ids");
    out["genres"] = genresJson(kMovieGenres, movieGenres(i));
    out["imdb_id"] = s(movieImdbId(i));
    out["runtime"] = movieRuntime(i);
    out["status"] = "Released";
    out["tagline"] = "";
    if (appended(query, "credits")) {
        json cast = json::array();
        const QList<int> people = movieCast(i);
        for (int k = 0; k < people.size(); ++k) {
            // k is at once the billing position and the key to the role, the same pair credit()
            // uses in writeFiles().
            json member = castMember(people[k], k, character(i, k), movieTmdbId(i));
            member["cast_id"] = k + 1;
            cast.push_back(std::move(member));
        }
        const int d = movieDirector(i);
        json crew = json::array({{{"adult", false},
                                  {"gender", 0},
                                  {"id", personTmdbId(d)},
                                  {"known_for_department", "Directing"},
                                  {"name", s(personName(d))},
                                  {"original_name", s(personName(d))},
                                  {"popularity", 5.0},
                                  {"profile_path", nullptr},
                                  {"credit_id", "demo" + std::to_string(movieTmdbId(i)) + "d"},
                                  {"department", "Directing"},
                                  {"job", "Director"}}});
        out["credits"] = {{"cast", cast}, {"crew", crew}};
    }
    if (appended(query, "release_dates")) {
        auto region = [&](const char* code, const char* cert) {
            return json{{"iso_3166_1", code},
                        {"release_dates", json::array({{{"certification", cert},
                                                        {"descriptors", json::array()},
                                                        {"iso_639_1", ""},
                                                        {"note", ""},
                                                        {"release_date", date + "T00:00:00.000Z"},
                                                        {"type", 3}}})}};
        };
        out["release_dates"] = {
            {"results", json::array({region("FR", pick(kMovieCertFr, i)), region("US", pick(kMovieCertUs, i))})}};
    }
    if (appended(query, "external_ids")) {
        out["external_ids"] = {{"imdb_id", s(movieImdbId(i))},
                               {"wikidata_id", nullptr},
                               {"facebook_id", nullptr},
                               {"instagram_id", nullptr},
                               {"twitter_id", nullptr}};
    }
    return dump(out);
}

QByteArray DemoEnrichment::seriesDetails(int i, const QUrlQuery& query) const
{
    const bool fr = french(query);
    const int end = seriesEndYear(i);
    const int seasons = DemoCatalogue::seasonsOf(i);
    // The creator is one of the directors, two places further on than the remainder of i: series 0
    // has person 18. Being numbered after the actors, the creator is never in the cast.
    const int creator = kActorCount + (i + 2) % int(std::size(kDirectors));
    json out = seriesSummary(catalogue_, i, fr);
    out.erase("genre_ids");
    out["genres"] = genresJson(kSeriesGenres, {seriesGenreIndex(i)});
    out["created_by"] = json::array({{{"id", personTmdbId(creator)},
                                      {"credit_id", "demo" + std::to_string(seriesTmdbId(i)) + "cb"},
                                      {"name", s(personName(creator))},
                                      {"gender", 0},
                                      {"profile_path", nullptr}}});
    out["episode_run_time"] = json::array({episodeRuntime(i)});
    out["in_production"] = end == 0;
    out["languages"] = json::array({i % 5 == 4 ? "ar" : "fr"});
    // 2024 is used for a running series, whose first year is 2023 at the latest (i % 30 is at most
    // 28 when i % 3 is 1), so the last date never falls before the first.
    out["last_air_date"] = s(dateOf(end ? end : 2024, i + 5));
    // Equals the number of episodes the catalogue lists, because the seasons of a show have the
    // same length.
    out["number_of_episodes"] = seasons * DemoCatalogue::episodesPerSeason(i);
    out["number_of_seasons"] = seasons;
    out["status"] = s(seriesStatus(i));
    out["type"] = i % 4 == 3 ? "Miniseries" : "Scripted";
    if (appended(query, "credits")) {
        json cast = json::array();
        const QList<int> people = seriesCast(i);
        for (int k = 0; k < people.size(); ++k)
            cast.push_back(castMember(people[k], k, character(i + 50, k), seriesTmdbId(i)));
        out["credits"] = {{"cast", cast}, {"crew", json::array()}};
    }
    if (appended(query, "content_ratings")) {
        out["content_ratings"] = {
            {"results",
             json::array(
                 {{{"descriptors", json::array()}, {"iso_3166_1", "FR"}, {"rating", pick(kSeriesCertFr, i)}},
                  {{"descriptors", json::array()}, {"iso_3166_1", "US"}, {"rating", pick(kSeriesCertUs, i)}}})}};
    }
    if (appended(query, "external_ids")) {
        out["external_ids"] = {{"imdb_id", s(seriesImdbId(i))},
                               {"freebase_mid", nullptr},
                               {"tvdb_id", nullptr},
                               {"wikidata_id", nullptr}};
    }
    return dump(out);
}

QByteArray DemoEnrichment::personDetails(int p, const QUrlQuery& query) const
{
    json out = {{"adult", false},
                {"also_known_as", json::array()},
                {"biography", s(personName(p) + QStringLiteral(" works in the demo catalogue's films and series."))},
                {"birthday", s(QStringLiteral("%1-03-02").arg(1950 + (p * 13) % 45))},
                {"deathday", nullptr},
                {"gender", p % 2 ? 2 : 1},
                {"homepage", nullptr},
                {"id", personTmdbId(p)},
                {"imdb_id", s(personImdbId(p))},
                {"known_for_department", p < kActorCount ? "Acting" : "Directing"},
                {"name", s(personName(p))},
                {"place_of_birth", nullptr},
                {"popularity", 10.0 + p},
                {"profile_path", profilePath(p)}};
    if (appended(query, "combined_credits")) {
        json cast = json::array(), crew = json::array();
        const DemoSize& size = catalogue_.size();
        for (int i = 0; i < size.movies; ++i) {
            // The position in the cast, or -1; it doubles as the billing order and picks the role
            // below.
            const qsizetype k = movieCast(i).indexOf(p);
            const bool directed = movieDirector(i) == p;
            if (k < 0 && !directed)
                continue;
            json credit = {{"adult", false},
                           {"id", movieTmdbId(i)},
                           {"media_type", "movie"},
                           {"original_title", s(catalogue_.movieTitle(i))},
                           {"poster_path", "/m" + std::to_string(movieTmdbId(i)) + ".png"},
                           {"release_date", s(dateOf(DemoCatalogue::movieYear(i), i))},
                           {"title", s(catalogue_.movieTitle(i))},
                           {"vote_average", tmdbRating(i)},
                           {"vote_count", tmdbVotes(i)}};
            // No film has the same person as actor and director, so one branch is enough for each
            // film.
            if (k >= 0) {
                credit["character"] = s(character(i, int(k)));
                credit["order"] = k;
                cast.push_back(credit);
            } else {
                credit["department"] = "Directing";
                credit["job"] = "Director";
                crew.push_back(std::move(credit));
            }
        }
        for (int i = 0; i < size.series; ++i) {
            // Only casts are searched, so a director's page shows films but no series.
            const qsizetype k = seriesCast(i).indexOf(p);
            if (k < 0)
                continue;
            // Episode count, role and votes use the same formulas as seriesDetails(), i + 50 and i
            // + 3 included.
            cast.push_back({{"adult", false},
                            {"id", seriesTmdbId(i)},
                            {"media_type", "tv"},
                            {"name", s(catalogue_.seriesTitle(i))},
                            {"original_name", s(catalogue_.seriesTitle(i))},
                            {"first_air_date", s(dateOf(DemoCatalogue::seriesYear(i), i))},
                            {"poster_path", "/s" + std::to_string(seriesTmdbId(i)) + ".png"},
                            {"character", s(character(i + 50, int(k)))},
                            {"episode_count", DemoCatalogue::seasonsOf(i) * DemoCatalogue::episodesPerSeason(i)},
                            {"vote_average", tmdbRating(i + 3)},
                            {"vote_count", tmdbVotes(i + 3)}});
        }
        out["combined_credits"] = {{"cast", cast}, {"crew", crew}};
    }
    return dump(out);
}
