// The round trip with a real renderer: gmediarender (GStreamer, fake sinks) in a network namespace
// that this test makes, reached by a real SSDP search and driven through the relay. Its UPnP
// library skips loopback and multicasts, so it runs nowhere else; without a namespace, it skips.
#include "media_server.h"
#include "test_home.h"
#include "test_media.h"
#include "wait_task.h"

#include "base/app_log.h"
#include "services/cast/cast_relay.h"
#include "services/cast/dlna_service.h"
#include "services/cast/dlna_soap.h"

#include <QDir>
#include <QNetworkInterface>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Set by roundTrip() for the copy of this program it starts, so that the copy knows to run
// inside() rather than start another.
const char* kInside = "QUENDAL_DLNA_NETNS";
const QString kName = QStringLiteral("Quendal Test TV");

// False covers a program that did not start, ran over 15 seconds, crashed or returned non-zero.
// Output is filled in each of these cases, with stderr merged in, so callers can show it as the
// reason.
bool run(const QString& program, const QStringList& args, QString* output = nullptr)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    const bool ok = p.waitForFinished(15000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    if (output)
        *output = QString::fromLocal8Bit(p.readAll());
    return ok;
}

// Asks the renderer itself rather than DlnaService. An exception becomes the returned text, so a
// polling comparison simply tries again, and a final failure shows the message instead of aborting
// the test.
QString state(const DlnaDevice& tv)
{
    try {
        return dlna_soap::parseTransportState(
            waitTask(dlna_soap::call(tv, QStringLiteral("GetTransportInfo"), dlna_soap::transportInfoAction())));
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    }
}

} // namespace

// The test runs in two processes: roundTrip() starts this program again under unshare, and the
// copy calls inside(). That method is not a slot, so QtTest does not run it on its own in the
// normal network.
class TstDlnaRenderer : public QObject {
    Q_OBJECT

