// The movie dialog's state: the content-warning display rules, the languages line, ratings, the
// Record button driven by the download manager's events, and answers that come after closing.
#include "base/clock.h"
#include "base/pref_keys.h"
#include "base/preferences.h"
#include "loopback_server.h"
#include "models/content_warning_display.h"
#include "nginx_server.h"
#include "screens/movies/movie_detail_dialog.h"
#include "services/downloads/download_service.h"
#include "services/ui/ui_host.h"
#include "test_home.h"
#include "wait_task.h"

#include <QtTest>

#include <memory>

namespace {

// Takes plain UTF-8 literals so that the tables below can build a warning in one expression. The
// votes matter as much as the text: the rows with 0 against 4 and 3 against 3 count as not
// flagged, while 3 against 2 does.
ContentWarning warning(const char* category, const char* description, int yes, int no)
{
    ContentWarning w;
    w.category = QString::fromUtf8(category);
    w.description = QString::fromUtf8(description);
    w.yesVotes = yes;
    w.noVotes = no;
    return w;
}

// The default of 25 answered topics is enough for a rating with nothing flagged to read "All
// Ages"; with 19 the same warnings give "No safety data". Tests that care about this border pass
// their own number.
ContentRating ratingOf(QList<ContentWarning> warnings, int answered = 25)
{
    ContentRating r;
    r.itemId = 42;
    r.answeredTopics = answered;
    r.warnings = std::move(warnings);
    return r;
}

// A bare event for one download. Each test sets just the fields that make it a waiting, progress,
// done or failed event and leaves the others at their defaults, so the id alone decides which
// dialog reacts.
DownloadProgress progressEvent(const QString& id)
{
    DownloadProgress e;
    e.id = id;
    return e;
}

// An answer that comes only when the test releases it.
template <class T>
struct Held {
    // Shared rather than a plain bool, so the flag stays valid for a waiting coroutine even if
    // this object is gone first.
    std::shared_ptr<bool> released = std::make_shared<bool>(false);
    // Polls the flag every 5 ms on the event loop, so the test has to keep that loop running after
    // setting the flag, or the answer never arrives.
    QCoro::Task<T> wait(T value)
    {
        // The copy lives in the coroutine's own frame. After this line the loop no longer touches
        // the Held object, only the shared flag and the value passed in.
        auto flag = released;
        while (!*flag) {
            auto nap = Clock::sleep(std::chrono::milliseconds(5));
            co_await nap;
        }
        co_return value;
    }
};

} // namespace

// Qt Test runs each private slot as a test, once per row where a matching _data slot exists, and
// calls init() and cleanup() around every row. Each row therefore starts with its own home and
// server, and with the service sources cleared by the row before.
class TestMovieDialog : public QObject {
    Q_OBJECT
    std::unique_ptr<TestHome> home_;
    std::unique_ptr<ProbeTarget> probe_;
    // Recordings started here stay transferring until the server lets its answers go.
    std::unique_ptr<LoopbackServer> media_;
    QString movieUrl(const QString& name) const
    {
        return media_->url(QStringLiteral("/movie/u/p/%1.mp4").arg(name)).toString();
    }

    // Stands in for the view: it fills in the stream and URL, then calls initState() last, once
    // both are in place. The caller owns the result, and destroying it is how these tests close a
    // dialog. Stream id 7 and rating 7.5 are fixed because the language key and the star count are
    // checked against them.
    std::unique_ptr<MovieDetailDialogState> open(const QString& name, const QString& url)
    {
        auto d = std::make_unique<MovieDetailDialogState>();
        VodStream m;
        m.streamId = 7;
        m.name = name;
        m.rating = QStringLiteral("7.5");
        // Every dialog has the same stream id, so two dialogs in one test differ to the download
        // manager by their URL, not by the stream.
        d->setStream(m);
        d->setUrl(url);
        d->initState();
        return d;
    }

private Q_SLOTS:
    void init()
    {
        home_ = std::make_unique<TestHome>();
        probe_ = std::make_unique<ProbeTarget>();
        media_ = std::make_unique<LoopbackServer>();
        // The film is 300000 bytes and its reply is held, so a recording cannot finish by itself
        // while a test checks the states in between. It completes only once release() is called.
        LoopbackServer::Reply film = LoopbackServer::Reply::text(QByteArray(300000, '\x1a'), "video/mp4");
        film.held = true;
        media_->route(QStringLiteral("/movie/u/p/*"), film);
    }
    void cleanup()
    {
        // The order matters. Downloads are deleted first, then the held replies are let go so that
        // a transfer still waiting on the server can end, and only when no download is active is
        // the server destroyed. Destroying it earlier would pull it away from running transfers.
        waitTask(DownloadService::deleteAll());
        media_->release();
        QTRY_COMPARE_WITH_TIMEOUT(DownloadService::activeCount(), 0, 20000);
        media_.reset();
        probe_.reset();
        // The sources are static and outlive the test object's row. Some of the lambdas capture
        // locals of a finished test by reference, so they must be replaced before the next row
        // opens a dialog.
        ImdbService::setSources({}, {});
        ContentWarningService::setSource({});
        LanguageProbe::setSource({});
        UiHost::resetForTests();
        // Created first in init() and released last, after the downloads have stopped and the
        // services have been reset.
        home_.reset();
    }

