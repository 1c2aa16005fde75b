// The player page on a real display: the controls over a playing movie, the error panel and the
// next-episode card, each saved as a screenshot.
#include "gl_driver.h"
#include "media_server.h"
#include "test_home.h"
#include "test_media.h"

#include "player/mpv_engine.h"
#include "screens/player/player_screen.h"

#include <QDir>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QtPlugin>
#include <QtQml/qqmlextensionplugin.h>
#include <QtTest>

#include <memory>

// Refers to the statically linked plugin by name. A linker may drop a static plugin that nothing
// refers to, and its QML types would then be missing at run time.
Q_IMPORT_QML_PLUGIN(QuendalPlugin)

namespace {

// Walks the visual tree depth first and returns the first match, whether or not it is visible, so
// a hit proves that the item exists and not that it can be seen. The starting item must not be
// null.
QQuickItem* findItem(QQuickItem* item, const QString& name)
{
    if (item->objectName() == name)
        return item;
    for (QQuickItem* child : item->childItems())
        if (auto* found = findItem(child, name))
            return found;
    return nullptr;
}

// A missing item counts as not shown, so a negated check also passes when the item was never
// created. isVisible() takes hidden ancestors into account, but opacity() is the item's own value:
// an item inside a fully transparent parent still counts as shown.
bool shown(QQuickItem* root, const char* name)
{
    QQuickItem* item = findItem(root, QString::fromLatin1(name));
    return item && item->isVisible() && item->opacity() > 0;
}

} // namespace

class TstPlayerScreenshot : public QObject {
    Q_OBJECT

