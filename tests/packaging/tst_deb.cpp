// Builds the Debian package from this tree with CPack, unpacks it into a folder of the test's own
// (never the machine's /usr) and checks its files, its control fields and lintian's word on it.
#include "installed_layout.h"

#include <QDirIterator>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>

namespace {

// The QML modules the UI's files import (our own module aside).
QSet<QString> importedModules()
{
    QSet<QString> modules;
    const QRegularExpression re(QStringLiteral("^\\s*import\\s+([A-Za-z][\\w.]*)"),
                                QRegularExpression::MultilineOption);
    QDirIterator it(QStringLiteral(QUENDAL_SOURCE_DIR "/app"), {QStringLiteral("*.qml")}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile f(it.next());
        if (!f.open(QIODevice::ReadOnly))
            continue;
        auto m = re.globalMatch(QString::fromUtf8(f.readAll()));
        while (m.hasNext())
            modules.insert(m.next().captured(1));
    }
    modules.remove(QStringLiteral("Quendal"));
    return modules;
}

// "a (>= 1), b | c" -> {a, b, c}
QSet<QString> packageNames(const QString& relations)
{
    QSet<QString> names;
    for (const QString& alt : relations.split(QRegularExpression(QStringLiteral("[,|]")), Qt::SkipEmptyParts))
        names.insert(alt.trimmed().section(QLatin1Char(' '), 0, 0));
    return names;
}

} // namespace

class TstDeb : public QObject {
    Q_OBJECT
private:
    QTemporaryDir _work;
    QString _deb;
    QString _root;

    QString field(const QString& name) const
    {
        return installed::tool(QStringLiteral("dpkg-deb"), {QStringLiteral("-f"), _deb, name}).output.trimmed();
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(_work.isValid());
        const auto r = installed::tool(QStringLiteral(QUENDAL_CPACK_COMMAND),
                                       {QStringLiteral("-G"), QStringLiteral("DEB"), QStringLiteral("--config"),
                                        QStringLiteral(QUENDAL_BUILD_DIR "/CPackConfig.cmake"), QStringLiteral("-B"),
                                        _work.filePath(QStringLiteral("out"))});
        QVERIFY2(r.code == 0, qPrintable(r.output));
        const QStringList debs = QDir(_work.filePath(QStringLiteral("out"))).entryList({QStringLiteral("*.deb")});
        QVERIFY2(debs.size() == 1, qPrintable(r.output));
        _deb = _work.filePath(QStringLiteral("out/") + debs.first());
        _root = _work.filePath(QStringLiteral("root"));
        const auto x = installed::tool(QStringLiteral("dpkg-deb"), {QStringLiteral("-x"), _deb, _root});
        QVERIFY2(x.code == 0, qPrintable(x.output));
    }

    void controlFields()
    {
        QCOMPARE(field(QStringLiteral("Package")), QStringLiteral("quendal"));
        QCOMPARE(field(QStringLiteral("Version")), QStringLiteral(QUENDAL_VERSION));
        QCOMPARE(field(QStringLiteral("Section")), QStringLiteral("video"));
        QVERIFY(!field(QStringLiteral("Architecture")).isEmpty());
    }

    // The linker's libraries of the program, the app library and the service, found by shlibdeps.
    void dependsOnTheLinkedLibraries_data()
    {
        QTest::addColumn<QString>("package");
        QTest::newRow("libmpv (app library)") << "libmpv2";
        QTest::newRow("Qt Quick (app library and program)") << "libqt6quick6";
        QTest::newRow("PulseAudio (program)") << "libpulse0";
        QTest::newRow("libmicrohttpd (service)") << "libmicrohttpd12";
    }

    void dependsOnTheLinkedLibraries()
    {
        QFETCH(QString, package);
        const QString depends = field(QStringLiteral("Depends"));
        QVERIFY2(packageNames(depends).contains(package), qPrintable(depends));
    }

