/*
 * Checks the catalogue's queries on three levels: the SQL text and arguments that are built, the
 * rows the service returns from a real database, and the in-memory index set against the statement
 * it stands in for. The database tests store fixture records through the sync calls, wait for the
 * tasks, then compare ids, names or counts. Where a test uses the index directly, it does so in a
 * job on the database worker and refreshes the copy before searching it. A new Home is made before
 * each test function and data row, so a test syncs all the rows it relies on.
 */
#include "db_fixture.h"
#include "services/db/db_search_index.h"
#include "services/db/db_service.h"
#include "services/db/search_fold.h"

#include <QRandomGenerator>
#include <QtTest>

using namespace db_fixture;

namespace {

// Expected SQL fragments are compared character by character, so a change in spacing or nesting in
// the builder must be repeated here. ESCAPE names the backslash as the sign that makes % and _ in
// an argument literal.
const QString kLike = QStringLiteral("REPLACE(search_fold(clean_name), '-', ' ') LIKE ? ESCAPE '\\'");
// Series look-ups compare lower-cased names only.
const QString kSeriesLike = QStringLiteral("REPLACE(LOWER(clean_name), '-', ' ') LIKE ? ESCAPE '\\'");
// The five nested REPLACE calls drop blanks, hyphens, dots, colons and apostrophes, so L'Étranger
// becomes letranger and Spider-Man 2 becomes spiderman2. In SQL, '''' is a string holding one
// apostrophe.
const QString kCompact =
    QStringLiteral("REPLACE(REPLACE(REPLACE(REPLACE(REPLACE(search_fold(clean_name),' ',''),'-',''),"
                   "'.',''),':',''),'''','') LIKE ? ESCAPE '\\'");

QStringList ids(const QList<DbRow>& rows, const char* key = "stream_id")
{
    QStringList out;
    for (const DbRow& r : rows)
        out << r.value(QLatin1String(key)).toString();
    return out;
}

template <class T>
QStringList namesOf(const QList<T>& list)
{
    QStringList out;
    for (const T& r : list)
        out << r.name;
    return out;
}

} // namespace

class TestDbQueries : public QObject {
    Q_OBJECT
    std::unique_ptr<Home> home_;

private Q_SLOTS:
    void init() { home_ = std::make_unique<Home>(); }
    void cleanup() { home_.reset(); }

    // Without a category the WHERE part is empty, which leaves the two blanks before ORDER BY in
    // the expected text. With one, its id is the first argument, ahead of the limit and the
    // offset.
    void pageStatement_data()
    {
        QTest::addColumn<bool>("ascending");
        QTest::addColumn<QString>("category");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QVariantList>("args");
        // Ratings are text in the records, so the cast is needed for numeric order: as text, "10"
        // would sort below "9.5".
        QTest::newRow("all, rating, desc")
            << false << "__all__"
            << "rating"
            << "SELECT * FROM movies  ORDER BY CAST(rating AS REAL) DESC LIMIT ? OFFSET ?"
            << QVariantList{qint64(300), qint64(300)};
        QTest::newRow("category, date, asc")
            << true << "12"
            << "date"
            << "SELECT * FROM movies WHERE category_id = ? ORDER BY stream_id ASC LIMIT ? OFFSET ?"
            << QVariantList{QStringLiteral("12"), qint64(300), qint64(300)};
        QTest::newRow("any other key sorts by name")
            << true << "__all__"
            << "title"
            << "SELECT * FROM movies  ORDER BY clean_name COLLATE NOCASE ASC LIMIT ? OFFSET ?"
            << QVariantList{qint64(300), qint64(300)};
        // A column name cannot be bound as a parameter, so the key only picks one of the fixed
        // ORDER BY texts; this one matches none and falls back to the name, just as title does.
        QTest::newRow("a key never reaches the statement")
            << true << "__all__"
            << "rating; DROP TABLE movies"
            << "SELECT * FROM movies  ORDER BY clean_name COLLATE NOCASE ASC LIMIT ? OFFSET ?"
            << QVariantList{qint64(300), qint64(300)};
    }
    void pageStatement()
    {
        QFETCH(bool, ascending);
        QFETCH(QString, category);
        QFETCH(QString, key);
        const db_sql::Clause c = db_sql::moviesPage(ascending, category, 300, key);
        QTEST(c.sql, "sql");
        QTEST(c.args, "args");
    }