    // The rows fix the order of the rules as well as the rules. Where a warning fits two of them,
    // the expected name tells which is tried first: "Sex" with "Nude scenes" becomes Nudity, "Sex"
    // with "gore" becomes Violence, and alcohol comes before foul language.
    void displayCategory_data()
    {
        QTest::addColumn<QString>("category");
        QTest::addColumn<QString>("description");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("emoji");
        QTest::newRow("LGBTQ+") << "LGBTQ+"
                                << "a kiss"
                                << "Romantic Content"
                                << "💕";
        // The Prejudice category is split by its description: homophobic or misgendering text goes
        // to Romantic Content, slurs to Strong Language, and anything else keeps the name
        // Prejudice with the plain information sign.
        QTest::newRow("prejudice about lgbt") << "Prejudice"
                                              << "Homophobic remarks"
                                              << "Romantic Content"
                                              << "💕";
        QTest::newRow("nude wins over sex") << "Sex"
                                            << "Nude scenes"
                                            << "Nudity"
                                            << "👁";
        QTest::newRow("bodily harm") << "Bodily Harm"
                                     << "a broken arm"
                                     << "Violence"
                                     << "🩸";
        QTest::newRow("gore in any category") << "Animal"
                                              << "gore everywhere"
                                              << "Violence"
                                              << "🩸";
        QTest::newRow("suicide") << "Other"
                                 << "a suicide attempt"
                                 << "Mature Themes"
                                 << "🔞";
        QTest::newRow("drink") << "Other"
                               << "someone drinks"
                               << "Substance Use"
                               << "🍷";
        QTest::newRow("slurs") << "Prejudice"
                               << "racial slurs"
                               << "Strong Language"
                               << "💬";
        QTest::newRow("sex") << "Sex"
                             << "a sex scene"
                             << "Sexual Content"
                             << "🔞";
        QTest::newRow("prejudice, misgendering") << "Prejudice"
                                                 << "Characters MISGENDER someone"
                                                 << "Romantic Content"
                                                 << "💕";
        QTest::newRow("prejudice, other") << "Prejudice"
                                          << "old stereotypes"
                                          << "Prejudice"
                                          << "ℹ";
        // The description is matched without regard to case, here and in the MISGENDER row, and it
        // decides even when the category is just "Other".
        QTest::newRow("nude, any case") << "Other"
                                        << "NUDE beach"
                                        << "Nudity"
                                        << "👁";
        QTest::newRow("violence") << "Violence"
                                  << "fist fights"
                                  << "Violence"
                                  << "🩸";
        QTest::newRow("mental health") << "Mental Health"
                                       << "grief"
                                       << "Mature Themes"
                                       << "🔞";
        QTest::newRow("self-harm") << "Other"
                                   << "self-harm shown"
                                   << "Mature Themes"
                                   << "🔞";
        QTest::newRow("drugs") << "Drugs/Alcohol"
                               << "pills"
                               << "Substance Use"
                               << "🍷";
        QTest::newRow("alcohol before language") << "Other"
                                                 << "alcohol and foul language"
                                                 << "Substance Use"
                                                 << "🍷";
        QTest::newRow("profanity") << "Other"
                                   << "Profanity"
                                   << "Strong Language"
                                   << "💬";
        QTest::newRow("violence wins over sex") << "Sex"
                                                << "gore"
                                                << "Violence"
                                                << "🩸";
        // A category that no rule matches passes through under its own name and gets the
        // information sign, so an unknown category is still shown.
        QTest::newRow("unchanged") << "Spiders"
                                   << "big spiders"
                                   << "Spiders"
                                   << "ℹ";
    }
    void displayCategory()
    {
        QFETCH(QString, category);
        QFETCH(QString, description);
        QFETCH(QString, shown);
        QFETCH(QString, emoji);
        // The fields are filled by position: category, description, yes votes, no votes.
        ContentWarning w{category, description, 1, 0};
        QCOMPARE(content_warning_display::displayCategory(w), shown);
        // The emoji is looked up from the displayed name, not from the original category, so
        // "Bodily Harm" and "Animal" with gore end up with the same sign.
        QCOMPARE(content_warning_display::emoji(shown), emoji);
    }