    // Inside the namespace: two ends of a veth pair, multicast on, the SSDP group routed out.
    void inside()
    {
        // A fresh namespace holds nothing but loopback. Any further interface means the variable
        // was set by hand on a real network, and the test stops before changing it.
        const auto ifaces = QNetworkInterface::allInterfaces();
        QVERIFY2(ifaces.size() == 1 && ifaces.constFirst().flags().testFlag(QNetworkInterface::IsLoopBack),
                 "not in a network namespace of our own: no multicast is sent");
        for (const QStringList& args : {QStringList{"link", "set", "lo", "up"},
                                        QStringList{"link", "add", "qv0", "type", "veth", "peer", "name", "qv1"},
                                        QStringList{"addr", "add", "10.231.0.1/24", "dev", "qv0"},
                                        QStringList{"addr", "add", "10.231.0.2/24", "dev", "qv1"},
                                        QStringList{"link", "set", "qv0", "up", "multicast", "on"},
                                        QStringList{"link", "set", "qv1", "up", "multicast", "on"},
                                        QStringList{"route", "add", "224.0.0.0/4", "dev", "qv0"}}) {
            QString out;
            if (!run(QStringLiteral("ip"), args, &out))
                QSKIP(qPrintable(QStringLiteral("the namespace's network could not be set up (ip %1: %2)")
                                     .arg(args.join(' '), out.trimmed())));
        }

        TestHome home;
        QTemporaryDir dir;
        const QString log = dir.filePath(QStringLiteral("gmediarender.log"));
        // Declared after the directory, so it is destroyed first: if a check below returns early,
        // the renderer is killed before its log directory is removed.
        QProcess tv;
        tv.setProcessChannelMode(QProcess::MergedChannels);
        tv.start(QStringLiteral("gmediarender"),
                 {"-I", "qv0", "-f", kName, "-u", "5f1c6c2e-0000-4000-8000-000000000001", "-o", "gst",
                  "--gstout-videosink=fakesink", "--gstout-audiosink=fakesink", "--logfile=" + log});
        QVERIFY(tv.waitForStarted(10000));
        auto readLog = [&] {
            QFile f(log);
            return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
        };
        // The file is read again on each try, and may not exist at first; readLog() then returns
        // an empty string and the wait goes on.
        QTRY_VERIFY2_WITH_TIMEOUT(readLog().contains(QLatin1String("Ready for rendering")), qPrintable(readLog()),
                                  90000);

        const QString movie = test_media::movie();
        QVERIFY(!movie.isEmpty());
        MediaServer provider;
        provider.serve(QStringLiteral("/movie/u/p/1.mkv"), movie);

        QList<DlnaDevice> found;
        // Up to three searches, since a single one can be lost or come before the renderer
        // answers.
        for (int i = 0; i < 3 && found.isEmpty(); ++i)
            found = waitTask(DlnaService::discover());
        QVERIFY2(!found.isEmpty(), qPrintable(AppLog::dump()));
        const DlnaDevice renderer = found.constFirst();
        QCOMPARE(renderer.name, kName);
        QVERIFY2(renderer.controlUrl.startsWith(QLatin1String("http://10.231.0.1:")), qPrintable(renderer.controlUrl));

        // The ampersand in the title has to survive being embedded in XML for the renderer to
        // accept the request.
        waitTask(DlnaService::castUrl(renderer, QStringLiteral("Demo & test"),
                                      provider.url(QStringLiteral("/movie/u/p/1.mkv")).toString(), 0, 6));
        QVERIFY(DlnaService::device());
        QTRY_COMPARE_WITH_TIMEOUT(state(renderer), QStringLiteral("PLAYING"), 30000);
        // The renderer may report PLAYING before its pipeline has fetched a byte.
        QTRY_VERIFY_WITH_TIMEOUT(provider.requestCount() > 0, 20000); // through the relay, on 10.231.0.1
        // The provider's count shows that the film was fetched; the log line shows the relay's
        // side of it.
        QTRY_VERIFY2_WITH_TIMEOUT(AppLog::dump().contains(QLatin1String("GET /")), qPrintable(AppLog::dump()), 5000);

        waitTask(DlnaService::pause());
        QTRY_COMPARE_WITH_TIMEOUT(state(renderer), QStringLiteral("PAUSED_PLAYBACK"), 15000);
        waitTask(DlnaService::play());
        QTRY_COMPARE_WITH_TIMEOUT(state(renderer), QStringLiteral("PLAYING"), 15000);
        waitTask(DlnaService::stop());
        // The service forgets its device as soon as stop() is done, while the renderer may take
        // longer to report STOPPED, hence the polling below. No relay route may remain either.
        QVERIFY(!DlnaService::device());
        QTRY_COMPARE_WITH_TIMEOUT(state(renderer), QStringLiteral("STOPPED"), 15000);
        QCOMPARE(CastRelay::routeCount(), 0);

        tv.terminate();
        if (!tv.waitForFinished(5000))
            tv.kill();
        // Needed after kill(), which does not wait; if the process has already ended, this returns
        // at once.
        tv.waitForFinished(5000);
    }

private Q_SLOTS:
    void roundTrip()
    {
        if (qEnvironmentVariableIsSet(kInside)) {
            inside();
            return;
        }
        for (const char* tool : {"gmediarender", "unshare", "ip"})
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
                QSKIP(qPrintable(
                    QStringLiteral("%1 is not installed (scripts/setup installs it)").arg(QLatin1String(tool))));
        QString why;
        // Having unshare installed is not enough, as making a namespace can be forbidden. Running
        // true in one tests exactly that, and a refusal skips the test.
        if (!run(QStringLiteral("unshare"), {"--net", "true"}, &why))
            QSKIP(qPrintable(QStringLiteral("no network namespace can be made here: ") + why.trimmed()));

        QProcess child;
        child.setProcessChannelMode(QProcess::MergedChannels);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(kInside), QStringLiteral("1"));
        child.setProcessEnvironment(env);
        // The function name as argument makes the copy run this one test only.
        child.start(QStringLiteral("unshare"), {"--net", "--", QCoreApplication::applicationFilePath(), "roundTrip"});
        QVERIFY(child.waitForStarted(10000));
        const bool finished = child.waitForFinished(240000);
        // Read before the kill, so that a timeout still reports how far the copy got.
        const QString out = QString::fromLocal8Bit(child.readAll());
        if (!finished) {
            child.kill();
            child.waitForFinished(5000);
        }
        QVERIFY2(finished, qPrintable(out));
        // A skipped test exits with 0 and would look like a pass here. The skip is passed on with
        // the rest of its line and the line after it as the reason.
        if (out.contains(QLatin1String("SKIP   : TstDlnaRenderer::roundTrip()")))
            QSKIP(
                qPrintable(out.section(QLatin1String("SKIP   : TstDlnaRenderer::roundTrip()"), 1).section('\n', 0, 1)));
        QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0, qPrintable(out));
    }
};

QTEST_GUILESS_MAIN(TstDlnaRenderer)
#include "tst_dlna_renderer.moc"
