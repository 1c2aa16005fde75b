// The shell refuses, with a message for people, any library beside it that is not the app library.
#include "app_loader.h"

#include <QFile>
#include <QLibraryInfo>
#include <QTemporaryDir>
#include <QTest>

#include <dlfcn.h>
#include <pulse/context.h>

namespace {

// Where the dynamic linker found the library that holds `symbol`: a real shared object that is
// not a Qt plugin.
QString libraryOf(const void* symbol)
{
    Dl_info info{};
    return dladdr(symbol, &info) && info.dli_fname ? QString::fromLocal8Bit(info.dli_fname) : QString();
}

} // namespace

class TstAppLoader : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void missingLibrary()
    {
        QTemporaryDir dir;
        const auto loaded = app_loader::load({dir.path()});
        QVERIFY(!loaded.app);
        QVERIFY2(loaded.error.contains(QStringLiteral("missing")), qPrintable(loaded.error));
        QVERIFY2(loaded.error.contains(dir.filePath(QStringLiteral("libquendal_app.so"))), qPrintable(loaded.error));
    }

    void notOurs_data()
    {
        QTest::addColumn<QString>("source"); // copied in as libquendal_app.so; empty: garbage bytes
        QTest::addColumn<QString>("says");

        QTest::newRow("another Qt plugin")
            << QLibraryInfo::path(QLibraryInfo::PluginsPath) + QStringLiteral("/platforms/libqoffscreen.so")
            << "is not a Quendal app library";
        QTest::newRow("a shared library that is no plugin")
            << libraryOf(reinterpret_cast<const void*>(&pa_context_new)) << "is not a Qt plugin";
        QTest::newRow("not a library at all") << QString() << "is not a Qt plugin";
    }

    void notOurs()
    {
        QFETCH(QString, source);
        QFETCH(QString, says);

        QTemporaryDir dir;
        const QString target = dir.filePath(QStringLiteral("libquendal_app.so"));
        if (source.isEmpty()) {
            QFile f(target);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("\x7f"
                    "ELF but not really, just some bytes\n");
        } else {
            QVERIFY2(QFile::exists(source), qPrintable(source));
            QVERIFY(QFile::copy(source, target));
        }

        const auto loaded = app_loader::load({dir.path()});
        QVERIFY(!loaded.app);
        QVERIFY2(loaded.error.contains(says), qPrintable(loaded.error));
        QVERIFY2(loaded.error.contains(target), qPrintable(loaded.error));
    }

    // An installed program finds its library in the library folder; in a build tree the one
    // beside it wins, and a wrong library there is reported rather than passed over.
    void searchOrder_data()
    {
        QTest::addColumn<bool>("beside");
        QTest::addColumn<bool>("installed");
        QTest::addColumn<QString>("named"); // the path the answer names, relative to the root

        QTest::newRow("installed only") << false << true << "lib/quendal/libquendal_app.so";
        QTest::newRow("beside only") << true << false << "bin/libquendal_app.so";
        QTest::newRow("both: beside first") << true << true << "bin/libquendal_app.so";
    }

    void searchOrder()
    {
        QFETCH(bool, beside);
        QFETCH(bool, installed);
        QFETCH(QString, named);

        QTemporaryDir root;
        QDir(root.path()).mkpath(QStringLiteral("bin"));
        QDir(root.path()).mkpath(QStringLiteral("lib/quendal"));
        // Not a plugin, so the loader stops at the file it chose and names it.
        const auto put = [&](const QString& rel) {
            QFile f(root.filePath(rel));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("not a library");
        };
        if (beside)
            put(QStringLiteral("bin/libquendal_app.so"));
        if (installed)
            put(QStringLiteral("lib/quendal/libquendal_app.so"));

        const QString bin = root.filePath(QStringLiteral("bin"));
        const auto loaded = app_loader::load({bin, bin + QStringLiteral("/../lib/quendal")});
        QVERIFY(!loaded.app);
        QVERIFY2(loaded.error.contains(QStringLiteral("is not a Qt plugin")), qPrintable(loaded.error));
        QVERIFY2(loaded.error.contains(root.filePath(named)), qPrintable(loaded.error));
    }

    void missingEverywhereNamesEachPlace()
    {
        QTemporaryDir root;
        const QString bin = root.filePath(QStringLiteral("bin"));
        const auto loaded = app_loader::load({bin, bin + QStringLiteral("/../lib/quendal")});
        QVERIFY(!loaded.app);
        QVERIFY2(loaded.error.contains(root.filePath(QStringLiteral("bin/libquendal_app.so"))),
                 qPrintable(loaded.error));
        QVERIFY2(loaded.error.contains(root.filePath(QStringLiteral("lib/quendal/libquendal_app.so"))),
                 qPrintable(loaded.error));
    }
};

QTEST_GUILESS_MAIN(TstAppLoader)
#include "tst_app_loader.moc"