    // A name matches when it contains all the words, or when its compact form contains the compact
    // query. The second branch finds names that are spaced or hyphenated differently: spiderman2
    // is found in both Spider-Man 2 and Spiderman 2.
    void tokenClause_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<bool>("stripPunctuation");
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QStringList>("args");
        QTest::newRow("The Office") << "The Office" << false << "(" + kLike + " AND " + kLike + ") OR " + kCompact
                                    << QStringList{"%the%", "%office%", "%theoffice%"};
        QTest::newRow("spider-man 2") << "spider-man 2" << false
                                      << "(" + kLike + " AND " + kLike + " AND " + kLike + ") OR " + kCompact
                                      << QStringList{"%spider%", "%man%", "%2%", "%spiderman2%"};
        // With no words left the pattern is %%, which matches any name that is not NULL, and there
        // is no compact branch.
        QTest::newRow("empty") << "" << false << kLike << QStringList{"%%"};
        // The compact query drops signs such as these. Here that leaves nothing, so the OR branch
        // is left out; a pattern of %% there would match every name.
        QTest::newRow("!!! kept by the cleaner") << "!!!" << false << "(" + kLike + ")" << QStringList{"%!!!%"};
        QTest::newRow("!!! removed by the cleaner") << "!!!" << true << kLike << QStringList{"%%"};
        // The backslashes keep % and _ from acting as wildcards in the word; the compact form,
        // 100off, has already lost both signs.
        QTest::newRow("wildcards are literal")
            << "100%_off" << false << "(" + kLike + ") OR " + kCompact << QStringList{"%100\\%\\_off%", "%100off%"};
        // The arguments are folded before they are bound, and search_fold() in the SQL folds the
        // names the same way; with only one side folded, É and e would not meet.
        QTest::newRow("folded: no case, no accents")
            << "ÉCOLE Œuvre" << false << "(" + kLike + " AND " + kLike + ") OR " + kCompact
            << QStringList{"%ecole%", "%oeuvre%", "%ecoleoeuvre%"};
    }
    void tokenClause()
    {
        QFETCH(QString, query);
        QFETCH(bool, stripPunctuation);
        // The cleaner must be in place before tokenClause() is called, since it is applied to the
        // query while the clause is built.
        if (stripPunctuation)
            catalog_text::setCleanerSource([] {
                return [](const QString& n) { return QString(n).remove(QRegularExpression(QStringLiteral("[!?.]"))); };
            });
        const db_sql::Clause c = DbService::tokenClause(query);
        QTEST(c.sql, "sql");
        QStringList args;
        for (const QVariant& a : c.args)
            args << a.toString();
        QTEST(args, "args");
    }

    // The key both sides of the token search compare: Latin letters lose case and accents,
    // other scripts only their case; bytes that are not UTF-8 pass as they are.
    void fold_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("folded");
        QTest::newRow("French") << "Chaîne 77 HD · Série · L'Étranger · Cinéma · Ça"
                                << "chaine 77 hd · serie · l'etranger · cinema · ca";
        QTest::newRow("ligatures and sharp s") << "Œuvre Æon Straße ẞ"
                                               << "oeuvre aeon strasse ss";
        // These letters have no decomposition in Unicode, so removing combining marks does not
        // reach them and they need a mapping of their own; þ becomes two letters, th.
        QTest::newRow("letters without a mark") << "Łódź Ørsted Þór Đorđe ıi"
                                                << "lodz orsted thor dorde ii";
        // The ở carries two marks, a horn and a hook, and both must go. Lower-casing İ can yield i
        // followed by a combining dot, which must go as well.
        QTest::newRow("Vietnamese and Turkish") << "Phở Việt İstanbul"
                                                << "pho viet istanbul";
        QTest::newRow("marks written apart") << QStringLiteral(u"Cafe\u0301 E\u0300") << "cafe e";
        QTest::newRow("signs stay") << "1×2 ÷ ©"
                                    << "1×2 ÷ ©";
        QTest::newRow("Arabic keeps its marks") << "مُسَلسَل"
                                                << "مُسَلسَل";
        QTest::newRow("other scripts lower case only") << "ДОМ Ελλάδα"
                                                       << "дом ελλάδα";
        // The accent is the same one that is dropped after e in Cafe above: whether a mark goes
        // depends on the letter before it.
        QTest::newRow("a mark after another script stays") << QStringLiteral(u"д\u0301") << QStringLiteral(u"д\u0301");
    }
    void fold()
    {
        QFETCH(QString, text);
        QTEST(search_fold::fold(text), "folded");
    }
    void foldKeepsBytesThatAreNotUtf8()
    {
        std::string bytes;
        // The length of 7 is in bytes. C3 must be followed by a continuation byte and 28 is not
        // one; E9 opens a three-byte sequence but z follows. Both pass unchanged, while A and the
        // valid pair C3 89 are still folded, to a and e.
        search_fold::foldUtf8("A\xC3\x28\xE9z\xC3\x89", 7, bytes); // two broken sequences, then É
        QCOMPARE(bytes, std::string("a\xC3\x28\xE9z"
                                    "e"));
    }

    void findSeriesStatements()
    {
        // Blanks at the ends go, case is lowered and the hyphen becomes a blank, in line with the
        // REPLACE and LOWER applied to the column; otherwise the equality below could not match.
        const QString key = db_sql::seriesKey(QStringLiteral("  The Walking-Dead "), catalog_text::currentCleaner());
        QCOMPARE(key, QStringLiteral("the walking dead"));
        // ORDER BY rowid with LIMIT 1 makes the answer definite when several series match: the one
        // with the lowest rowid.
        QCOMPARE(db_sql::seriesExact(key).sql,
                 QStringLiteral(
                     "SELECT * FROM series WHERE REPLACE(LOWER(clean_name), '-', ' ') = ? ORDER BY rowid LIMIT 1"));
        QCOMPARE(db_sql::seriesContaining(key).sql,
                 "SELECT * FROM series WHERE " + kSeriesLike + " ORDER BY rowid LIMIT 1");
        QCOMPARE(db_sql::seriesContaining(key).args, QVariantList{QStringLiteral("%the walking dead%")});
        // Only words longer than three letters count, so "the" is dropped and two patterns remain.
        // With fewer than two such words there is no statement to run, hence the optional result.
        const auto words = db_sql::seriesAllWords(key);
        QVERIFY(words);
        QCOMPARE(words->sql,
                 "SELECT * FROM series WHERE " + kSeriesLike + " AND " + kSeriesLike + " ORDER BY rowid LIMIT 1");
        QCOMPARE(words->args, (QVariantList{QStringLiteral("%walking%"), QStringLiteral("%dead%")}));
        QVERIFY(!db_sql::seriesAllWords(QStringLiteral("breaking bad"))); // one word longer than 3
    }

    void findSeriesId()
    {
        // Series 4 and 6 both contain dead and walking, but neither contains the text "dead
        // walking", so that look-up gets as far as the word search and returns the lower id, 4.
        waitTask(DbService::syncSeries({series(9, "Dark Matter"), series(4, "The Walking Dead: World Beyond"),
                                        series(2, "Dark"), series(6, "Walking with Dead Ones"),
                                        series(8, "Spider-Man Unlimited")}));
        auto find = [](const char* n) { return waitTask(DbService::findSeriesId(QString::fromUtf8(n))); };
        QCOMPARE(find("DARK"), std::optional<qint64>(2));                 // exact, before the substring
        QCOMPARE(find("matter"), std::optional<qint64>(9));               // substring
        QCOMPARE(find("spider man"), std::optional<qint64>(8));           // hyphens count as blanks
        QCOMPARE(find("dead walking"), std::optional<qint64>(4));         // every long word, lowest id
        QCOMPARE(find("breaking bad"), std::nullopt);
        QCOMPARE(find("%"), std::nullopt);                                // no wildcard from the user
    }

    void seriesLookups()
    {
        // The series is stored without a cover: an existing row answers with an empty string, an
        // unknown id with no value, so callers can tell the two apart.
        waitTask(DbService::syncSeries({series(3, "Bare")}));
        QCOMPARE(waitTask(DbService::getSeriesCover(3)), std::optional<QString>(QString()));
        QCOMPARE(waitTask(DbService::getSeriesName(3)), std::optional<QString>(QStringLiteral("Bare")));
        QCOMPARE(waitTask(DbService::getSeriesCover(99)), std::nullopt);
    }

    void listsAndMappers()
    {
        // Ids, names and ratings are chosen so that sorting by id gives A, C, b, by name without
        // case A, b, C, and by rating, best first, b before A.
        QList<VodStream> films{movie(30, "b film", "7"), movie(10, "A film", "7"), movie(20, "C film", "8")};
        films[0].rating = QStringLiteral("9.5");
        films[1].tmdbId = QStringLiteral("77");
        films[1].multiAudio = true;
        waitTask(DbService::syncMovies(films));
        waitTask(DbService::syncLive({channel(5, "|FR| TF1"), channel(2, "BBC")}));

        const QList<VodStream> all = waitTask(DbService::getAllMovies());
        QCOMPARE(namesOf(all), (QStringList{"A film", "C film", "b film"})); // by stream id
        QCOMPARE(all[0].tmdbId, std::optional<QString>(QStringLiteral("77")));
        QCOMPARE(all[1].tmdbId, std::optional<QString>(QString()));       // stored as ""
        QVERIFY(!all[0].multiAudio);                                       // flags are not stored
        QCOMPARE(namesOf(waitTask(DbService::getFeaturedMovies())), (QStringList{"b film", "C film", "A film"}));
        QCOMPARE(namesOf(waitTask(DbService::getMoviesPage(true, "__all__", 0, "date"))),
                 (QStringList{"A film", "C film", "b film"}));
        QCOMPARE(namesOf(waitTask(DbService::getMoviesPage(true, "__all__", 0, "title"))),
                 (QStringList{"A film", "b film", "C film"}));
        QCOMPARE(namesOf(waitTask(DbService::getMoviesPage(false, "7", 0, "rating"))),
                 (QStringList{"b film", "A film"}));
        QCOMPARE(waitTask(DbService::getMoviesPage(true, "__all__", 300, "name")).size(), 0);
        QCOMPARE(waitTask(DbService::getMoviesCount("7")), 2);
        QCOMPARE(waitTask(DbService::movieSearch("FILM", 2)).size(), 2);
        QCOMPARE(waitTask(DbService::movieSearch("%")).size(), 0);

        const QList<LiveStream> live = waitTask(DbService::getAllLive());
        QCOMPARE(live.size(), 2);
        QCOMPARE(live[1].rawName, QStringLiteral("|FR| TF1"));
        QCOMPARE(live[1].name, QString());
        QCOMPARE(live[1].displayName(), QStringLiteral("|FR| TF1"));

        // A column of another type than the mapper expects is an error, not a silent value.
        DbRow bad{{"stream_id", qint64(1)}, {"name", qint64(5)}};
        QVERIFY_THROWS_EXCEPTION(DbError, DbService::liveFromMap(bad));
        DbRow nulls{{"stream_id", QVariant()}, {"container_ext", QVariant()}, {"tmdb_id", QVariant()}};
        // NULL columns take defaults: id 0 and extension mp4, while tmdbId stays without a value.
        // That differs from a film read back with an empty tmdb text, which has a value that is
        // empty.
        const VodStream v = DbService::vodFromMap(nulls);
        QCOMPARE(v.streamId, 0);
        QCOMPARE(v.containerExtension, QStringLiteral("mp4"));
        QCOMPARE(v.tmdbId, std::nullopt);
    }

    void languageFilterShortensAPage()
    {
        QList<VodStream> films = movies(300);
        // The last index is 39 * 7 = 273, inside the 300 films, and no index repeats, so exactly
        // 40 names get the prefix.
        for (int i = 0; i < 40; ++i)
            films[i * 7].name = QStringLiteral("FR - Film ") + QString::number(i);
        waitTask(DbService::syncMovies(films));
        // The filter is set after the sync, so all 300 rows are in the table and it acts on
        // reading.
        catalog_text::setKeepSource(
            [] { return [](const QString& n) { return !n.startsWith(QLatin1String("FR - ")); }; });
        // A page takes up to 300 rows and then drops the 40 filtered ones, leaving 260. The count
        // still says 300, so a short page does not mean the last one.
        QCOMPARE(waitTask(DbService::getMoviesPage(true, "__all__", 0, "date")).size(), 260);
        QCOMPARE(waitTask(DbService::getMoviesCount("__all__")), 300);
        QCOMPARE(waitTask(DbService::searchMovies("film")).size(), 40); // token search is not filtered
        QCOMPARE(waitTask(DbService::getCategories("vod")).size(), 0);
    }

    void tokenSearch()
    {
        waitTask(
            DbService::syncMovies({movie(1, "Spider-Man 2"), movie(2, "Spiderman 2 Extended"), movie(3, "The Office"),
                                   movie(4, "Office Space"), movie(5, "École"), movie(6, "Up")}));
        // Film 2 matches as well, since spider, man and 2 are looked for as substrings and
        // Spiderman contains the first two.
        QCOMPARE(ids(waitTask(DbService::searchMovies("spider-man 2"))), (QStringList{"1", "2"}));
        QCOMPARE(ids(waitTask(DbService::searchMovies("the office"))), (QStringList{"3"}));
        QCOMPARE(ids(waitTask(DbService::searchMovies("OFFICE"))), (QStringList{"3", "4"}));
        QCOMPARE(ids(waitTask(DbService::searchMovies("écOLE"))), (QStringList{"5"}));
        // Shorter names come first: up has 2 characters, école 5, the office 10. Spider-Man 2 and
        // Office Space both have 12, and there the lower id goes first.
        QCOMPARE(ids(waitTask(DbService::searchMovies(""))), (QStringList{"6", "5", "3", "1", "4", "2"}));
        QCOMPARE(waitTask(DbService::searchMovies("")).first().value("clean_name").toString(), QStringLiteral("up"));
    }

    // A remote's A-Z keyboard finds accented names, and a query typed with accents still does.
    void accentsFold_data()
    {
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("found");
        // Among the numbers 1 to 300 only 77, 177 and 277 contain 77, and the shortest name leads.
        QTest::newRow("chaine 77") << "live"
                                   << "chaine 77" << QStringList{"77", "177", "277"};
        QTest::newRow("typed with accents") << "live"
                                            << "CHAÎNE 77" << QStringList{"77", "177", "277"};
        // The query is one word and no name contains it as such, so only the compact branch can
        // match. Channel 177 compacts to chaine177hd, which does not contain chaine77.
        QTest::newRow("compacted") << "live"
                                   << "chaine77" << QStringList{"77"};
        QTest::newRow("serie") << "movies"
                               << "serie" << QStringList{"1001"};
        QTest::newRow("cinema") << "movies"
                                << "cinema" << QStringList{"1002"};
        QTest::newRow("etranger") << "movies"
                                  << "etranger" << QStringList{"1003"};
        QTest::newRow("oe and ss") << "movies"
                                   << "oeuvre strasse" << QStringList{"1004"};
        QTest::newRow("Arabic as written") << "movies"
                                           << "مُسَلسَل" << QStringList{"1005"};
        QTest::newRow("Arabic marks are not dropped") << "movies"
                                                      << "مسلسل" << QStringList{};
    }
    void accentsFold()
    {
        QFETCH(QString, table);
        QFETCH(QString, query);
        QList<LiveStream> channels;
        for (int i = 1; i <= 300; ++i)
            channels << channel(i, QStringLiteral("Chaîne %1 HD").arg(i));
        waitTask(DbService::syncLive(channels));
        waitTask(DbService::syncMovies({movie(1001, "Série Noire"), movie(1002, "Cinéma Paradiso"),
                                        movie(1003, "L'Étranger"), movie(1004, "Œuvre de la Straße"),
                                        movie(1005, "مُسَلسَل"), movie(1006, "Serge")}));
        const QList<DbRow> rows =
            waitTask(table == QLatin1String("live") ? DbService::searchLive(query) : DbService::searchMovies(query));
        QTEST(ids(rows).mid(0, 3), "found");
    }

    // The in-memory copy answers exactly what the statement answers: the one a sync builds from
    // the rows it wrote, the one read back from the table, and after two syncs of one table that
    // overlapped, whose rows neither alone wrote; also when it scans the table in slices on
    // several threads and merges them (small slices put the answer's rows in many of them; a
    // small limit ends the answer in an early one).
    void indexMatchesTheStatement_data()
    {
        QTest::addColumn<QString>("copy");
        QTest::addColumn<qulonglong>("sliceRows");
        QTest::addColumn<QStringList>("hidden");
        QTest::addColumn<int>("limit");
        const qulonglong whole = qulonglong(1) << 30;
        QTest::newRow("built by the sync") << "sync" << whole << QStringList{"1", "3"} << 100;
        QTest::newRow("read back") << "read" << whole << QStringList{"1", "3"} << 100;
        QTest::newRow("overlapping syncs") << "overlap" << whole << QStringList{"1", "3"} << 100;
        QTest::newRow("over old rows") << "resync" << whole << QStringList{"1", "3"} << 100;
        QTest::newRow("slices of 7 rows") << "sync" << qulonglong(7) << QStringList{"2", "4"} << 100;
        QTest::newRow("slices of 64 rows, limit 3") << "sync" << qulonglong(64) << QStringList{} << 3;
        QTest::newRow("slices of 1 row, limit 1") << "read" << qulonglong(1) << QStringList{"1"} << 1;
    }

    void indexMatchesTheStatement()
    {
        QFETCH(QString, copy);
        QFETCH(qulonglong, sliceRows);
        QFETCH(QStringList, hidden);
        QFETCH(int, limit);
        syncRandomFilms(copy);
        const QStringList queries{"", "a", "man", "spider man", "spiderman", "the office", "wars", "l'a", "ab", "école",
                                  "50%", "_", "under_score", "dead walking", "zzz", "  ", "!!!", "-",
                                  // rare ones, answered in full: across words, inside multibyte letters
                                  "walkingdead", "n 2", "xx", "dú", "ú 5", "ndú5", "ñandú 50%", "rs:l", "qq",
                                  // folded on both sides: the byte pairs of "ai", "ss", "oe" exist only so
                                  "chaine", "CHAÎNE serie", "letranger", "l'etranger", "oeuvre", "strasse", "straße",
                                  "ss", "ca", "é", "nandu", "مُسَلسَل", "مسلسل", "ελλαδα", "Ελλάδα", "late", "old", "?",
                                  "surrogate"};
        for (const QString& q : queries) {
            for (const QStringList& without : {QStringList{}, hidden}) {
                // Both answers are taken in one worker job on one connection, so that they see the
                // same table.
                const auto [viaIndex, viaSql] = waitTask(
                    DbWorker::run<std::pair<QStringList, QStringList>>([q, sliceRows, without, limit](DbContext& c) {
                        const db_sql::TokenTerms terms = db_sql::tokenTerms(q, catalog_text::currentCleaner());
                        // The refresh brings the copy in step with the table first, so that both
                        // sides answer from the same rows.
                        c.index.refresh(c.db, QStringLiteral("movies"));
                        c.index.setSliceRows(sliceRows);
                        QStringList a;
                        const auto found = c.index.search(QStringLiteral("movies"), terms, limit, without);
                        for (qint64 id : found.value())
                            a << QString::number(id);
                        const db_sql::Clause clause = db_sql::tokenSearch(QStringLiteral("movies"), terms, without);
                        SQLite::Statement st(c.db, clause.sql.toStdString());
                        db_sql::bind(st, clause.args);
                        // The index stops at the limit itself, whereas the statement is built
                        // without one and its rows are cut afterwards. The two agree only if their
                        // order is the same too.
                        return std::pair{a, ids(db_sql::readRows(st)).mid(0, limit)};
                    }));
                QCOMPARE(viaIndex, viaSql);
            }
        }
    }

    // Forms of a query answered in one scan: each up to the first that finds a row is the
    // answer of its own search; those after it are left off.
    void oneScanAnswersEachForm_data()
    {
        QTest::addColumn<qulonglong>("sliceRows");
        QTest::addColumn<QStringList>("forms");
        QTest::addColumn<int>("answered");
        // The number is how many forms are answered. walkingdead is found, so dead after it is
        // left off, giving 2; when none is found, as with the q forms, all three are answered and
        // empty. The empty form matches every film, so "a" is not reached.
        const QList<std::pair<QStringList, int>> cases{{{"zzz", "walkingdead", "dead"}, 2},
                                                       {{"spiderman", "spider", "spi"}, 1},
                                                       {{"qqqqq", "qqqq", "qqq"}, 3},
                                                       {{"zz x", "zz ", "x"}, 3},
                                                       {{"", "a"}, 1}};
        for (qulonglong rows : {qulonglong(1) << 30, qulonglong(5), qulonglong(200)})
            for (const auto& [forms, answered] : cases)
                QTest::addRow("%s, slices of %llu rows", qPrintable(forms.join(QLatin1Char('/'))), rows)
                    << rows << forms << answered;
    }

    void oneScanAnswersEachForm()
    {
        QFETCH(qulonglong, sliceRows);
        QFETCH(QStringList, forms);
        QFETCH(int, answered);
        syncRandomFilms();
        const auto [each, alone] =
            waitTask(DbWorker::run<std::pair<QList<QStringList>, QList<QStringList>>>([forms, sliceRows](DbContext& c) {
                std::vector<db_sql::TokenTerms> terms;
                for (const QString& f : forms)
                    terms.push_back(db_sql::tokenTerms(f, catalog_text::currentCleaner()));
                c.index.refresh(c.db, QStringLiteral("movies"));
                c.index.setSliceRows(sliceRows);
                auto toText = [](const std::vector<qint64>& ids) {
                    QStringList out;
                    for (qint64 id : ids)
                        out << QString::number(id);
                    return out;
                };
                QList<QStringList> a, b;
                const auto answers = c.index.searchEach(QStringLiteral("movies"), terms, 100);
                for (const std::vector<qint64>& ids : answers.value())
                    a << toText(ids);
                for (const db_sql::TokenTerms& t : terms)
                    b << toText(c.index.search(QStringLiteral("movies"), t, 100).value());
                return std::pair{a, b};
            }));
        QCOMPARE(each.size(), answered);
        QCOMPARE(each, alone.mid(0, answered));
        // Every answered form but the last must be empty, or the scan should have ended sooner.
        // The last is not checked, since it is empty too when no form matches.
        for (int i = 0; i + 1 < answered; ++i)
            QVERIFY(each[i].isEmpty());
    }

    // The texts tried in turn over the three tables, in one job, give what separate searches give.
    void firstTextFound_data()
    {
        QTest::addColumn<qulonglong>("sliceRows");
        QTest::addColumn<QStringList>("texts");
        QTest::addColumn<QStringList>("tables");
        QTest::addColumn<int>("text");
        const QStringList all{"live", "movies", "series"};
        // Slices of one row: every table's rows spread over slices taken in turn with the others'.
        for (qulonglong rows : {qulonglong(1) << 30, qulonglong(1)}) {
            const QByteArray in = rows == 1 ? ", slices of 1 row" : "";
            QTest::newRow("the whole text" + in) << rows << QStringList{"star", "sta"} << all << 0;
            // No name contains stargx; starg occurs only in the series Stargate, so the answer is
            // text 1. The next row leaves the series out, and the search goes on to star, text 2.
            QTest::newRow("found in a later table" + in) << rows << QStringList{"stargx", "starg", "star"} << all << 1;
            QTest::newRow("tables asked for only" + in)
                << rows << QStringList{"stargx", "starg", "star"} << QStringList{"live", "movies"} << 2;
            QTest::newRow("none" + in) << rows << QStringList{"qqqqq", "qqqq", "qqq"} << all << -1;
        }
    }

    void firstTextFound()
    {
        QFETCH(qulonglong, sliceRows);
        QFETCH(QStringList, texts);
        QFETCH(QStringList, tables);
        QFETCH(int, text);
        waitTask(DbService::syncMovies({movie(1, "Star"), movie(2, "Star Wars"), movie(3, "A Star Is Born")}));
        waitTask(DbService::syncLive({channel(100, "Star Channel"), channel(101, "News 24")}));
        waitTask(DbService::syncSeries({series(200, "Star Trek"), series(201, "Stargate")}));
        waitTask(DbWorker::run<void>([sliceRows](DbContext& c) { c.index.setSliceRows(sliceRows); }));
        const DbService::FirstFound found = waitTask(DbService::tokenSearchFirst(texts, tables));
        QCOMPARE(found.text, text);
        if (text < 0) {
            QVERIFY(found.rows.isEmpty());
            return;
        }
        // There is one list per table asked for, in the order asked, even where a table has no
        // match: for starg the lists of live and movies are empty.
        QCOMPARE(found.rows.size(), tables.size());
        for (qsizetype j = 0; j < tables.size(); ++j) {
            const QString& t = texts[text];
            // The text that won is searched again table by table, so a table's rows must be the
            // same as its own search gives.
            const QList<DbRow> alone = waitTask(tables[j] == QLatin1String("live")     ? DbService::searchLive(t)
                                                : tables[j] == QLatin1String("movies") ? DbService::searchMovies(t)
                                                                                       : DbService::searchSeries(t));
            const char* key = tables[j] == QLatin1String("series") ? "series_id" : "stream_id";
            QCOMPARE(ids(found.rows[j], key), ids(alone, key));
        }
    }

