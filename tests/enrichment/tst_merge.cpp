// One title per answer: the service with TMDB (the fake) and the offline database (imported from
// the small IMDb-format files) as its sources, asked over HTTP as the app asks.
#include "fake_tmdb.h"
#include "off_thread.h"
#include "service_harness.h"

#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

using Json = nlohmann::ordered_json;

class TestMerge : public QObject {
    Q_OBJECT

    FakeTmdb tmdb_;
    QTemporaryDir dir_;
    enrich_test::ServiceProcess service_;

    enrich_test::Reply ask(const QString& target)
    {
        return offThread([&] { return enrich_test::get(service_.port(), target.toStdString()); });
    }

private Q_SLOTS:
    void initTestCase()
    {
        enrich_test::writeFile(dir_.filePath(QStringLiteral("tmdb.token")), "merge-token\n");
        QCOMPARE(::chmod(QFile::encodeName(dir_.filePath(QStringLiteral("tmdb.token"))).constData(), 0600), 0);
        const Json config = {{"listen", "127.0.0.1:0"},
                             {"tmdb", {{"base_url", tmdb_.baseUrl().toStdString()}, {"token_file", "tmdb.token"}}}};
        enrich_test::writeFile(dir_.filePath(QStringLiteral("service.json")), QByteArray::fromStdString(config.dump()));
        QString out;
        QCOMPARE(enrich_test::run({"import", enrich_test::imdbData(), "--config", dir_.path()}, &out), 0);
        QVERIFY2(service_.start(dir_.path()), qPrintable(service_.errors()));
    }

    void merges_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QByteArray>("expected"); // fields the answer has; null: a field it must not have

        QTest::newRow("TMDB alone") << "type=movie&title=Night%20Harbour&year=2004"
                                    << QByteArray(R"({"imdb_id":"tt0100101","tmdb_id":1001,"rating":7.4})");
        QTest::newRow("TMDB alone, without an IMDb id")
            << "type=movie&title=Harbour%20Lights&year=2023"
            << QByteArray(R"({"tmdb_id":1007,"imdb_id":null,"release_date":"2023-03-10"})");
        QTest::newRow("the offline source alone")
            << "type=tv&title=Open%20Window" << QByteArray(R"({"imdb_id":"tt0000112","tmdb_id":null,"overview":null})");
        QTest::newRow("both agree: TMDB's texts, IMDb's figures")
            << "type=tv&title=Northern%20Line&year=2019"
            << QByteArray(
                   R"({"imdb_id":"tt0000106","tmdb_id":2004,"overview":"One line, one winter.","rating":9.3,"vote_count":850000})");
        QTest::newRow("both disagree: TMDB's id, IMDb asked again by it")
            << "type=movie&title=Crash%20Course&year=2004"
            << QByteArray(
                   R"({"imdb_id":"tt0000107","tmdb_id":1009,"rating":4.2,"vote_count":50,"runtime_minutes":88})");
        QTest::newRow("a part without an IMDb id joins the same title")
            << "type=movie&title=Winter%20Garden&year=2001"
            << QByteArray(
                   R"({"imdb_id":"tt0000105","tmdb_id":1008,"overview":"A winter in a glasshouse.","rating":8.3})");
        QTest::newRow("asked by TMDB id, the offline part joins by its names")
            << "type=movie&tmdb_id=1008&title=Le%20Jardin%20d%27Hiver"
            << QByteArray(R"({"imdb_id":"tt0000105","tmdb_id":1008,"rating":8.3})");
        QTest::newRow("a part without an IMDb id of another year is left out")
            << "type=movie&title=Harbour%20Lights"
            << QByteArray(
                   R"({"imdb_id":"tt0000101","release_date":"1999","tmdb_id":null,"overview":null,"poster_url":null,"genres":["Action","Sci-Fi"]})");
        QTest::newRow("a loose TMDB hit does not outrank an exact offline match")
            << "type=tv&title=Glass%20Orchard&year=2008"
            << QByteArray(R"({"imdb_id":"tt0000103","tmdb_id":null,"overview":null,"end_date":"2013"})");
        QTest::newRow("an asked IMDb id nobody holds falls back to the title")
            << "type=movie&imdb_id=tt0999999&title=Harbour%20Lights&year=1999"
            << QByteArray(R"({"imdb_id":"tt0000101","release_date":"1999"})");
        QTest::newRow("an asked IMDb id held: another title by that title stays out")
            << "type=movie&imdb_id=tt0000105&title=Harbour%20Lights"
            << QByteArray(R"({"imdb_id":"tt0000105","title":"Winter Garden","tmdb_id":null,"overview":null})");
        QTest::newRow("tmdb_id 0 is none")
            << "type=tv&title=Open%20Window&tmdb_id=0" << QByteArray(R"({"imdb_id":"tt0000112"})");
    }

    void merges()
    {
        QFETCH(QString, query);
        QFETCH(QByteArray, expected);
        const enrich_test::Reply r = ask(QStringLiteral("/v1/enrich?") + query + QStringLiteral("&language=en-US"));
        QCOMPARE(r.status, 200);
        const Json body = Json::parse(r.body);
        const QString fault = enrich_test::subsetFault(Json::parse(expected.toStdString()), body);
        QVERIFY2(fault.isEmpty(), qPrintable(fault + QStringLiteral(" in ") + QString::fromStdString(r.body)));
    }

    void unknownIdWithoutTitleIsAMiss()
    {
        QCOMPARE(ask(QStringLiteral("/v1/enrich?type=movie&imdb_id=tt0999999&language=en-US")).status, 404);
    }

    void personFromTmdbCarriesItsImdbId()
    {
        const enrich_test::Reply r = ask(QStringLiteral("/v1/person?name=Mara%20Quist&language=en-US"));
        QCOMPARE(r.status, 200);
        QCOMPARE(Json::parse(r.body).value("imdb_id", ""), "nm0000503");
    }
};

QTEST_GUILESS_MAIN(TestMerge)
#include "tst_merge.moc"
