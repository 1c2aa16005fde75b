// Which service each caller of the enrichment service reaches, by what names one: the build's
// default, the "metadata_worker_url" environment variable that stands for it, the preference of
// that name and the build-time override of the metadata client.
#include "base/preferences.h"
#include "services/enrichment/content_warning_service.h"
#include "services/enrichment/enrichment_endpoint.h"
#include "services/enrichment/imdb_service.h"
#include "services/provider/runtime_config.h"
#include "services/update/update_service.h"

#include "fake_enrichment_server.h"
#include "test_home.h"

#include "base/pref_keys.h"

#include <QtTest>

#include <map>

namespace {

// Shared by the test that sets the variable and the cleanup that removes it, so the two cannot
// drift apart.
const char* const kEnv = "metadata_worker_url";

} // namespace

// Starts four fake services with identical answers, one for each way of naming an address. A row
// switches some of these names on, runs the four callers once, and then asks each fake what it
// received. Since the answers do not differ, the request counts alone show which address won.
class TestEnrichmentEndpoint : public QObject {
    Q_OBJECT

    std::unique_ptr<TestHome> home_;
    // Owns the fakes under the names that the rows expect as results. Use only names added by
    // init(): operator[] would insert a null pointer for another one, and the test would then
    // dereference it.
    std::map<QString, std::unique_ptr<FakeEnrichmentServer>> services_;

    // Clears what the clients hold in the process. An answer or address left from an earlier row
    // could spare a request or send it elsewhere, and the counts would then be wrong.
    void reset()
    {
        ImdbService::resetForTests();
        ContentWarningService::resetForTests();
        RuntimeConfig::resetForTests();
        enrichment_endpoint::resetForTests();
    }

    // The one service that was asked for `path`: "-" when none was, "several" when more were.
    QString askedFor(const QString& path) const
    {
        QString asked = QStringLiteral("-");
        for (const auto& [name, service] : services_) {
            // The map is walked in name order. If "built" and "env" were both asked, the result
            // goes from "-" to "built" to "several", and a third hit leaves it at "several".
            if (service->count(path) > 0)
                asked = asked == QLatin1String("-") ? name : QStringLiteral("several");
        }
        return asked;
    }

private Q_SLOTS:
    void init()
    {
        home_ = std::make_unique<TestHome>();
        reset();
        // Each fake can answer all four callers, so a wrong choice of address shows up as the
        // wrong name and not as a failed lookup.
        for (const char* name : {"built", "env", "pref", "override"}) {
            auto service = std::make_unique<FakeEnrichmentServer>();
            service->addTitle(R"({"media_type":"movie","tmdb_id":949,"imdb_id":"tt0113277","title":"Heat"})");
            service->addWarnings(QStringLiteral("tt0113277"),
                                 R"({"title":"Heat","item_id":3,"answered":1,"warnings":[]})");
            service->setRuntime(R"({"version":1,"catalog":{"name_rules":[{"p":"^FR: ","r":""}]}})");
            // The high build number is there so that the update check has something to offer; the
            // test needs a result to match the request.
            service->setVersion(R"({"platforms":{"linux":{"build":999999,"url":"https:\/\/dl.test\/q"}}})");
            services_[QLatin1String(name)] = std::move(service);
        }
    }
    void cleanup()
    {
        // The environment belongs to the whole process, so a value left here would reach the next
        // row.
        qunsetenv(kEnv);
        services_.clear();
        reset();
        home_.reset();
    }

