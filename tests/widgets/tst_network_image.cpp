/*
 * Checks that loaded images come back decoded, that the memory cache keeps to its byte cap, and
 * that repeated requests are answered without the network. A loopback server supplies the images
 * and records requests, so a request count shows whether a cache or the server answered. The first
 * tests call the loader directly and the later ones go through QML views. The memory cache is
 * reached by static calls and outlives a test, so it is cleared and its cap restored before and
 * after each one.
 */
#include "loopback_server.h"
#include "qml_harness.h"
#include "test_home.h"
#include "widgets/image_cache.h"
#include "widgets/image_loader.h"

#include <QBuffer>
#include <QDir>
#include <QtTest>

namespace {

// The hue moves 37 degrees per number and wraps at 360, so poster 10 gets 370 % 360 = 10. The
// default size is 2:3, which is why a load at width 240 comes out 360 high.
QByteArray poster(int n, QSize size = QSize(600, 900))
{
    QImage image(size, QImage::Format_RGB32);
    // A QImage made from a size starts with uninitialised pixels, so the fill must cover it before
    // it is saved.
    image.fill(QColor::fromHsv((n * 37) % 360, 200, 220));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// waitFor runs an event loop until the coroutine ends, so a test can use the result on the next
// line.
LoadedImage load(const QUrl& url, int width = 240) { return QCoro::waitFor(ImageLoader::load(url, width)); }

// A directory that does not exist lists as empty, so this gives 0 before anything has been stored.
int diskFiles() { return int(QDir(ImageLoader::diskCacheDir()).entryList(QDir::Files).size()); }

// BASE and LOCAL are swapped for real addresses before loading. "slow" and "bare" share one
// address on purpose, to show that two views cost one request.
const QByteArray kViews = R"(
import QtQuick
import Quendal
Item {
    property string base: "BASE"
    Component { id: ph; Rectangle { color: "#333" } }
    Component { id: err; Rectangle { color: "#a33" } }
    TvNetworkImage { objectName: "slow"; width: 120; height: 180; imageUrl: base + "/slow.png"; placeholder: ph; errorWidget: err }
    TvNetworkImage { objectName: "bare"; x: 130; width: 120; height: 180; imageUrl: base + "/slow.png" }
    TvNetworkImage { objectName: "broken"; x: 260; width: 120; height: 180; imageUrl: base + "/missing.png"; placeholder: ph; errorWidget: err }
    TvNetworkImage { objectName: "local"; x: 390; width: 120; height: 180; imageUrl: "LOCAL"; errorWidget: err }
}
)";

const QByteArray kGrid = R"(
import QtQuick
import Quendal
Grid {
    property string base: "BASE"
    property int ready: 0
    columns: 10
    Repeater {
        model: 40
        TvNetworkImage {
            width: 60; height: 90
            imageUrl: base + "/poster/" + (100 + index)
            onStatusChanged: if (status === Image.Ready) ready++
        }
    }
}
)";

} // namespace