    // Every module the UI imports comes from a package the package depends on: the linker never
    // sees them, so a new import without its package would leave an installed app that cannot
    // show its screens.
    void dependsOnTheImportedQmlModules()
    {
        const QSet<QString> depends = packageNames(field(QStringLiteral("Depends")));
        const QString qml = QLibraryInfo::path(QLibraryInfo::QmlImportsPath);
        for (const QString& module : importedModules()) {
            const QString qmldir =
                QStringLiteral("%1/%2/qmldir").arg(qml, QString(module).replace(QLatin1Char('.'), QLatin1Char('/')));
            // QtQml's own types are built into the QML library itself.
            if (module == QLatin1String("QtQml") && !QFileInfo::exists(qmldir))
                continue;
            const auto owner = installed::tool(QStringLiteral("dpkg"), {QStringLiteral("-S"), qmldir});
            QVERIFY2(owner.code == 0, qPrintable(module + QStringLiteral(": ") + owner.output));
            const QString package = owner.output.section(QLatin1Char(':'), 0, 0).trimmed();
            QVERIFY2(depends.contains(package),
                     qPrintable(QStringLiteral("%1 (from %2) is not in Depends").arg(package, module)));
        }
    }

    void files_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("executable");
        for (const auto& f : installed::kFiles)
            QTest::newRow(f.path) << QStringLiteral("usr/") + installed::path(f, QStringLiteral(QUENDAL_INSTALL_LIBDIR))
                                  << f.executable;
    }

    void files()
    {
        QFETCH(QString, path);
        QFETCH(bool, executable);
        const QFileInfo info(QDir(_root).filePath(path));
        QVERIFY2(info.isFile() && info.size() > 0, qPrintable(info.filePath()));
        QCOMPARE(info.isExecutable(), executable);
    }

    // The unit names the program where the package puts it, not where the package was staged.
    void unitNamesTheInstalledProgram()
    {
        QFile unit(QDir(_root).filePath(QStringLiteral("usr/lib/systemd/user/quendal-enrichment.service")));
        QVERIFY(unit.open(QIODevice::ReadOnly));
        QVERIFY(
            unit.readAll().contains("\nExecStart=/usr/bin/quendal-enrichment serve --config %E/quendal-enrichment\n"));
    }

    // X11's platform comes with Qt's GUI library; Wayland's only from its own package, which Qt
    // then picks on a Wayland session, as nothing in the package names a platform.
    void recommendsTheWaylandPlatform()
    {
        const QSet<QString> recommends = packageNames(field(QStringLiteral("Recommends")));
        QVERIFY2(recommends.contains(QStringLiteral("qt6-wayland")), qPrintable(field(QStringLiteral("Recommends"))));
        QVERIFY(!recommends.contains(QStringLiteral("qt6-qpa-plugins"))); // the VNC and touch plugins only
        QDirIterator it(_root, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile f(it.next());
            QVERIFY(f.open(QIODevice::ReadOnly));
            const QByteArray bytes = f.readAll();
            QVERIFY2(!bytes.contains("QT_QPA_PLATFORM") && !bytes.contains("-platform xcb"), qPrintable(f.fileName()));
        }
    }

    // Built as Debian builds its packages, lintian's hardening tags (informational ones too) are
    // absent. The one overridden is its fortify heuristic, which clang's C++ builds cannot meet
    // (dist/lintian-overrides); the test build runs under the sanitizers instead.
    void hardened()
    {
#ifndef QUENDAL_HARDENED
        QSKIP("this tree is built without the hardening flags (the release and package presets have them)");
#endif
        const auto r = installed::tool(QStringLiteral("lintian"),
                                       {QStringLiteral("-I"), QStringLiteral("--show-overrides"),
                                        QStringLiteral("--tag-display-limit"), QStringLiteral("0"), _deb});
        QVERIFY2(r.code >= 0, qPrintable(r.output));
        QStringList tags = r.output.split(QLatin1Char('\n')).filter(QStringLiteral(" hardening-"));
        tags.removeIf([](const QString& line) {
            return line.startsWith(QLatin1String("O: quendal: hardening-no-fortify-functions "));
        });
        QVERIFY2(tags.isEmpty(), qPrintable(tags.join(QLatin1Char('\n'))));
    }

    void lintianFindsNoError()
    {
        const auto r = installed::tool(QStringLiteral("lintian"), {QStringLiteral("--no-tag-display-limit"), _deb});
        QVERIFY2(r.code >= 0, qPrintable(r.output));
        const QStringList lines = r.output.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        for (const QString& line : lines)
            qInfo("%s", qPrintable(line));
        QVERIFY2(lines.filter(QRegularExpression(QStringLiteral("^E: "))).isEmpty(), qPrintable(r.output));
    }
};

QTEST_GUILESS_MAIN(TstDeb)
#include "tst_deb.moc"