    // "All Ages" and "7+" share the green; the grey belongs to a badge without an age.
    void ageColours_data()
    {
        QTest::addColumn<QString>("badge");
        QTest::addColumn<QString>("colour");
        QTest::newRow("All Ages") << "All Ages"
                                  << "#34c759";
        QTest::newRow("7+") << "7+"
                            << "#34c759";
        QTest::newRow("13+") << "13+"
                             << "#ffcc00";
        QTest::newRow("16+") << "16+"
                             << "#ff9500";
        QTest::newRow("18+") << "18+"
                             << "#ff3b30";
        QTest::newRow("Not rated") << "Not rated"
                                   << "#8e8e93";
    }
    void ageColours()
    {
        QFETCH(QString, badge);
        QFETCH(QString, colour);
        // QColor::name() writes lower-case "#rrggbb", so the table has to use that form too.
        QCOMPARE(content_warning_display::ageColor(badge).name(), colour);
    }

    // The share is yes / (yes + no), rounded with halves going up: 1 of 8 is 12.5% and shows 13%,
    // and 29 of 200 is 14.5% and shows 15%. Zero votes must give 0% rather than a division by
    // zero.
    void percentages_data()
    {
        QTest::addColumn<int>("yes");
        QTest::addColumn<int>("no");
        QTest::addColumn<QString>("text");
        QTest::newRow("7 of 10") << 7 << 3 << "70% agree  (10 votes)";
        QTest::newRow("a half rounds up") << 1 << 7 << "13% agree  (8 votes)";
        QTest::newRow("14.5 rounds up") << 29 << 171 << "15% agree  (200 votes)";
        QTest::newRow("no votes") << 0 << 0 << "0% agree  (0 votes)";
        QTest::newRow("two thirds") << 2 << 1 << "67% agree  (3 votes)";
    }
    void percentages()
    {
        QFETCH(int, yes);
        QFETCH(int, no);
        QFETCH(QString, text);
        QCOMPARE(content_warning_display::agreeText(warning("Violence", "x", yes, no)), text);
    }

