#include "qml_harness.h"

#include <QFile>
#include <QMetaProperty>
#include <QtTest>

class TestScreenUrlTable : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // What QML opens through the singleton names a file of the module: a wrong path would leave
    // a tab or a screen blank with no error a user sees.
    void everyPathIsAModuleFile()
    {
        QmlHarness h;
        QQuickItem* root = h.load("import QtQuick\nimport Quendal\nItem { property QtObject table: ScreenUrls }");
        QVERIFY(root);
        const QObject* table = root->property("table").value<QObject*>();
        QVERIFY(table);
        const QMetaObject* meta = table->metaObject();
        QVERIFY(meta->propertyCount() > meta->propertyOffset());
        for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i) {
            const QUrl url = meta->property(i).read(table).toUrl();
            QVERIFY2(url.scheme() == QLatin1String("qrc") && QFile::exists(QLatin1Char(':') + url.path()),
                     meta->property(i).name());
        }
    }
};

QTEST_MAIN(TestScreenUrlTable)
#include "tst_screen_url_table.moc"
