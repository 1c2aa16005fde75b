// The answer reader for people, xtream_parse, run as a program over the captured answers.
#include "test_home.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// The defaults stand for a run that gave no result: -1 is not an exit code the tests expect from
// the tool.
struct Run {
    int exitCode = -1;
    QString lastLine;
};

// Runs the tool to its end and keeps the last non-empty line of its standard output, where the
// counts or the error stand. SkipEmptyParts drops the empty piece after the final newline, which
// would otherwise be taken as the last line.
Run runTool(const QStringList& args)
{
    QProcess p;
    p.start(QStringLiteral(QUENDAL_BIN_DIR "/xtream_parse"), args);
    // Covers a tool that cannot be started as well as one still running after 60 seconds; both
    // come back as exit code -1.
    if (!p.waitForFinished(60000))
        return {};
    const QStringList lines = QString::fromUtf8(p.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // A crashed process has no exit code worth reading, so it too counts as -1.
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, lines.isEmpty() ? QString() : lines.last()};
}

QString dataFile(const QString& name) { return testDataDir() + QStringLiteral("/xtream/") + name; }

} // namespace

class TestXtreamParse : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // `expected` is the whole last line, or its beginning when it ends in "…".
    void answers_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("expected");
        // The action doubles as the row's name, so rows that repeat an action are written out
        // below with a name of their own.
        auto row = [](const char* action, const char* file, int code, const char* expected) {
            QTest::newRow(action) << QString::fromLatin1(action) << QString::fromLatin1(file) << code
                                  << QString::fromUtf8(expected);
        };
        row("get_live_categories", "tellytv-go.xtream-codes_iris_get_live_categories.json", 0, "items=86 skipped=0");
        row("get_vod_categories", "tellytv-go.xtream-codes_tnt_get_vod_categories.json", 0, "items=16 skipped=0");
        row("get_series_categories", "tellytv-go.xtream-codes_hellraiser_get_series_categories.json", 0,
            "items=52 skipped=0");
        row("get_live_streams", "tellytv-go.xtream-codes_iris_get_live_streams.json", 0, "items=8623 skipped=0");
        row("get_vod_streams", "tellytv-go.xtream-codes_tnt_get_vod_streams.json", 0, "items=1669 skipped=0");
        row("get_series", "tellytv-go.xtream-codes_tnt_get_series.json", 0, "items=106 skipped=0");
        row("get_series_info", "couchplay_series_info_anonymised.json", 0, "items=6 skipped=0 seasons=2 episodes=6");
        row("get_vod_info", "handmade_get_vod_info.json", 0, "items=1 skipped=0");
        row("auth", "panelr-for-iptvboss_login.json", 0, "items=1 skipped=0 auth=1");
        QTest::newRow("panel forms") << QStringLiteral("get_series")
                                     << QStringLiteral("handmade_get_series_panel_forms.json") << 0
                                     << QStringLiteral("items=5 skipped=1");
        // No items is still a valid answer, so the exit code is 0; the rows after it are answers
        // that cannot be used, and they end with 1.
        QTest::newRow("empty list") << QStringLiteral("get_vod_streams")
                                    << QStringLiteral("tellytv-go.xtream-codes_eternal_get_vod_streams.json") << 0
                                    << QStringLiteral("items=0 skipped=0");
        QTest::newRow("wrong type: an account for a list")
            << QStringLiteral("get_live_streams") << QStringLiteral("tellytv-go.xtream-codes_iris_auth.json") << 1
            << QStringLiteral("error=Provider sent object where a list was expected");
        QTest::newRow("wrong type: a list for an account")
            << QStringLiteral("auth") << QStringLiteral("tellytv-go.xtream-codes_tnt_get_vod_categories.json") << 1
            << QStringLiteral("error=Provider sent array where an object was expected");
        // The cut: prefix is taken off in answers(), which then feeds the tool the first part of
        // the named file.
        QTest::newRow("truncated list") << QStringLiteral("get_live_streams")
                                        << QStringLiteral("cut:tellytv-go.xtream-codes_iris_get_live_streams.json") << 1
                                        << QStringLiteral("error=Provider sent invalid JSON: …");
        QTest::newRow("truncated episodes")
            << QStringLiteral("get_series_info") << QStringLiteral("cut:couchplay_series_info_anonymised.json") << 1
            << QStringLiteral("error=Provider sent invalid JSON: …");
    }
    void answers()
    {
        QFETCH(QString, action);
        QFETCH(QString, file);
        QFETCH(int, exitCode);
        QFETCH(QString, expected);
        QTemporaryDir dir;
        QString path = dataFile(file);
        if (file.startsWith(QLatin1String("cut:"))) {
            // The first two thirds of a real answer, as a dropped connection leaves it.
            QFile whole(dataFile(file.mid(4)));
            QVERIFY(whole.open(QIODevice::ReadOnly));
            const QByteArray bytes = whole.readAll();
            path = dir.filePath(QStringLiteral("cut.json"));
            QFile cut(path);
            QVERIFY(cut.open(QIODevice::WriteOnly));
            // By the integer division 1000 bytes give 666. The file closes at the end of this
            // block, before the tool opens it.
            cut.write(bytes.left(bytes.size() * 2 / 3));
        }
        const Run run = runTool({QStringLiteral("--action"), action, path});
        QCOMPARE(run.exitCode, exitCode);
        // 0x2026 is the … at the end of a row's text. It is chopped off and the rest compared as a
        // beginning, since the parser's own words follow.
        if (expected.endsWith(QChar(0x2026)))
            QVERIFY2(run.lastLine.startsWith(expected.chopped(1)), qPrintable(run.lastLine));
        else
            QCOMPARE(run.lastLine, expected);
    }

    void refusesUnknownActions()
    {
        // Exit code 2 is for a wrong command line, an unknown action or none at all; 1 is for an
        // answer that could not be read, as with the absent file below.
        QCOMPARE(
            runTool({QStringLiteral("--action"), QStringLiteral("get_everything"), dataFile(QStringLiteral("x.json"))})
                .exitCode,
            2);
        QCOMPARE(runTool({dataFile(QStringLiteral("panelr-for-iptvboss_login.json"))}).exitCode, 2);
        const Run missing =
            runTool({QStringLiteral("--action"), QStringLiteral("auth"), dataFile(QStringLiteral("absent.json"))});
        QCOMPARE(missing.exitCode, 1);
        QVERIFY2(missing.lastLine.startsWith(QLatin1String("error=")), qPrintable(missing.lastLine));
    }
};

QTEST_GUILESS_MAIN(TestXtreamParse)
#include "tst_xtream_parse.moc"
