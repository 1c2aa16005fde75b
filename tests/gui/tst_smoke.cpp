// Starts the real program on the X display, finds its window, keeps a screenshot and stops it.
#include "program_env.h"
#include "test_home.h"

#include <QDir>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

namespace {

QString run(const QString& program, const QStringList& args)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(10000))
        return {};
    return QString::fromLocal8Bit(p.readAllStandardOutput());
}

// The window's rectangle on the root window, from xwininfo; empty while there is none.
QRect windowOnScreen(const QString& title)
{
    const QString out = run(QStringLiteral("xwininfo"), {QStringLiteral("-name"), title});
    auto field = [&](const char* name) {
        const QRegularExpression re(QStringLiteral("%1:\\s+(-?\\d+)").arg(QLatin1String(name)));
        const auto m = re.match(out);
        return m.hasMatch() ? m.captured(1).toInt() : -1;
    };
    const QRect r(field("Absolute upper-left X"), field("Absolute upper-left Y"), field("Width"), field("Height"));
    return r.width() > 0 && r.height() > 0 ? r : QRect();
}

// The dark theme's background, also where a dialog's scrim dims it.
bool isBackground(QRgb c) { return qRed(c) <= 0x28 && qGreen(c) <= 0x28 && qBlue(c) <= 0x30; }

qint64 foregroundPixels(const QImage& img, const QRect& area)
{
    qint64 n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            n += !isBackground(img.pixel(x, y));
    return n;
}

double backgroundShare(const QImage& img, const QRect& area)
{
    return 1.0 - double(foregroundPixels(img, area)) / double(qint64(area.width()) * area.height());
}

} // namespace

class TstSmoke : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void windowShowsTheApp()
    {
        QVERIFY2(!qEnvironmentVariableIsEmpty("DISPLAY"), "needs an X display (the test command starts Xvfb)");
        QTemporaryDir home;
        QVERIFY(QDir(home.path()).mkpath(QStringLiteral("run")));
        QFile::setPermissions(home.filePath(QStringLiteral("run")),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

        QProcessEnvironment env = programEnvironment(home.path());
#ifdef QUENDAL_CHILD_PRELOAD
        env.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(QUENDAL_CHILD_PRELOAD));
#endif
        QProcess app;
        app.setProcessEnvironment(env);
        app.setProcessChannelMode(QProcess::ForwardedChannels);
        app.start(QStringLiteral(QUENDAL_BIN_DIR "/quendal"));
        QVERIFY2(app.waitForStarted(10000), qPrintable(app.errorString()));
        auto stopOnFailure = qScopeGuard([&] {
            if (app.state() != QProcess::NotRunning) {
                app.kill();
                app.waitForFinished(5000);
            }
        });

        QRect window;
        QTRY_VERIFY_WITH_TIMEOUT((window = windowOnScreen(QStringLiteral("Quendal"))).isValid(), 60000);
        QCOMPARE(window.size(), QSize(1280, 720));

        // The first frames may still be blank (black, before the scene graph draws): wait until
        // the themed background is up and something is drawn in the middle — the spinner, then
        // the first screen.
        const QString shot = QDir(testArtifactDir()).filePath(QStringLiteral("smoke_window.png"));
        QImage image;
        const QRect centre(window.center() - QPoint(60, 60), QSize(120, 120));
        auto spinnerDrawn = [&] {
            QFile::remove(shot);
            run(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"), shot});
            image = QImage(shot).convertToFormat(QImage::Format_RGB32);
            return !image.isNull() && image.rect().contains(window) && backgroundShare(image, window) > 0.5 &&
                   foregroundPixels(image, centre) >= 40;
        };
        QTRY_VERIFY_WITH_TIMEOUT(spinnerDrawn(), 30000);
        qInfo("screenshot: %s", qPrintable(shot));

        // The first screen (the sign-in form under its notice) sits on the dark background.
        QVERIFY2(
            backgroundShare(image, window) > 0.5,
            qPrintable(
                QStringLiteral("only %1 of the window is the dark background").arg(backgroundShare(image, window))));
        // The corners are plain background.
        QCOMPARE(foregroundPixels(image, QRect(window.topLeft() + QPoint(8, 8), QSize(200, 120))), 0);

        app.terminate();
        QVERIFY(app.waitForFinished(20000));
        QCOMPARE(app.exitStatus(), QProcess::NormalExit);
        QCOMPARE(app.exitCode(), 0);
        QVERIFY(QDir(home.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).contains(QStringLiteral("run")));
    }
};

QTEST_MAIN(TstSmoke)
#include "tst_smoke.moc"
