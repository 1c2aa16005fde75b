// The lint that holds every provider text to BidiText.logical (scripts/text-order), run on QML
// files of its own and on the app's.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// The default of -1 marks a run that never finished. Tests expect 0 or 1, so it cannot pass as a
// result.
struct Run {
    int exitCode = -1;
    QString out;
};

Run lint(const QStringList& paths)
{
    QProcess p;
    // Folds error output into the standard output, so a message from the script or from bash also
    // ends up in out.
    p.setProcessChannelMode(QProcess::MergedChannels);
    // QUENDAL_SOURCE_DIR has to be a string literal, because it is joined to the script's path at
    // compile time.
    p.start(QStringLiteral("bash"), QStringList{QStringLiteral(QUENDAL_SOURCE_DIR "/scripts/text-order")} + paths);
    // Waits up to two minutes. It also returns false when bash cannot be started, and the caller
    // then gets the default Run.
    if (!p.waitForFinished(120000))
        return {};
    return {p.exitCode(), QString::fromUtf8(p.readAll())};
}

} // namespace

class TestTextOrderLint : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Each row: a QML file and the lines the lint must name (none: it passes).
    void flagsUnwrappedProviderText_data()
    {
        QTest::addColumn<QString>("qml");
        QTest::addColumn<QList<int>>("flagged");
        const QString head = QStringLiteral("import QtQuick\nItem {\n");
        QTest::newRow("a model's name") << head + "    Text { text: model.name }\n}\n" << QList<int>{3};
        QTest::newRow("wrapped") << head + "    Text { text: BidiText.logical(model.name) }\n}\n" << QList<int>{};
        QTest::newRow("in a choice")
            << head + "    Text {\n        text: bar.home ? bar.home.playlistName : \"\"\n    }\n}\n"
            << QList<int>{4};
        QTest::newRow("wrapped in a choice")
            << head + "    Text {\n        text: bar.home ? BidiText.logical(bar.home.playlistName) : \"\"\n    }\n}\n"
            << QList<int>{};
        QTest::newRow("joined to a fixed text") << head + "    Text { text: \"Now: \" + row.nowTitle }\n}\n"
                                                << QList<int>{3};
        // Wrapping one operand does not cover the other, so the line is still flagged for
        // b.categoryName.
        QTest::newRow("one of two wrapped")
            << head + "    Text { text: BidiText.logical(a.title) + \" · \" + b.categoryName }\n}\n"
            << QList<int>{3};
        QTest::newRow("carried to the next line")
            << head +
                   "    Text {\n        text: session.live ? \"Live\" :\n              session.displayTitle\n    }\n}\n"
            << QList<int>{5};
        QTest::newRow("one line of several bindings")
            << head + "    Text { color: \"red\"; text: modelData.name; font.pixelSize: 12 }\n}\n"
            << QList<int>{3};
        QTest::newRow("a tool tip") << head + "    Item { ToolTip.text: card.title }\n}\n" << QList<int>{3};
        QTest::newRow("a list made into a text")
            << head + "    Text { text: detail.genres.slice(0, 3).join(\" / \") }\n}\n"
            << QList<int>{3};
        QTest::newRow("a placeholder's value")
            << head + "    Text { text: AppStrings.tr(\"detail.director\", { name: d.director }) }\n}\n"
            << QList<int>{3};
        QTest::newRow("a placeholder's value wrapped")
            << head +
                   "    Text { text: AppStrings.tr(\"detail.director\", { name: BidiText.logical(d.director) }) }\n}\n"
            << QList<int>{};
        // modelData says nothing about its origin by itself. It is flagged here because the
        // Repeater's model is a provider list, while the same delegate over an array of literals
        // passes in the next row.
        QTest::newRow("delegates of a provider list")
            << head + "    Repeater {\n        model: sheet.titles\n        Text { text: modelData }\n    }\n}\n"
            << QList<int>{5};
        QTest::newRow("delegates of a fixed list")
            << head +
                   "    Repeater {\n        model: [\"Audio\", \"Subtitles\"]\n        Text { text: modelData }\n    }\n}\n"
            << QList<int>{};
        // Lookalikes that must pass: the word inside a literal, a title that is only tested, a
        // lookup key, a property other than text, a line marked "fixed text:", and a commented-out
        // binding.
        QTest::newRow("fixed texts and tests")
            << head + "    Text { text: \"Channel name\" }\n"
                      "    Text { text: row.title.length > 0 ? \"Has a title\" : \"\" }\n"
                      "    Text { text: glyphs[name] }\n"
                      "    Text { visible: model.name !== \"\" }\n"
                      "    Text { text: row.name // fixed text: the checks' own names\n    }\n"
                      "    property string title: \"Settings\"\n"
                      "    // text: model.name in a comment\n}\n"
            << QList<int>{};
    }
    void flagsUnwrappedProviderText()
    {
        QFETCH(QString, qml);
        QFETCH(QList<int>, flagged);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("Screen.qml"));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(qml.toUtf8());
        // The lint is a separate process and reads from disk, so the text must be flushed before
        // it runs.
        f.close();
        const Run run = lint({dir.path()});
        QCOMPARE(run.exitCode, flagged.isEmpty() ? 0 : 1);
        QList<int> lines;
        // Findings begin with the path and a colon, and the field after it is the line number:
        // "Screen.qml:3: ..." yields 3. Other output is skipped. The temporary path must hold no
        // colon itself, or the wrong field would be read.
        for (const QString& line : run.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            if (line.startsWith(path + QLatin1Char(':')))
                lines << line.section(QLatin1Char(':'), 1, 1).toInt();
        // Compares whole lists, so a line reported twice or out of order fails as well.
        QCOMPARE(lines, flagged);
    }

    // The app's own screens and widgets pass, so a new text without the wrapper fails here too.
    void appPasses()
    {
        const Run run = lint({QStringLiteral(QUENDAL_SOURCE_DIR "/app")});
        // The lint's output is the failure message, so it shows which lines to wrap.
        QVERIFY2(run.exitCode == 0, qPrintable(run.out));
    }
};

// Only files and a child process are used, so a core application is enough and no display is
// needed.
QTEST_GUILESS_MAIN(TestTextOrderLint)
#include "tst_text_order_lint.moc"
