// Installs this build tree into a prefix of the test's own, as `cmake --install --prefix` does for
// a person, and checks what a desktop gets from it: every file, the validators' word on the menu
// entry and the AppStream file, the service's user unit, and the installed program starting there
// with its own library.
#include "installed_layout.h"
#include "program_env.h"
#include "service_harness.h"

#include <QDirIterator>
#include <QFileInfo>
#include <QImage>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QXmlStreamReader>

namespace {

// The lines of the unit's [Service] section that the package relies on.
QString unitValue(const QString& unit, const QString& key)
{
    const QRegularExpression re(QStringLiteral("^%1=(.*)$").arg(key), QRegularExpression::MultilineOption);
    const auto m = re.match(unit);
    return m.hasMatch() ? m.captured(1) : QString();
}

// "VERSION DATE" of every release, newest first, as the changelog and the AppStream file name them.
QStringList changelogReleases(const QString& changelog)
{
    QStringList out;
    const QRegularExpression entry(QStringLiteral("^quendal \\(([^)]+)\\)"));
    const QRegularExpression trailer(QStringLiteral("^ -- .+  (\\S.*)$"));
    QString version;
    for (const QString& line : changelog.split(QLatin1Char('\n'))) {
        if (const auto m = entry.match(line); m.hasMatch())
            version = m.captured(1);
        else if (const auto t = trailer.match(line); t.hasMatch() && !version.isEmpty()) {
            const QDateTime when = QDateTime::fromString(t.captured(1), Qt::RFC2822Date);
            out << version + QLatin1Char(' ') + when.toUTC().date().toString(Qt::ISODate);
            version.clear();
        }
    }
    return out;
}

QStringList appstreamReleases(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QStringList out;
    QXmlStreamReader xml(&f);
    while (!xml.atEnd()) {
        if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == QLatin1String("release"))
            out << xml.attributes().value(QLatin1String("version")).toString() + QLatin1Char(' ') +
                       xml.attributes().value(QLatin1String("date")).toString();
    }
    return xml.hasError() ? QStringList{xml.errorString()} : out;
}

QString readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

} // namespace

class TstInstall : public QObject {
    Q_OBJECT
private:
    QTemporaryDir _prefix;