    // The warnings area as the dialog builds it from settings, metadata and the rating.
    void warningTags_data()
    {
        QTest::addColumn<QList<ContentWarning>>("warnings");
        QTest::addColumn<int>("answered");
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("chips");
        QTest::addColumn<QList<bool>>("highlighted");
        // A flagged sex warning that mentions nudity makes the age band 18+.
        const QList<ContentWarning> violent{warning("Violence", "fights", 5, 1), warning("Sex", "nude scenes", 4, 0),
                                            warning("Bodily Harm", "cuts", 3, 2)};
        QTest::newRow("two chips in order of their first warning")
            << violent << 25 << 0 << "badge"
            << "18+" << QStringList{"🩸 Violence", "👁 Nudity"} << QList<bool>{false, false};
        // The mode changes only the highlighting. Mode 0 highlights neither chip, mode 1 Nudity
        // alone and mode 2 both, while the age badge stays 18+ in all three.
        QTest::newRow("kidSafe highlights both")
            << violent << 25 << 2 << "badge"
            << "18+" << QStringList{"🩸 Violence", "👁 Nudity"} << QList<bool>{true, true};
        QTest::newRow("family highlights nudity only")
            << violent << 25 << 1 << "badge"
            << "18+" << QStringList{"🩸 Violence", "👁 Nudity"} << QList<bool>{false, true};
        // Neither warning counts as flagged: the first has no yes votes and the second is a tie at
        // 3 to 3, so a warning needs more yes than no votes. What is left to decide the text is
        // the number of answered topics.
        const QList<ContentWarning> unflagged{warning("Violence", "fights", 0, 4), warning("Sex", "scene", 3, 3)};
        QTest::newRow("nothing flagged, 25 topics") << unflagged << 25 << 0 << "tag"
                                                    << "All Ages" << QStringList{} << QList<bool>{};
        QTest::newRow("nothing flagged, 19 topics") << unflagged << 19 << 0 << "tag"
                                                    << "No safety data" << QStringList{} << QList<bool>{};
    }
    void warningTags()
    {
        QFETCH(QList<ContentWarning>, warnings);
        QFETCH(int, answered);
        QFETCH(int, mode);
        QFETCH(QString, kind);
        QFETCH(QString, text);
        QFETCH(QStringList, chips);
        QFETCH(QList<bool>, highlighted);
        // The mode is stored before the dialog opens, so the dialog sees it from the start.
        QVERIFY(Preferences::setInt(pref::kContentWarningMode, mode));
        ContentWarningService::setSource(
            [=](std::optional<QString>, QString, int) -> QCoro::Task<std::optional<ContentRating>> {
                co_return ratingOf(warnings, answered);
            });
        auto d = open(QStringLiteral("Some Film"), QStringLiteral("http://h/movie/u/p/7.mp4"));
        // The rating comes from a coroutine, so the test polls for it. Reading warnings() straight
        // after open() could see the dialog before its answer.
        QTRY_VERIFY(d->rating().has_value());
        const QVariantMap w = d->warnings();
        QCOMPARE(w.value("kind").toString(), kind);
        QCOMPARE(w.value("text").toString(), text);
        const QVariantList shown = w.value("chips").toList();
        // Comparing the sizes first ends the test on a mismatch, which keeps the indexing of chips
        // and highlighted below within range.
        QCOMPARE(shown.size(), chips.size());
        for (int i = 0; i < shown.size(); ++i) {
            QCOMPARE(shown[i].toMap().value("label").toString(), chips[i]);
            QCOMPARE(shown[i].toMap().value("highlighted").toBool(), highlighted[i]);
        }
    }

    void warningsSwitchedOffAskNothing()
    {
        QVERIFY(Preferences::setBool(pref::kContentWarningShow, false));
        // The counter is shared with the source, which is static and stays installed until
        // cleanup(), after this function has returned.
        auto asked = std::make_shared<int>(0);
        ContentWarningService::setSource(
            [asked](std::optional<QString>, QString, int) -> QCoro::Task<std::optional<ContentRating>> {
                ++*asked;
                co_return ratingOf({warning("Violence", "x", 3, 0)});
            });
        auto d = open(QStringLiteral("Some Film"), QStringLiteral("http://h/movie/u/p/7.mp4"));
        // That nothing is asked cannot be polled for, so the test gives a wrongly sent request 100
        // ms to show up before it checks the count.
        QTest::qWait(100);
        QCOMPARE(*asked, 0);
        QCOMPARE(d->warnings().value("kind").toString(), QStringLiteral("none"));
    }

    void languagesLine_data()
    {
        QTest::addColumn<QStringList>("audio");
        QTest::addColumn<QStringList>("subs");
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("green");
        // The line is green when English is among the audio or the subtitles, in either code form,
        // "en" or "eng". Known audio without subtitles says so in words, while unknown audio drops
        // the speaker part altogether.
        QTest::newRow("english, no subtitles")
            << QStringList{"en"} << QStringList{} << "🔊 EN   💬 no subtitles" << true;
        QTest::newRow("french with english subs")
            << QStringList{"fr", "de"} << QStringList{"eng"} << "🔊 FR, DE   💬 ENG" << true;
        QTest::newRow("no audio known") << QStringList{} << QStringList{"ar"} << "💬 AR" << false;
    }
    void languagesLine()
    {
        QFETCH(QStringList, audio);
        QFETCH(QStringList, subs);
        QFETCH(QString, line);
        QFETCH(bool, green);
        // The source answers only for a key that ends in the stream id of open() after a colon.
        // For a different key it returns nothing, and the row then fails on the text it expects.
        LanguageProbe::setSource([=](QString key, QString) -> QCoro::Task<std::optional<StreamLanguages>> {
            if (!key.endsWith(QLatin1String(":7")) || key == QLatin1String("7")) // the account is in the key
                co_return std::nullopt;
            co_return StreamLanguages{audio, subs};
        });
        auto d = open(QStringLiteral("Some Film"), QStringLiteral("http://h/movie/u/p/7.mp4"));
        QTRY_VERIFY(!d->probingLanguages());
        QCOMPARE(d->languagesText(), line);
        QCOMPARE(d->languagesEnglish(), green);
    }