    std::unique_ptr<QQuickView> open(const QVariantMap& properties)
    {
        auto view = std::make_unique<QQuickView>();
        view->engine()->addImportPath(QStringLiteral("qrc:/"));
        // Must come before setSource(), which creates the root object; initial properties are
        // applied during that creation.
        view->setInitialProperties(properties);
        view->setResizeMode(QQuickView::SizeRootObjectToView);
        view->resize(1280, 720);
        view->setSource(QUrl(QStringLiteral("qrc:/Quendal/screens/player/PlayerScreen.qml")));
        // A null result stands for either a QML load error or a window that was not exposed in
        // time, so callers check the pointer before they use it.
        if (view->status() != QQuickView::Ready)
            return nullptr;
        view->show();
        if (!QTest::qWaitForWindowExposed(view.get()))
            return nullptr;
        return view;
    }
    static PlayerScreenState* stateOf(QQuickView& view)
    {
        return view.rootObject()->property("session").value<PlayerScreenState*>();
    }
    static void save(QQuickView& view, const QString& name)
    {
        QDir().mkpath(testArtifactDir());
        // A failing QVERIFY returns from this helper and not from its caller: the test is marked
        // as failed but still goes on to close().
        QVERIFY(view.grabWindow().save(testArtifactDir() + QLatin1Char('/') + name));
    }
    static void close(std::unique_ptr<QQuickView> view)
    {
        // Taking the view by value ends the caller's ownership, so pointers into the screen must
        // not be used afterwards. Clearing the source destroys the player screen first; the wait
        // then lets its engine finish shutting down, so the next test starts with no live core.
        view->setSource(QUrl());
        view.reset();
        QTRY_COMPARE_WITH_TIMEOUT(MpvEngine::liveCores(), 0, 20000);
    }

private Q_SLOTS:
    void initTestCase()
    {
        // The graphics API has to be chosen before the first Quick window sets up its scene graph.
        QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL);
        keepGlDriverLoaded();
        qputenv("QUENDAL_TEST_AO", "null");
        // If a check in initTestCase() fails, Qt Test skips the test functions, so none of them
        // runs without a movie.
        movie_ = test_media::movie();
        QVERIFY(!movie_.isEmpty());
        media_.serve(QStringLiteral("/movie/u/p/1.mkv"), movie_);
        media_.serve(QStringLiteral("/series/u/p/11.mkv"), movie_);
        media_.serve(QStringLiteral("/series/u/p/12.mkv"), movie_);
    }

    void controlsOverAMovie()
    {
        auto view = open({{"title", QStringLiteral("The Test Picture")},
                          {"url", media_.url(QStringLiteral("/movie/u/p/1.mkv")).toString()}});
        QVERIFY(view);
        auto* state = stateOf(*view);
        // The toggle below acts on whatever state it finds, so playback must really be running
        // before it is sent.
        QTRY_VERIFY_WITH_TIMEOUT(state->playing() && !state->loading(), 20000);
        state->togglePlayPauseEverywhere(); // paused: the controls stay up for the shot
        QTRY_VERIFY_WITH_TIMEOUT(!state->playing(), 10000);
        state->overlay()->showControls();
        QTRY_VERIFY(shown(view->rootObject(), "playerBottomRow"));
        QVERIFY(shown(view->rootObject(), "playerSeekRow"));
        QVERIFY(!shown(view->rootObject(), "playerLiveRow"));
        QTRY_VERIFY(shown(view->rootObject(), "playerStreamInfo"));
        save(*view, QStringLiteral("player_controls.png"));
        close(std::move(view));
    }

    void errorPanel()
    {
        auto view = open({{"title", QStringLiteral("Broken")}, {"url", QStringLiteral("ftp://h/movie/u/p/2.mkv")}});
        QVERIFY(view);
        auto* state = stateOf(*view);
        QTRY_VERIFY_WITH_TIMEOUT(state->hasError(), 10000);
        QTRY_VERIFY(shown(view->rootObject(), "playerErrorPanel"));
        // findItem() also matches items that have no size yet; the width shows that the message
        // was laid out with room to read.
        QVERIFY(findItem(view->rootObject(), QStringLiteral("playerErrorText"))->width() > 100);
        // Stricter than !shown(): the controls must be absent from the visual tree, not just
        // invisible.
        QVERIFY(!findItem(view->rootObject(), QStringLiteral("playerControls"))); // hidden under the error
        QTRY_VERIFY(findItem(view->rootObject(), QStringLiteral("playerRetry"))->hasActiveFocus());
        save(*view, QStringLiteral("player_error.png"));
        close(std::move(view));
    }

    void nextEpisodeCard()
    {
        const QVariantList playlist{QVariantMap{{"title", QStringLiteral("S01 E01 - Pilot")},
                                                {"url", media_.url(QStringLiteral("/series/u/p/11.mkv")).toString()}},
                                    QVariantMap{{"title", QStringLiteral("S01 E02 - The Second One")},
                                                {"url", media_.url(QStringLiteral("/series/u/p/12.mkv")).toString()}}};
        auto view = open({{"title", QStringLiteral("S01 E01 - Pilot")},
                          {"url", playlist.first().toMap().value("url")},
                          {"playlist", playlist}});
        QVERIFY(view);
        auto* state = stateOf(*view);
        // The test movie lasts a few seconds: the card stands from the start.
        QTRY_VERIFY_WITH_TIMEOUT(state->durationMs() > 0 && state->positionMs() > 0, 20000);
        state->togglePlayPauseEverywhere(); // held before its end moves the queue on
        QTRY_VERIFY_WITH_TIMEOUT(!state->playing(), 10000);
        // Still the first entry: the pause took effect before the queue moved on to the second
        // episode.
        QCOMPARE(state->index(), 0);
        // Guarded because a toggle on hidden controls would bring them up.
        if (state->overlay()->controlsVisible())
            state->overlay()->toggleControls();
        QTRY_VERIFY(shown(view->rootObject(), "playerNextCard"));
        // Just the fixed start is compared, as the text after it depends on the playback position.
        QVERIFY(state->overlay()->nextCardHeading().startsWith(QLatin1String("Next episode in ")));
        save(*view, QStringLiteral("player_next_card.png"));
        close(std::move(view));
    }

private:
    // These live as long as the test object, so the server outlasts the views opened by the tests.
    TestHome home_;
    MediaServer media_;
    QString movie_;
};

QTEST_MAIN(TstPlayerScreenshot)
#include "tst_player_screenshot.moc"