private:
    // 3,000 films named from a few words (folded letters, marks, joined by blanks or hyphens),
    // in five categories.
    // "sync" stores them once; "read" also makes the next open read the table back; "resync"
    // stores them over older rows; "overlap" stores them while a second sync of the table runs.
    static void syncRandomFilms(const QString& copy = QStringLiteral("sync"))
    {
        const QStringList words{"the",         "Man",   "spider-man", "dark",   "Star",   "wars:",      "l'amour",
                                "a.b",         "École", "x",          "2",      "office", "Ñandú",      "50%",
                                "under_score", "dead",  "walking",    "Chaîne", "Série",  "L'Étranger", "Œuvre",
                                "Straße",      "مُسَلسَل", "Ελλάδα",     "ÇA"};
        // The fixed seed gives the same numbers on each run, so a failure can be repeated.
        QRandomGenerator rng(7);
        QList<VodStream> films;
        for (int i = 1; i <= 3000; ++i) {
            QStringList n;
            const int len = 1 + int(rng.bounded(4));
            for (int w = 0; w < len; ++w)
                n << words[int(rng.bounded(words.size()))];
            // Ids run 3, 6, 9 up to 9000. So 9 and 4500 added below replace films made here, while
            // 2 and 7 are new. About one name in three is joined by hyphens.
            films << movie(i * 3, n.join(rng.bounded(3) ? QStringLiteral(" ") : QStringLiteral("-")),
                           QString::number(rng.bounded(5)));
        }
        // Ids out of order, and ones given twice across chunks: the later record is the row.
        films << movie(4500, QStringLiteral("Dark Star Late")) << movie(9, QStringLiteral("x"))
              << movie(2, QStringLiteral("the office")) << movie(4500, QStringLiteral("Office Late"));
        // A lone surrogate has no UTF-8 form, so the stored text differs from the one given; an
        // index built from the synced records must hold the stored form to answer as the table
        // does.
        films << movie(7, QString(QChar(0xD800)) + QStringLiteral(" lone surrogate man")); // stored with "?"
        // Film 2 is given again in films and film 1 is not, so the table meets both a replaced old
        // row and one that the new sync does not name.
        if (copy == QLatin1String("resync"))
            waitTask(
                DbService::syncMovies({movie(1, QStringLiteral("Old Man")), movie(2, QStringLiteral("Old Star"))}));
        if (copy == QLatin1String("overlap")) {
            // Both tasks are created before either is waited for, which lets them overlap. Film 6
            // is in both syncs, film 1 only in the second.
            auto first = DbService::syncMovies(films);
            auto second =
                DbService::syncMovies({movie(1, QStringLiteral("Dark Man")), movie(6, QStringLiteral("Late Star"))});
            waitTask(std::move(first));
            waitTask(std::move(second));
        } else {
            waitTask(DbService::syncMovies(films));
        }
        if (copy == QLatin1String("read")) // the next open reads the table back
            waitTask(DbWorker::closeConnection());
    }
};

QTEST_GUILESS_MAIN(TestDbQueries)
#include "tst_queries.moc"