    void ratingsWithAndWithoutMetadata()
    {
        // With no metadata the stream's own rating is shown as stars: 7.5 out of ten becomes 4 of
        // five, as its half, 3.75, rounds up.
        auto plain = open(QStringLiteral("Film"), QStringLiteral("http://h/movie/u/p/1.mp4"));
        QCOMPARE(plain->ratings().value("kind").toString(), QStringLiteral("stars"));
        QCOMPARE(plain->ratings().value("stars").toInt(), 4);
        ImdbService::setSources(
            [](ImdbService::SearchArgs args) -> QCoro::Task<std::optional<ImdbInfo>> {
                ImdbInfo info;
                // The title picks the case: "Rated" gets 8.04, any other title gets 0, which
                // stands for no rating. The remaining fields are the same for both.
                info.rating = args.title == QLatin1String("Rated") ? 8.04 : 0;
                info.voteCount = 1240;
                info.year = 1999;
                info.runtimeMinutes = 136;
                info.genres = {QStringLiteral("Action"), QStringLiteral("Sci-Fi"), QStringLiteral("Drama"),
                               QStringLiteral("X")};
                for (int i = 0; i < 15; ++i)
                    info.cast << ImdbCastMember{QStringLiteral("Actor %1").arg(i), {}, {}};
                co_return info;
            },
            {});
        auto rated = open(QStringLiteral("Rated"), QStringLiteral("http://h/movie/u/p/2.mp4"));
        QTRY_VERIFY(rated->hasImdb());
        QCOMPARE(rated->ratings().value("value").toString(), QStringLiteral("8.0"));
        QCOMPARE(rated->ratings().value("votes").toString(), QStringLiteral("1.2K votes"));
        // 136 minutes become 2h 16m, and the fourth genre is dropped. In the same way the 15
        // actors supplied are cut to 12 below.
        QCOMPARE(rated->facts(), (QStringList{"1999", "2h 16m", "Action, Sci-Fi, Drama"}));
        QCOMPARE(rated->cast().size(), 12);
        auto unrated = open(QStringLiteral("Unrated"), QStringLiteral("http://h/movie/u/p/3.mp4"));
        QTRY_VERIFY(unrated->hasImdb());
        // Once metadata has arrived it replaces the stars, even when it holds no rating: the
        // stream's 7.5 is not used as a fallback.
        QCOMPARE(unrated->ratings().value("kind").toString(), QStringLiteral("none"));
    }