    QString at(const QString& rel) const { return QDir(_prefix.path()).filePath(rel); }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(_prefix.isValid());
        const auto r = installed::tool(QStringLiteral(QUENDAL_CMAKE_COMMAND),
                                       {QStringLiteral("--install"), QStringLiteral(QUENDAL_BUILD_DIR),
                                        QStringLiteral("--prefix"), _prefix.path()});
        QVERIFY2(r.code == 0, qPrintable(r.output));
    }

    void layout_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("executable");
        QTest::addColumn<int>("iconSize");
        for (const auto& f : installed::kFiles)
            QTest::newRow(f.path) << installed::path(f, QStringLiteral(QUENDAL_INSTALL_LIBDIR)) << f.executable
                                  << f.iconSize;
    }

    void layout()
    {
        QFETCH(QString, path);
        QFETCH(bool, executable);
        QFETCH(int, iconSize);
        const QFileInfo info(at(path));
        QVERIFY2(info.isFile() && info.size() > 0, qPrintable(info.filePath()));
        QCOMPARE(info.isExecutable(), executable);
        if (iconSize > 0)
            QCOMPARE(QImage(info.filePath()).size(), QSize(iconSize, iconSize));
    }

    // Nothing lands outside the folders a prefix is made of, and nothing of the build's own (tests,
    // benchmarks, the demo provider) is installed.
    void nothingElse()
    {
        QStringList expected;
        for (const auto& f : installed::kFiles)
            expected << installed::path(f, QStringLiteral(QUENDAL_INSTALL_LIBDIR));
        QStringList found;
        QDirIterator it(_prefix.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext())
            found << QDir(_prefix.path()).relativeFilePath(it.next());
        expected.sort();
        found.sort();
        QCOMPARE(found, expected);
    }

    void validators_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QStringList>("args");
        QTest::newRow("desktop entry") << "desktop-file-validate"
                                       << QStringList{
                                              at(QStringLiteral("share/applications/com.quendal.Quendal.desktop"))};
        QTest::newRow("AppStream") << "appstreamcli"
                                   << QStringList{
                                          QStringLiteral("validate"), QStringLiteral("--no-net"),
                                          at(QStringLiteral("share/metainfo/com.quendal.Quendal.metainfo.xml"))};
    }

    void validators()
    {
        QFETCH(QString, program);
        QFETCH(QStringList, args);
        const auto r = installed::tool(program, args);
        QVERIFY2(r.code == 0, qPrintable(r.output));
        // desktop-file-validate passes hints and deprecations with status 0; none is wanted.
        QVERIFY2(!r.output.contains(QStringLiteral("error:")) && !r.output.contains(QStringLiteral("warning:")),
                 qPrintable(r.output));
    }

    // Software centres show the AppStream file's releases: the changelog's, with its dates.
    void releasesFollowTheChangelog()
    {
        const auto changelog = installed::tool(
            QStringLiteral("gzip"), {QStringLiteral("-dc"), at(QStringLiteral("share/doc/quendal/changelog.gz"))});
        QCOMPARE(changelog.code, 0);
        const QStringList releases = changelogReleases(changelog.output);
        QVERIFY(!releases.isEmpty());
        QCOMPARE(releases.first().section(QLatin1Char(' '), 0, 0), QStringLiteral(QUENDAL_VERSION));
        QCOMPARE(appstreamReleases(at(QStringLiteral("share/metainfo/com.quendal.Quendal.metainfo.xml"))), releases);
    }

    // The unit starts the installed service the way systemd would run its ExecStart, with %E (the
    // XDG config home) in place; the service's address comes from the config folder, here a free
    // port, since its default is for a person's own machine.
    void unitRunsTheInstalledService()
    {
        const QString unit = readAll(at(QStringLiteral("lib/systemd/user/quendal-enrichment.service")));
        const QString program = at(QStringLiteral("bin/quendal-enrichment"));
        QCOMPARE(unitValue(unit, QStringLiteral("ExecStart")),
                 program + QStringLiteral(" serve --config %E/quendal-enrichment"));
        QCOMPARE(unitValue(unit, QStringLiteral("Restart")), QStringLiteral("on-failure"));
        QCOMPARE(unitValue(unit, QStringLiteral("WantedBy")), QStringLiteral("default.target"));

        QTemporaryDir configHome;
        const QString config = QDir(configHome.path()).filePath(QStringLiteral("quendal-enrichment"));
        QVERIFY(QDir().mkpath(config));
        enrich_test::writeFile(config + QStringLiteral("/service.json"), R"({"listen": "127.0.0.1:0"})");
        const auto imported = installed::tool(
            program, {QStringLiteral("import"), enrich_test::imdbData(), QStringLiteral("--config"), config});
        QVERIFY2(imported.code == 0, qPrintable(imported.output));

        const QStringList args = QProcess::splitCommand(
            unitValue(unit, QStringLiteral("ExecStart")).replace(QStringLiteral("%E"), configHome.path()));
        enrich_test::ServiceProcess service;
        QVERIFY2(service.start(args.mid(1), args.first()), qPrintable(service.errors()));
        const auto health = enrich_test::get(service.port(), "/health");
        QCOMPARE(health.status, 200);
        QVERIFY(service.stop());
    }

    // The installed program, with no library beside it, finds the one of its prefix, starts the
    // app in it and quits cleanly when asked.
    void installedProgramStarts()
    {
        QTemporaryDir home;
        QVERIFY(QDir(home.path()).mkpath(QStringLiteral("run")));
        QFile::setPermissions(home.filePath(QStringLiteral("run")),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QProcessEnvironment env = programEnvironment(home.path());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.remove(QStringLiteral("LD_LIBRARY_PATH"));
#ifdef QUENDAL_CHILD_PRELOAD
        env.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(QUENDAL_CHILD_PRELOAD));
#endif
        QProcess app;
        app.setProcessEnvironment(env);
        app.setProcessChannelMode(QProcess::ForwardedChannels);
        app.setWorkingDirectory(home.path());
        app.start(at(QStringLiteral("bin/quendal")));
        QVERIFY2(app.waitForStarted(10000), qPrintable(app.errorString()));
        auto stop = qScopeGuard([&] {
            if (app.state() != QProcess::NotRunning) {
                app.kill();
                app.waitForFinished(5000);
            }
        });

        const QString library =
            QFileInfo(at(QStringLiteral(QUENDAL_INSTALL_LIBDIR "/quendal/libquendal_app.so"))).canonicalFilePath();
        const QString maps = QStringLiteral("/proc/%1/maps").arg(app.processId());
        // The app's log is its first write: the library is loaded and its start-up has begun.
        const auto logWritten = [&] {
            QDirIterator it(home.path(), {QStringLiteral("quendal.log")}, QDir::Files, QDirIterator::Subdirectories);
            return it.hasNext() && QFileInfo(it.next()).size() > 0;
        };
        QTRY_VERIFY_WITH_TIMEOUT(app.state() != QProcess::Running || (readAll(maps).contains(library) && logWritten()),
                                 60000);
        QVERIFY2(app.state() == QProcess::Running, "the installed program ended at start");

        app.terminate();
        QVERIFY(app.waitForFinished(30000));
        QCOMPARE(app.exitStatus(), QProcess::NormalExit);
        QCOMPARE(app.exitCode(), 0);
    }
};

QTEST_GUILESS_MAIN(TstInstall)
#include "tst_install.moc"
