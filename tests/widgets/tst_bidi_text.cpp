// Mixed-script provider names laid out as Qt lays them out: the parts appear in the order they
// were written, whatever the script of each.
#include "qml_harness.h"
#include "widgets/bidi_text.h"

#include <QFont>
#include <QGuiApplication>
#include <QTextLayout>
#include <QtTest>

namespace {

// Where each part starts on the line, measured by the text layout (no pixels read).
QList<qreal> starts(const QString& text, const QStringList& parts)
{
    QTextLayout layout(text, QFont(QStringLiteral("DejaVu Sans"), 20));
    layout.beginLayout();
    QTextLine line = layout.createLine();
    line.setLineWidth(2000);
    layout.endLayout();
    QList<qreal> out;
    qsizetype from = 0;
    for (const QString& part : parts) {
        const qsizetype at = text.indexOf(part, from);
        if (at < 0)
            return {};
        from = at + part.size();
        // A part's left edge: the smaller of its two ends, for either direction.
        out << std::min(line.cursorToX(int(at)), line.cursorToX(int(from)));
    }
    return out;
}

} // namespace

class TestBidiText : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Each row: a name, its parts in written order, and whether they read left to right on
    // screen (a left-to-right name) or right to left (a right-to-left one).
    void partsKeepTheirOrder_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("parts");
        QTest::addColumn<bool>("leftToRight");
        QTest::newRow("tag, Arabic, numbers, quality")
            << QString::fromUtf8("[AR] رياضة 3 4K") << QStringList{"[AR]", "رياضة", "3", "4K"} << true;
        QTest::newRow("Hebrew then a number")
            << QString::fromUtf8("IL: חדשות 12 HD") << QStringList{"IL:", "חדשות", "12", "HD"} << true;
        QTest::newRow("decimal after Arabic")
            << QString::fromUtf8("FM عربي 98.5") << QStringList{"FM", "عربي", "98.5"} << true;
        QTest::newRow("Arabic first: right to left")
            << QString::fromUtf8("رياضة 3 HD") << QStringList{"رياضة", "3", "HD"} << false;
        QTest::newRow("Latin only") << "Sports 3 4K" << QStringList{"Sports", "3", "4K"} << true;
    }
    void partsKeepTheirOrder()
    {
        QFETCH(QString, name);
        QFETCH(QStringList, parts);
        QFETCH(bool, leftToRight);
        const QString shown = bidi_text::logical(name);
        QCOMPARE(QString(shown).remove(QChar(0x200E)), name); // nothing but marks is added
        const QList<qreal> x = starts(shown, parts);
        QCOMPARE(x.size(), parts.size());
        for (int i = 1; i < x.size(); ++i) {
            if (leftToRight)
                QVERIFY2(x[i - 1] < x[i], qPrintable(parts[i - 1] + " before " + parts[i]));
            else
                QVERIFY2(x[i - 1] > x[i], qPrintable(parts[i - 1] + " before " + parts[i]));
        }
    }

    // Texts with nothing to mend come back as they were.
    void unchanged_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("empty") << "";
        QTest::newRow("Latin with digits") << "Channel 4 HD";
        QTest::newRow("Arabic first") << QString::fromUtf8("قناة 3 [AR]");
        QTest::newRow("Arabic-Indic digits") << QString::fromUtf8("[AR] قناة ٣");
    }
    void unchanged()
    {
        QFETCH(QString, name);
        QCOMPARE(bidi_text::logical(name), name);
    }

    // What bindings hand the wrapper: a field a model lacks shows no text (not "undefined"), as
    // it did bound to the text directly, and a number shows as its digits.
    void fromBindings()
    {
        QmlHarness qml;
        QQuickItem* item = qml.load("import QtQuick\nimport Quendal\nItem {\n"
                                    "    property var row: ({ title: \"[AR] رياضة 3\" })\n"
                                    "    property string missing: BidiText.logical(row.name)\n"
                                    "    property string empty: BidiText.logical(null)\n"
                                    "    property string number: BidiText.logical(12)\n"
                                    "    property string title: BidiText.logical(row.title)\n}",
                                    QSize(100, 100));
        QVERIFY(item);
        QCOMPARE(item->property("missing").toString(), QString());
        QCOMPARE(item->property("empty").toString(), QString());
        QCOMPARE(item->property("number").toString(), QStringLiteral("12"));
        QCOMPARE(item->property("title").toString(), bidi_text::logical(QString::fromUtf8("[AR] رياضة 3")));
    }
};

QTEST_MAIN(TestBidiText)
#include "tst_bidi_text.moc"