    // The Record button through the state table, driven by the manager's events for this URL
    // only; a later dialog of a recording opens in its state.
    void recordStates()
    {
        // Marks the notice as already accepted, so that recordAction() starts the recording at
        // once instead of opening a dialog first.
        QVERIFY(Preferences::setBool(pref::kDownloadDisclaimerShown, true));
        const QString url = movieUrl(QStringLiteral("11"));
        const QString id = DownloadService::idFromUrl(url);
        auto d = open(QStringLiteral("Film"), url);
        QTRY_COMPARE(d->recordLabel(), QStringLiteral("Record"));
        d->recordAction();
        QTRY_COMPARE(d->recordState(), QStringLiteral("recording"));
        QCOMPARE(d->recordLabel(), QStringLiteral("Recording…"));

        // A message in an event that is neither done nor failed changes only the label and the
        // status bar. The state underneath remains "recording".
        auto waiting = progressEvent(id);
        waiting.message = QStringLiteral("Waiting for a free slot");
        DownloadService::progressStream()->publish(waiting);
        QTRY_COMPARE(d->recordLabel(), QStringLiteral("Waiting…"));
        QVERIFY(d->statusBarShown());
        QCOMPARE(d->downloadMessage(), QStringLiteral("Waiting for a free slot"));

        // A finished event for another id. A dialog that did not compare ids would jump to "saved"
        // here; the short wait gives it the time to do so.
        auto other = progressEvent(DownloadService::idFromUrl(QStringLiteral("http://h/other")));
        other.done = true;
        DownloadService::progressStream()->publish(other);
        QTest::qWait(20);
        QCOMPARE(d->recordState(), QStringLiteral("recording"));

        auto progress = progressEvent(id);
        // 456 of 1000 is 45.6%, which must round to 46 and not be cut to 45.
        progress.received = 456;
        progress.total = 1000;
        DownloadService::progressStream()->publish(progress);
        QTRY_COMPARE(d->recordLabel(), QStringLiteral("Recording 46%"));

        d->recordAction(); // pause: the button follows the paused event
        QTRY_COMPARE(d->recordState(), QStringLiteral("paused"));
        QCOMPARE(d->recordLabel(), QStringLiteral("Resume"));
        // The same button resumes, so one recordAction() starts, pauses or resumes depending on
        // the current state.
        d->recordAction();
        QTRY_COMPARE(d->recordState(), QStringLiteral("recording"));

        // The server still holds the film, so this published event alone moves the button to
        // "saved".
        auto done = progressEvent(id);
        done.done = true;
        DownloadService::progressStream()->publish(done);
        QTRY_COMPARE(d->recordState(), QStringLiteral("saved"));
        QCOMPARE(d->recordLabel(), QStringLiteral("Saved"));

        auto failed = progressEvent(id);
        failed.failed = true;
        // A second URL gives a recording with its own id, independent of the one that has just
        // been reported as done. The failed event was made with the first id and is redirected to
        // the new one before it is published.
        auto second = open(QStringLiteral("Film"), movieUrl(QStringLiteral("12")));
        second->recordAction();
        QTRY_COMPARE(second->recordState(), QStringLiteral("recording"));
        failed.id = DownloadService::idFromUrl(movieUrl(QStringLiteral("12")));
        DownloadService::progressStream()->publish(failed);
        // After a failure the button goes back to idle, so the user can record again.
        QTRY_COMPARE(second->recordState(), QStringLiteral("idle"));
    }

