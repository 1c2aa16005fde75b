/*
 * Runs both ends of the phone remote in one process over the loopback address and saves a picture
 * of each stage. The pairing code is decoded from the grabbed image of the big screen, so the
 * drawn code itself has to be readable. The decoded text is then given to the phone's screen,
 * which connects to the host. Both views stay alive throughout, and the waits run the one event
 * loop that serves them.
 */
#include "base/preferences.h"
#include "gl_driver.h"
#include "platform/barcode_scanner.h"
#include "platform/credential_store.h"
#include "qml_harness.h"
#include "services/remote/pairing_ticket.h"
#include "services/remote/remote_client.h"
#include "services/remote/remote_host.h"
#include "test_home.h"
#include "wait_task.h"

#include "base/pref_keys.h"
#include <QUuid>

#include <QtTest>

namespace {

// A failed save gives just a warning, because the returned image is what the caller may need: the
// pairing test decodes its code from it.
QImage shoot(QmlHarness& h, const QString& name)
{
    QTest::qWait(400); // animations and a few frames
    const QImage shot = h.view()->grabWindow();
    const QString path = testArtifactDir() + QLatin1Char('/') + name;
    if (!shot.save(path))
        qWarning("could not save %s", qPrintable(path));
    qInfo().noquote() << "screenshot:" << path;
    return shot;
}

// Stops at a hidden item without searching its children, so a match is visible all the way up. A
// null item gives null.
QQuickItem* visibleItem(QQuickItem* in, const QString& name)
{
    if (!in || !in->isVisible())
        return nullptr;
    if (in->objectName() == name)
        return in;
    for (QQuickItem* child : in->childItems()) {
        if (QQuickItem* found = visibleItem(child, name))
            return found;
    }
    return nullptr;
}

} // namespace

// Both phone-remote screens on a real display: the big screen's code, read back off the shot as
// a phone would, and the phone's remote once that code has paired it.
class TestRemoteScreenshot : public QObject {
    Q_OBJECT
    std::unique_ptr<TestHome> home;

private Q_SLOTS:
    void initTestCase()
    {
        keepGlDriverLoaded();
        home = std::make_unique<TestHome>();
        // A random name for each run keeps its stored credentials apart from those of other runs
        // and of an installed application.
        CredentialStore::setServiceName(QStringLiteral("QuendalTest-") + QUuid::createUuid().toString());
        Preferences::setString(pref::kRemoteBindAddress, QStringLiteral("127.0.0.1"));
        // Gives a port from 20000 to 39999 that depends on the process id, so test programs
        // running side by side seldom start at the same one. Process 1234, for example, gets 20000
        // + 1247 = 21247.
        Preferences::setInt(pref::kRemoteFirstPort, 20000 + (QCoreApplication::applicationPid() + 13) % 20000);
    }
    void cleanupTestCase()
    {
        // The client disconnects before the host is reset, and the test home goes last, after both
        // have finished with it.
        QCoro::waitFor(RemoteClient::disconnect());
        RemoteHost::resetForTests();
        home.reset();
    }

    void pairThenRemote()
    {
        QmlHarness big;
        QVERIFY(big.load("import QtQuick\nimport Quendal\nRemotePairScreen { name: \"Quendal\" }", QSize(1280, 720)));
        QTRY_VERIFY_WITH_TIMEOUT(visibleItem(big.root(), QStringLiteral("pairQr")), 10000);
        const QImage code = shoot(big, QStringLiteral("remote_pair.png"));
        const QStringList read = BarcodeScanner::decode(code);
        QCOMPARE(read.size(), 1);
        const auto ticket = PairingTicket::tryParse(read[0]);
        QVERIFY(ticket);
        QCOMPARE(ticket->host, QStringLiteral("127.0.0.1"));
        // Compared with the port the host reports, not with the preference, which just names the
        // first one.
        QCOMPARE(ticket->port, int(RemoteHost::port()));

        QmlHarness phone;
        const QByteArray qml =
            "import QtQuick\nimport Quendal\nRemoteControlScreen { pairingCode: \"" + read[0].toUtf8() + "\" }";
        QVERIFY(phone.load(qml, QSize(420, 860)));
        QTRY_VERIFY_WITH_TIMEOUT(visibleItem(phone.root(), QStringLiteral("remotePane")), 15000);
        // The phone never receives this name from the test; it must come from the big screen
        // through the pairing.
        QCOMPARE(visibleItem(phone.root(), QStringLiteral("remoteTitle"))->property("text").toString(),
                 QStringLiteral("Quendal"));
        QVERIFY(visibleItem(phone.root(), QStringLiteral("playPauseButton")));
        shoot(phone, QStringLiteral("remote_control.png"));

        // The big screen says who paired and lists the phone.
        QTRY_VERIFY_WITH_TIMEOUT(visibleItem(big.root(), QStringLiteral("pairedPhone0")), 10000);
        QVERIFY(visibleItem(big.root(), QStringLiteral("pairAgain")));
        shoot(big, QStringLiteral("remote_paired.png"));

        // Ending the connection must not forget the pairing: the phone returns to its connect pane
        // and still lists the big screen as the first saved entry.
        QCoro::waitFor(RemoteClient::disconnect());
        QTRY_VERIFY(visibleItem(phone.root(), QStringLiteral("connectPane")));
        QTRY_VERIFY(visibleItem(phone.root(), QStringLiteral("savedScreen0")));
        shoot(phone, QStringLiteral("remote_connect.png"));
    }
};

QTEST_MAIN(TestRemoteScreenshot)
#include "tst_remote_screenshot.moc"