    // Each column names what is set ("" for nothing; the environment variable may also be only
    // blanks) and, last, the service each caller reached ("-": no request at all).
    void eachCallerInItsOrder_data()
    {
        QTest::addColumn<bool>("built");
        QTest::addColumn<QString>("env");
        QTest::addColumn<bool>("pref");
        QTest::addColumn<bool>("override");
        QTest::addColumn<QString>("metadata");
        QTest::addColumn<QString>("warnings");
        QTest::addColumn<QString>("runtime");
        QTest::addColumn<QString>("version");
        QTest::newRow("nothing named: nothing sent") << false << "" << false << false << "-"
                                                     << "-"
                                                     << "-"
                                                     << "-";
        QTest::newRow("the variable beats nothing") << false << "env" << false << false << "env"
                                                    << "env"
                                                    << "env"
                                                    << "env";
        // Both addresses exist, but the variable takes the default's place for all four callers,
        // so "built" gets no request.
        QTest::newRow("the variable stands for the build's default") << true << "env" << false << false << "env"
                                                                     << "env"
                                                                     << "env"
                                                                     << "env";
        // Two blanks count as no address, and the default is used as if the variable were unset.
        QTest::newRow("a blank variable is none") << true << "  " << false << false << "built"
                                                  << "built"
                                                  << "built"
                                                  << "built";
        // The update check does not follow the preference. It stays with the variable while the
        // other three move, and in the next row, with neither variable nor default, it sends
        // nothing.
        QTest::newRow("the preference beats the variable, not for the update check")
            << false << "env" << true << false << "pref"
            << "pref"
            << "pref"
            << "env";
        QTest::newRow("the preference alone leaves the update check silent") << false << "" << true << false << "pref"
                                                                             << "pref"
                                                                             << "pref"
                                                                             << "-";
        // With everything set, the metadata search takes the override, warnings and runtime rules
        // take the preference, and the update check takes the variable. The default is reached by
        // none.
        QTest::newRow("the override moves the metadata only") << true << "env" << true << true << "override"
                                                              << "pref"
                                                              << "pref"
                                                              << "env";
    }
    void eachCallerInItsOrder()
    {
        QFETCH(bool, built);
        QFETCH(QString, env);
        QFETCH(bool, pref);
        QFETCH(bool, override);
        // The empty string is set explicitly when the row wants no default, so the result does not
        // depend on the address this build may carry.
        if (built)
            enrichment_endpoint::setBuiltInDefaultForTests(services_["built"]->baseUrl());
        else
            enrichment_endpoint::setBuiltInDefaultForTests(QString());
        // The word "env" in a row is only a marker, replaced by the address of that fake, which is
        // not known until it runs. Other non-empty text, such as the blanks, is passed on as it
        // is.
        if (env == QLatin1String("env"))
            qputenv(kEnv, (services_["env"]->baseUrl() + QStringLiteral("/")).toUtf8()); // one "/" dropped
        else if (!env.isEmpty())
            qputenv(kEnv, env.toUtf8());
        if (pref)
            QVERIFY(Preferences::setString(pref::kEnrichmentUrl, services_["pref"]->baseUrl()));
        if (override)
            enrichment_endpoint::setBuildOverrideForTests(services_["override"]->baseUrl());

        // All four callers run to their end before anything is counted, so a request to an
        // unexpected service is seen too.
        const auto meta =
            QCoro::waitFor(ImdbService::search(QStringLiteral("Heat"), QStringLiteral("movie"), QString()));
        const auto warnings = QCoro::waitFor(
            ContentWarningService::getWarnings(QStringLiteral("tt0113277"), QStringLiteral("Heat"), 949));
        const bool rules = QCoro::waitFor(RuntimeConfig::load());
        const auto offer = QCoro::waitFor(UpdateService::check());

        QTEST(askedFor(QStringLiteral("/v1/enrich")), "metadata");
        QTEST(askedFor(QStringLiteral("/v1/warnings")), "warnings");
        QTEST(askedFor(QStringLiteral("/v1/runtime")), "runtime");
        QTEST(askedFor(QStringLiteral("/v1/version")), "version");
        // Each request that went out was answered and read.
        QCOMPARE(bool(meta), askedFor(QStringLiteral("/v1/enrich")) != QLatin1String("-"));
        // Ties each result to its request in both directions. With the preference alone, for
        // example, warnings must be present because "pref" was asked, while the offer must be
        // empty because no service was.
        QCOMPARE(bool(warnings), askedFor(QStringLiteral("/v1/warnings")) != QLatin1String("-"));
        QCOMPARE(rules, askedFor(QStringLiteral("/v1/runtime")) != QLatin1String("-"));
        QCOMPARE(bool(offer), askedFor(QStringLiteral("/v1/version")) != QLatin1String("-"));
    }
};

// The callers wait on an event loop, which this main function provides through a core application
// without a GUI.
QTEST_GUILESS_MAIN(TestEnrichmentEndpoint)
#include "tst_enrichment_endpoint.moc"