    // A recording lives on in the download manager after its dialog closed: the next dialog of
    // that URL reads its state at opening, after whatever events came meanwhile.
    void reopenedInTheRecordingsState_data()
    {
        QTest::addColumn<QStringList>("events"); // "progress", "paused", "done", "failed", "record"
        QTest::addColumn<QString>("state");
        QTest::newRow("queued") << QStringList{} << "recording";
        QTest::newRow("transferring") << QStringList{"progress"} << "recording";
        QTest::newRow("paused") << QStringList{"progress", "paused"} << "paused";
        QTest::newRow("saved") << QStringList{"progress", "done"} << "saved";
        QTest::newRow("failed") << QStringList{"progress", "failed"} << "idle";
        QTest::newRow("failed, then recorded again") << QStringList{"failed", "record"} << "recording";
        QTest::newRow("paused, then recorded again") << QStringList{"paused", "record"} << "recording";
    }
    void reopenedInTheRecordingsState()
    {
        QFETCH(QStringList, events);
        QFETCH(QString, state);
        QVERIFY(Preferences::setBool(pref::kDownloadDisclaimerShown, true));
        // The row's name becomes the file name, with underscores for spaces, so each row records a
        // URL of its own and cannot find a download left by another row.
        const QString url =
            movieUrl(QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('_')));
        auto first = open(QStringLiteral("Film"), url);
        first->recordAction();
        QTRY_COMPARE(first->recordState(), QStringLiteral("recording"));
        // Closes the dialog while the transfer is held. From here on no dialog is listening, and
        // the manager alone has to keep the state.
        first.reset();
        for (const QString& name : events) {
            if (name == QLatin1String("record")) {
                auto again = open(QStringLiteral("Film"), url);
                // Recording again makes sense only from a stopped state. Waiting for it also keeps
                // recordAction() from pausing a recording that the dialog still shows as running.
                QTRY_VERIFY(again->recordState() != QLatin1String("recording"));
                again->recordAction();
                QTRY_COMPARE(again->recordState(), QStringLiteral("recording"));
                continue;
            }
            // The manager's own endings: a pause, the transfer let through, a cancel.
            const QString id = DownloadService::idFromUrl(url);
            if (name == QLatin1String("paused")) {
                // Waiting for the pause task is not enough: the loop goes on only when the manager
                // no longer counts the download as active, so the next dialog cannot catch it
                // halfway.
                waitTask(DownloadService::pauseDownload(id));
                QTRY_VERIFY(!DownloadService::isActiveDownload(id));
            } else if (name == QLatin1String("done")) {
                // Lets the held film through, so this ending is a real completed download, and
                // isDownloaded() confirms it before the dialog is reopened.
                media_->release();
                QTRY_VERIFY(waitTask(DownloadService::isDownloaded(url)));
            } else if (name == QLatin1String("failed")) {
                DownloadService::cancelDownload(id);
                QTRY_VERIFY(!DownloadService::isActiveDownload(id));
            } else {
                // Progress is only published, not transferred. With no dialog open, it must leave
                // the recording in the state it had.
                auto e = progressEvent(id);
                e.received = 300;
                e.total = 1000;
                DownloadService::progressStream()->publish(e);
            }
        }
        auto reopened = open(QStringLiteral("Film"), url);
        // Polled because the new dialog may need a moment to learn the state from the manager.
        QTRY_COMPARE(reopened->recordState(), state);
    }

    // The notice: refused, the button stays; asked again until accepted once; a live URL is
    // refused by the manager with its message in a snack bar.
    void noticeAndRefusal()
    {
        auto d = open(QStringLiteral("Film"), QStringLiteral("http://h/live/u/p/5.ts"));
        d->recordAction();
        QTRY_COMPARE(UiHost::openDialogs().size(), 1);
        UiHost::instance()->finishDialog(UiHost::openDialogs().first(), 0); // Cancel
        // The state was idle before the button was pressed too, so there is no change to wait for.
        // The pause lets a recording started in spite of the refusal become visible.
        QTest::qWait(30);
        QCOMPARE(d->recordState(), QStringLiteral("idle"));
        d->recordAction();
        QTRY_COMPARE(UiHost::openDialogs().size(), 1);
        UiHost::instance()->finishDialog(UiHost::openDialogs().first(), 1); // I Understand
        // Accepting the notice lets the request go on to the manager, which turns the live URL
        // down. Its error text reaches the snack bar with the "Exception: " prefix.
        QTRY_COMPARE(
            UiHost::instance()->snackText(),
            QStringLiteral("Exception: This stream is a live playlist and cannot be saved for offline viewing."));
        QCOMPARE(d->recordState(), QStringLiteral("idle"));
        // The acceptance is stored even though this recording was refused, which is why the next
        // press must not open the notice again.
        QVERIFY(Preferences::getBool(pref::kDownloadDisclaimerShown).value_or(false));
        d->recordAction();
        QTest::qWait(30);
        QVERIFY(UiHost::openDialogs().isEmpty());
    }

    // Answers that arrive after the dialog closed change nothing and do not crash.
    void answersAfterClosingAreDropped()
    {
        // Both are declared before the dialog, and the sources capture them by reference. The
        // answers are held apart so that the dialog closes with two requests still open.
        Held<std::optional<StreamLanguages>> probe;
        Held<std::optional<ImdbInfo>> meta;
        LanguageProbe::setSource([&probe](QString, QString) {
            return probe.wait(StreamLanguages{{QStringLiteral("en")}, {}});
        });
        ImdbService::setSources([&meta](ImdbService::SearchArgs) { return meta.wait(ImdbInfo{}); }, {});
        auto d = open(QStringLiteral("Film"), QStringLiteral("http://h/movie/u/p/9.mp4"));
        // A QPointer turns null when its QObject is destroyed, so it can tell at the end whether
        // something kept the dialog alive.
        QPointer<MovieDetailDialogState> watch(d.get());
        // Lets the requests start. The check after it makes sure that the probe is really pending,
        // as otherwise closing the dialog would prove nothing.
        QTest::qWait(20);
        QVERIFY(d->probingLanguages());
        d.reset();
        *probe.released = true;
        *meta.released = true;
        // Long enough for several 5 ms naps, so both coroutines see their flag and deliver an
        // answer to a dialog that no longer exists. Getting past this line without a crash is the
        // main result.
        QTest::qWait(60);
        QVERIFY(watch.isNull());
    }
};

// Runs the tests on a QCoreApplication, without a window system. The moc file is included below
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestMovieDialog)
#include "tst_movie_dialog.moc"
