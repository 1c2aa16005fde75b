// The runtime and version documents as the service checks them at start, against what the app's
// own readers then make of the same bytes.
#include "service_harness.h"

#include "service/documents.h"

#include "services/provider/runtime_config.h"
#include "services/update/update_service.h"

#include <QTest>

using namespace enrich;

// Each test hands the same bytes to two readers, the service's start check and the app's own, and
// expects one verdict from both. A rule changed in only one of them shows up here as a row where
// the two disagree.
class TestDocuments : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void runtime_data()
    {
        // The notes column is compared only for rows that are taken; a refused row leaves it
        // empty.
        QTest::addColumn<QByteArray>("doc");
        QTest::addColumn<bool>("taken");
        QTest::addColumn<QStringList>("notes");
        QTest::newRow("rules")
            << QByteArray("{\"version\":2,\"catalog\":{\"name_rules\":[{\"p\":\"^[A-Z]{2} - \",\"r\":\"\"}]}}") << true
            << QStringList{};
        // One bad rule does not refuse the document. Of three rules the first does not compile and
        // the second sets an engine limit, so two notes come back in rule order, and "b" gets
        // none.
        QTest::newRow("a rule the app skips")
            << QByteArray(
                   "{\"version\":2,\"catalog\":{\"name_rules\":[{\"p\":\"(x\"},{\"p\":\"(*LIMIT_MATCH=9)a\"},{\"p\":\"b\"}]}}")
            << true
            << QStringList{
                   "runtime document: the app skips rule \"(x\": missing closing parenthesis",
                   "runtime document: the app skips rule \"(*LIMIT_MATCH=9)a\": engine settings are not allowed"};
        QTest::newRow("no rules") << QByteArray("{\"version\":1}") << true
                                  << QStringList{"runtime document: no name rules (the app then only trims names)"};
        QTest::newRow("catalog not an object")
            << QByteArray("{\"version\":1,\"catalog\":[]}") << false << QStringList{};
        QTest::newRow("version as text") << QByteArray("{\"version\":\"1\"}") << false << QStringList{};
        QTest::newRow("not JSON") << QByteArray("{version: 1}") << false << QStringList{};
        // Byte 0xFF occurs in no UTF-8 sequence, so this document is refused although its JSON
        // structure is sound.
        QTest::newRow("not UTF-8") << QByteArray("{\"version\":1,\"x\":\"\xff\"}") << false << QStringList{};
    }

    // A document refused at start is one the app would refuse; one taken is one the app takes.
    void runtime()
    {
        QFETCH(QByteArray, doc);
        QFETCH(bool, taken);
        QFETCH(QStringList, notes);
        std::vector<std::string> got;
        bool ok = true;
        // Only DocumentError counts as a refusal; another exception type is not caught here and
        // cannot pass for one.
        try {
            checkRuntimeDocument(doc.toStdString(), got);
        } catch (const DocumentError&) {
            ok = false;
        }
        QCOMPARE(ok, taken);
        // The config is reached through the class, not an object, so it is reset before each row
        // as well as after. A failed comparison leaves the function early and skips the reset at
        // the end.
        RuntimeConfig::resetForTests();
        QCOMPARE(RuntimeConfig::applyAnswer(doc).isEmpty(), taken);
        if (taken) {
            QStringList gotNotes;
            for (const std::string& n : got)
                gotNotes << QString::fromStdString(n);
            QCOMPARE(gotNotes, notes);
        }
        RuntimeConfig::resetForTests();
    }

    void version_data()
    {
        QTest::addColumn<QByteArray>("doc");
        QTest::addColumn<bool>("taken");
        QTest::addColumn<bool>("offers"); // the app offers build 12 to an installed 1.4.0 build 11
        // Only the number of notes is checked here, not their wording as in the runtime rows.
        QTest::addColumn<int>("notes");
        QTest::newRow("an offer")
            << QByteArray(
                   "{\"platforms\":{\"linux\":{\"build\":12,\"version\":\"1.4.1\",\"url\":\"https://example.org/q\"}}}")
            << true << true << 0;
        QTest::newRow("only another platform")
            << QByteArray("{\"platforms\":{\"macos\":{\"build\":12,\"url\":\"https://example.org/q\"}}}") << true
            << false << 1;
        // An entry without a url is well formed and therefore taken, but it gives the app nothing
        // to offer, and the check says so with one note.
        QTest::newRow("no url") << QByteArray("{\"platforms\":{\"linux\":{\"build\":12}}}") << true << false << 1;
        QTest::newRow("build as text") << QByteArray(
                                              "{\"platforms\":{\"linux\":{\"build\":\"12\",\"url\":\"https://e/q\"}}}")
                                       << false << false << 0;
        QTest::newRow("entry not an object") << QByteArray("{\"platforms\":{\"linux\":[]}}") << false << false << 0;
        QTest::newRow("not an object") << QByteArray("[]") << false << false << 0;
    }

    void version()
    {
        QFETCH(QByteArray, doc);
        QFETCH(bool, taken);
        QFETCH(bool, offers);
        QFETCH(int, notes);
        std::vector<std::string> got;
        bool ok = true;
        try {
            checkVersionDocument(doc.toStdString(), "linux", got);
        } catch (const DocumentError&) {
            ok = false;
        }
        QCOMPARE(ok, taken);
        // Refused rows are compared too, so a refusal must leave no notes behind.
        QCOMPARE(int(got.size()), notes);
        QCOMPARE(UpdateService::offer(doc, QStringLiteral("1.4.0"), 11).has_value(), offers);
    }
};

QTEST_GUILESS_MAIN(TestDocuments)
#include "tst_documents.moc"