class TestNetworkImage : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init()
    {
        home_ = std::make_unique<TestHome>();
        server_ = std::make_unique<LoopbackServer>();
        server_->route(QStringLiteral("/poster/*"), [](const LoopbackServer::Request& r) {
            auto reply = LoopbackServer::Reply::text(poster(r.path.section(QLatin1Char('/'), -1).toInt()), "image/png");
            return reply;
        });
        // The trailing parentheses call the lambda here, so the route holds one ready reply,
        // unlike the poster route, which draws an image per request. The 400 ms delay keeps the
        // load pending long enough to join it or to see the placeholder.
        server_->route(QStringLiteral("/slow.png"), [] {
            auto reply = LoopbackServer::Reply::text(poster(1), "image/png");
            reply.delayMs = 400;
            return reply;
        }());
        // The type says PNG but the body is HTML, so the failure has to come from decoding.
        server_->route(QStringLiteral("/garbage.png"), LoopbackServer::Reply::text("<html>no</html>", "image/png"));
        ImageCache::clear();
        ImageCache::setCapBytes(ImageCache::kDefaultCapBytes);
    }
    // Qt Test runs this after a failed test too, so a cap lowered by one test does not reach the
    // next.
    void cleanup()
    {
        ImageCache::clear();
        ImageCache::setCapBytes(ImageCache::kDefaultCapBytes);
        server_.reset();
        home_.reset();
    }

    // Many posters through a small cap: the decoded bytes never exceed it, whatever was loaded.
    void decodedCacheStaysUnderItsCap()
    {
        const qint64 perImage = 240LL * 360 * 4;
        // One decoded image takes 240 * 360 * 4 = 345600 bytes. The cap is five and a half of
        // them, 1900800, so a sixth image cannot fit and five must remain.
        ImageCache::setCapBytes(5 * perImage + perImage / 2);
        qint64 decodedTotal = 0;
        for (int i = 0; i < 60; ++i) {
            const auto r = load(server_->url(QStringLiteral("/poster/%1").arg(i)));
            QVERIFY2(r.ok(), qPrintable(r.error));
            QCOMPARE(r.image.size(), QSize(240, 360)); // decoded at the width asked, height to scale
            decodedTotal += r.image.sizeInBytes();
            QVERIFY(ImageCache::usedBytes() <= ImageCache::capBytes());
        }
        // 60 images make 20736000 bytes against ten caps of 19008000, so the loop has turned the
        // cache over many times.
        QVERIFY(decodedTotal > 10 * ImageCache::capBytes());
        QCOMPARE(ImageCache::count(), 5);
        QCOMPARE(ImageCache::usedBytes(), 5 * perImage);
        QCOMPARE(diskFiles(), 60);

        // The newest is in memory, an old one on disk: neither goes to the network again.
        server_->clearRequests();
        QVERIFY(load(server_->url(QStringLiteral("/poster/59"))).ok());
        QVERIFY(load(server_->url(QStringLiteral("/poster/0"))).ok());
        QCOMPARE(server_->requests().size(), 0);

        // A lower cap and a clear take effect at once.
        ImageCache::setCapBytes(2 * perImage);
        // Nothing is loaded after the cap is lowered, so setCapBytes itself has to evict down to
        // 691200 bytes.
        QCOMPARE(ImageCache::usedBytes(), 2 * perImage);
        ImageCache::clear();
        QCOMPARE(ImageCache::usedBytes(), 0);
        QCOMPARE(ImageCache::count(), 0);
    }

    void sameImageAtOnceIsFetchedOnce()
    {
        const QUrl url = server_->url(QStringLiteral("/slow.png"));
        int answers = 0;
        for (int i = 0; i < 3; ++i)
            ImageLoader::fetch(url, 240, [&](const LoadedImage& r) { answers += r.ok(); });
        // Only successful answers are added, so one failed fetch would leave the count short of 3
        // and time out here.
        QTRY_COMPARE(answers, 3);
        QCOMPARE(server_->count(QStringLiteral("/slow.png")), 1);
        // A different width is another decoded image, from the same file on disk.
        QCOMPARE(load(url, 100).image.width(), 100);
        QCOMPARE(server_->count(QStringLiteral("/slow.png")), 1);
    }

    void failures_data()
    {
        QTest::addColumn<QString>("address"); // "BASE" is the server's base address
        // Separates addresses that fail after asking the server (1) from those refused before any
        // request is sent (0).
        QTest::addColumn<int>("requests");
        QTest::newRow("not found") << "BASE/missing.png" << 1;
        QTest::newRow("not an image") << "BASE/garbage.png" << 1;
        QTest::newRow("file address") << "file:///etc/hostname" << 0;
        QTest::newRow("qrc address") << "qrc:/Quendal/Main.qml" << 0;
        QTest::newRow("empty") << "" << 0;
    }
    void failures()
    {
        QFETCH(QString, address);
        QFETCH(int, requests);
        const auto r = load(QUrl(QString(address).replace(QStringLiteral("BASE"), base())));
        QVERIFY(!r.ok());
        QVERIFY(r.image.isNull());
        QCOMPARE(server_->requests().size(), requests);
        QCOMPARE(diskFiles(), 0); // nothing that failed is kept
        QCOMPARE(ImageCache::count(), 0);
    }

    void viewShowsPlaceholderThenImageOrError()
    {
        QmlHarness h;
        const QByteArray qml =
            QByteArray(kViews).replace("BASE", base().toUtf8()).replace("LOCAL", "file:///etc/hostname");
        QVERIFY(h.load(qml));
        auto loader = [&](const char* image, const char* which) {
            return h.item(image)->findChild<QQuickItem*>(QString::fromLatin1(which));
        };
        // Must be read straight after loading, while the slow reply is still being held back.
        QVERIFY(loader("slow", "placeholder")->property("active").toBool());
        QVERIFY(!loader("slow", "errorWidget")->property("active").toBool());
        QVERIFY(!loader("bare", "placeholder")->property("active").toBool()); // no placeholder: nothing
        QTRY_COMPARE(h.item("slow")->property("status").toInt(), 1 /* Image.Ready */);
        QVERIFY(!loader("slow", "placeholder")->property("active").toBool());
        QTRY_VERIFY(loader("broken", "errorWidget")->property("active").toBool());
        QVERIFY(!loader("broken", "placeholder")->property("active").toBool());
        QTRY_VERIFY(loader("local", "errorWidget")->property("active").toBool());
        QCOMPARE(server_->count(QStringLiteral("/slow.png")), 1);
    }

    // Posters shown by the view go through the same capped cache.
    void gridOfPostersKeepsTheCap()
    {
        const qint64 perImage = 240LL * 360 * 4;
        ImageCache::setCapBytes(4 * perImage);
        QmlHarness h;
        QVERIFY(h.load(QByteArray(kGrid).replace("BASE", base().toUtf8())));
        qint64 most = 0;
        // Each poll first raises the peak and then tests for the end. The outer parentheses keep
        // the comma operator from splitting the macro's argument.
        QTRY_VERIFY((most = std::max(most, ImageCache::usedBytes()), h.root()->property("ready").toInt() == 40));
        QVERIFY(most <= ImageCache::capBytes());
        QCOMPARE(ImageCache::usedBytes(), 4 * perImage);
    }

private:
    // The address of "/" ends in a slash, which is cut so that "BASE/slow.png" does not get two.
    QString base() const { return server_->url(QStringLiteral("/")).toString().chopped(1); }
    std::unique_ptr<TestHome> home_;
    std::unique_ptr<LoopbackServer> server_;
};

QTEST_MAIN(TestNetworkImage)
#include "tst_network_image.moc"
