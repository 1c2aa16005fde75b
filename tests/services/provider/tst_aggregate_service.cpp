/*
 * Runs AggregateXtreamService over three playlists held in memory and checks that their lists come
 * out as one, with ids that lead later calls back to the right playlist. A is the primary and
 * keeps its ids; the playlist at position k has its numeric ids moved up by (k + 1) * R and its
 * category ids prefixed with "ag", k and a colon, so C's stream 17 becomes 3 * R + 17 and its
 * category 5 becomes "ag2:5". Each StandIn records its calls, which the tests compare with what
 * should have reached it. Tests use run() for answers that come at once, and startTask() with
 * Gates when the order matters.
 */
#include "base/app_log.h"
#include "services/provider/aggregate_xtream_service.h"
#include "test_home.h"
#include "wait_task.h"

#include <QtTest>

#include <QCoroSignal>

#include <stdexcept>

namespace {

// Several tests spell ids out as text, for example "150000881" for 3 * R + 881. Those literals
// hold while the range is 50000000, so a change of kRange means changing them too.
constexpr qint64 R = AggregateXtreamService::kRange;

// Lets a test decide when a stand-in's answer arrives.
class Gate : public QObject {
    Q_OBJECT
public:
    void open()
    {
        // Set before the signal, so code woken by it already finds the gate open. Nothing closes a
        // gate again.
        opened_ = true;
        Q_EMIT opened();
    }
    bool isOpen() const { return opened_; }
Q_SIGNALS:
    void opened();

private:
    bool opened_ = false;
};

// A playlist with fixed lists that records what it is asked and can fail or hold its answers.
class StandIn : public XtreamService {
public:
    explicit StandIn(const QString& host)
        : XtreamService(XtreamConfig{host, QStringLiteral("http://") + host, QStringLiteral("u"), QStringLiteral("p")})
    {
    }

    // Served for live, film and series categories alike.
    QList<Category> cats;
    QList<LiveStream> live;
    QList<VodStream> vod;
    QList<SeriesInfo> series;
    SeasonEpisodes episodes;
    // Read when the answer is due, after any wait at the gate.
    bool fail = false;
    // Not owned, and null means answer at once. A gate must outlive the calls that wait on it.
    Gate* gate = nullptr;
    // One entry per call, in order, such as "live(5)" or "vod(*)!": the star stands for no
    // category and the "!" for a refresh.
    QStringList calls;
    QStringList* finishLog = nullptr; // shared log of answers in the order they came
    int cleared = 0;

    QCoro::Task<QList<Category>> getLiveCategories(bool refresh) override
    {
        return answer(QStringLiteral("liveCats") + flag(refresh), cats);
    }
    QCoro::Task<QList<Category>> getVodCategories(bool refresh) override
    {
        return answer(QStringLiteral("vodCats") + flag(refresh), cats);
    }
    QCoro::Task<QList<Category>> getSeriesCategories(bool refresh) override
    {
        return answer(QStringLiteral("seriesCats") + flag(refresh), cats);
    }
    QCoro::Task<QList<LiveStream>> getLiveStreams(std::optional<QString> c, bool refresh) override
    {
        return answer(QStringLiteral("live(%1)").arg(c.value_or("*")) + flag(refresh), inCategory(live, c));
    }
    QCoro::Task<QList<VodStream>> getVodStreams(std::optional<QString> c, bool refresh) override
    {
        return answer(QStringLiteral("vod(%1)").arg(c.value_or("*")) + flag(refresh), inCategory(vod, c));
    }
    QCoro::Task<QList<SeriesInfo>> getSeries(std::optional<QString> c, bool refresh) override
    {
        return answer(QStringLiteral("series(%1)").arg(c.value_or("*")) + flag(refresh), inCategory(series, c));
    }
    QCoro::Task<SeasonEpisodes> getSeriesEpisodes(qint64 id) override
    {
        return answer(QStringLiteral("episodes(%1)").arg(id), episodes);
    }
    QCoro::Task<QList<EpgProgram>> getShortEpg(qint64 id, int limit) override
    {
        // The answer carries the playlist's name, so a test can see who gave it; getAccountInfo()
        // does the same with the status.
        EpgProgram p;
        p.title = config().name;
        return answer(QStringLiteral("epg(%1,%2)").arg(id).arg(limit), QList<EpgProgram>{p});
    }
    QCoro::Task<UserInfo> getAccountInfo() override
    {
        UserInfo info;
        info.status = config().name;
        return answer(QStringLiteral("account"), info);
    }
    void clearCache() override { ++cleared; }

private:
    static QString flag(bool refresh) { return refresh ? QStringLiteral("!") : QString(); }

    template <class T>
    static QList<T> inCategory(const QList<T>& all, const std::optional<QString>& c)
    {
        // No category means the whole list. An empty string is different: it is compared like any
        // other id.
        if (!c)
            return all;
        QList<T> out;
        for (const auto& item : all)
            if (item.categoryId == *c)
                out.append(item);
        return out;
    }

    // The common path of the calls that return a task. QCoro tasks start running when called, so
    // the call is recorded before the caller gets the task back. The parameters are taken by value
    // because the coroutine may wait at the gate long after the caller's own values are gone. It
    // uses this after the wait, so whoever asks must keep the playlist alive until then.
    template <class T>
    QCoro::Task<T> answer(QString call, T value)
    {
        calls.append(call);
        // An open gate must be passed without waiting: its signal has already been sent and would
        // not come again.
        if (gate && !gate->isOpen())
            co_await qCoro(gate, &Gate::opened);
        // Logged before the failure below, so a failing answer has its place in the order as well.
        if (finishLog)
            finishLog->append(config().name);
        // The tests compare the reported error with this exact text.
        if (fail)
            throw std::runtime_error("unreachable");
        co_return value;
    }
};

// The fields get values other than their defaults, so one lost in copying shows up in
// mergedCategories().
Category cat(const QString& id, const QString& name)
{
    Category c;
    c.id = id;
    c.rawName = QStringLiteral("|FR| ") + name;
    c.parentId = 3;
    c.country = QStringLiteral("FR");
    c.name = name;
    return c;
}

LiveStream channel(qint64 id, const QString& categoryId)
{
    LiveStream s;
    s.streamId = id;
    s.rawName = s.name = QStringLiteral("Channel %1").arg(id);
    s.epgChannelId = QStringLiteral("ch%1.fr").arg(id);
    s.categoryId = categoryId;
    s.tvArchive = true;
    s.tvArchiveDuration = 7;
    return s;
}

VodStream movie(qint64 id, const QString& categoryId)
{
    VodStream v;
    v.streamId = id;
    v.name = QStringLiteral("Movie %1").arg(id);
    v.categoryId = categoryId;
    v.containerExtension = QStringLiteral("mkv");
    v.tmdbId = QStringLiteral("603");
    return v;
}

SeriesInfo show(qint64 id, const QString& categoryId)
{
    SeriesInfo s;
    s.seriesId = id;
    s.name = QStringLiteral("Show %1").arg(id);
    s.categoryId = categoryId;
    s.backdropPaths = {QStringLiteral("http://img/b.jpg")};
    return s;
}

// Episode ids are text, so a test can also use one that is not a number.
Episode episode(const QString& id)
{
    Episode e;
    e.id = id;
    e.episodeNum = 1;
    e.title = QStringLiteral("Pilot");
    return e;
}

// Runs a task whose stand-ins answer at once.
template <class T>
TaskOutcome<T> run(QCoro::Task<T>&& task)
{
    // An error of the task ends up in the outcome instead of being thrown here, so callers look at
    // error before they rely on value.
    auto out = runOutcome(std::move(task), 5000);
    // The check macros cannot be used in a function that returns a value, so a task that hangs for
    // 5 seconds ends the whole program.
    if (!out.done)
        qFatal("task did not finish");
    return out;
}

template <class T>
QList<qint64> idsOf(const QList<T>& items)
{
    QList<qint64> out;
    for (const auto& item : items) {
        // Decided at compile time, because SeriesInfo keeps its id in a differently named member
        // than the two stream types.
        if constexpr (std::is_same_v<T, SeriesInfo>)
            out.append(item.seriesId);
        else
            out.append(item.streamId);
    }
    return out;
}

template <class T>
QStringList categoriesOf(const QList<T>& items)
{
    QStringList out;
    for (const auto& item : items)
        out.append(item.categoryId);
    return out;
}

// Counts lines that contain the text anywhere, so a shorter text also counts lines with more
// detail after it.
int logLinesWith(const QString& text)
{
    int n = 0;
    for (const auto& line : AppLog::lines())
        n += line.contains(text) ? 1 : 0;
    return n;
}

} // namespace

// Stored playlists [B (enabled), A (active), C (enabled), D (disabled)]: others are {0: B, 2: C}.
class TestAggregateService : public QObject {
    Q_OBJECT

    std::unique_ptr<TestHome> home;
    // Shared with agg, so a test can change a playlist and read its calls while the aggregate uses
    // it.
    std::shared_ptr<StandIn> a, b, c;
    std::shared_ptr<AggregateXtreamService> agg;

private Q_SLOTS:
    void init()
    {
        home = std::make_unique<TestHome>();
        // The log outlives a single test; without this, the line counts would include earlier
        // ones.
        AppLog::resetForTests();
        a = makeService<StandIn>(QStringLiteral("a.tv"));
        b = makeService<StandIn>(QStringLiteral("b.tv"));
        c = makeService<StandIn>(QStringLiteral("c.tv"));
        // The three playlists use the same ids on purpose: without the namespace their entries
        // could not be told apart. The first category bears the playlist's name.
        for (const auto& s : {a, b, c}) {
            s->cats = {cat(QStringLiteral("5"), s->config().name), cat(QStringLiteral("12"), QStringLiteral("News"))};
            s->live = {channel(17, QStringLiteral("5")), channel(18, QStringLiteral("12"))};
            // R - 1 is the highest id that still fits into a range.
            s->vod = {movie(17, QStringLiteral("5")), movie(R - 1, QStringLiteral("12"))};
            s->series = {show(17, QStringLiteral("12"))};
        }
        // The keys are positions among the stored playlists, not a running count: position 1 is A
        // itself, so B and C get 0 and 2.
        agg = makeService<AggregateXtreamService>(a, AggregateXtreamService::Others{{0, b}, {2, c}});
    }
    void cleanup()
    {
        // agg goes first because it shares the playlists, and the home goes last, after everything
        // that was created inside it.
        agg.reset();
        a.reset();
        b.reset();
        c.reset();
        home.reset();
    }

    void keepsThePrimaryAccount()
    {
        QCOMPARE(agg->config(), a->config());
        QCOMPARE(agg->timeout(), a->timeout());
        QCOMPARE(run(agg->getAccountInfo()).value->status, QStringLiteral("a.tv"));
        // Questions about the account go to the primary alone.
        QVERIFY(b->calls.isEmpty() && c->calls.isEmpty());
    }

    void mergedCategories_data()
    {
        QTest::addColumn<int>("kind");
        QTest::newRow("live") << 0;
        QTest::newRow("vod") << 1;
        QTest::newRow("series") << 2;
    }
    void mergedCategories()
    {
        QFETCH(int, kind);
        auto ask = [&](bool refresh) {
            return kind == 0   ? agg->getLiveCategories(refresh)
                   : kind == 1 ? agg->getVodCategories(refresh)
                               : agg->getSeriesCategories(refresh);
        };
        const auto got = run(ask(true));
        QVERIFY2(got.error.isEmpty(), qPrintable(got.error));
        QStringList ids;
        for (const auto& category : *got.value)
            ids.append(category.id);
        QCOMPARE(ids, (QStringList{"5", "12", "ag0:5", "ag0:12", "ag2:5", "ag2:12"}));
        // Everything but the id is copied.
        const Category fromC = got.value->at(4);
        // Index 4 is C's first category: two from A and two from B come before it.
        QCOMPARE(fromC.rawName, QStringLiteral("|FR| c.tv"));
        QCOMPARE(fromC.name, QStringLiteral("c.tv"));
        QCOMPARE(fromC.country, QStringLiteral("FR"));
        QCOMPARE(fromC.parentId, 3);
        // refresh reaches every playlist
        for (const auto& s : {a, b, c}) {
            // A size of 1 also shows that no playlist was asked twice.
            QCOMPARE(s->calls.size(), 1);
            QVERIFY(s->calls.first().endsWith('!'));
        }
    }

    void mergedListsMoveOtherIds()
    {
        const auto live = run(agg->getLiveStreams());
        // B at position 0 is moved by R and C at position 2 by 3 * R. The range from 2 * R stays
        // empty, as it belongs to position 1.
        QCOMPARE(idsOf(*live.value), (QList<qint64>{17, 18, R + 17, R + 18, 3 * R + 17, 3 * R + 18}));
        QCOMPARE(categoriesOf(*live.value), (QStringList{"5", "12", "ag0:5", "ag0:12", "ag2:5", "ag2:12"}));
        // Every other field is the playlist's own.
        LiveStream expected = c->live.first();
        // Compared as a whole object, so a change to any field its comparison covers is noticed,
        // not just to the two set here.
        expected.streamId = 3 * R + 17;
        expected.categoryId = QStringLiteral("ag2:5");
        QCOMPARE(live.value->at(4), expected);

        const auto vod = run(agg->getVodStreams());
        // The highest own id lands on the last place of each range: R - 1 becomes 2 * R - 1 for B
        // and 4 * R - 1 for C, so neighbouring ranges do not meet.
        QCOMPARE(idsOf(*vod.value), (QList<qint64>{17, R - 1, R + 17, 2 * R - 1, 3 * R + 17, 4 * R - 1}));
        QCOMPARE(vod.value->at(2).tmdbId, std::optional<QString>("603"));
        QCOMPARE(vod.value->at(2).containerExtension, QStringLiteral("mkv"));

        const auto series = run(agg->getSeries());
        QCOMPARE(idsOf(*series.value), (QList<qint64>{17, R + 17, 3 * R + 17}));
        QCOMPARE(categoriesOf(*series.value), (QStringList{"12", "ag0:12", "ag2:12"}));
        QCOMPARE(series.value->at(1).backdropPaths, QStringList{"http://img/b.jpg"});
    }

    // Each row gives the category asked for, the one call each playlist should see ("" for none)
    // and the merged result.
    void listsByCategory_data()
    {
        QTest::addColumn<QString>("categoryId");
        QTest::addColumn<QString>("askedA");
        QTest::addColumn<QString>("askedB");
        QTest::addColumn<QString>("askedC");
        QTest::addColumn<QList<qint64>>("ids");
        QTest::addColumn<QStringList>("categories");
        QTest::newRow("other playlist") << "ag2:12"
                                        << ""
                                        << ""
                                        << "live(12)" << QList<qint64>{3 * R + 18} << QStringList{"ag2:12"};
        // A well-formed prefix without a playlist gives an empty list, and the primary is not
        // asked instead.
        QTest::newRow("missing k") << "ag9:12"
                                   << ""
                                   << ""
                                   << "" << QList<qint64>{} << QStringList{};
        QTest::newRow("disabled playlist's k") << "ag3:12"
                                               << ""
                                               << ""
                                               << "" << QList<qint64>{} << QStringList{};
        // The number does not fit into an int. It must count as a missing playlist, not wrap round
        // to an existing one.
        QTest::newRow("k beyond int") << "ag99999999999:12"
                                      << ""
                                      << ""
                                      << "" << QList<qint64>{} << QStringList{};
        QTest::newRow("primary") << "12"
                                 << "live(12)"
                                 << ""
                                 << "" << QList<qint64>{18} << QStringList{"12"};
        // The split is at the first colon, so the rest, "x:y", is B's own id. B is asked but has
        // no such category, hence the empty list.
        QTest::newRow("own id with colons") << "ag0:x:y"
                                            << ""
                                            << "live(x:y)"
                                            << "" << QList<qint64>{} << QStringList{};
        QTest::newRow("no digits is the primary's") << "ag:5"
                                                    << "live(ag:5)"
                                                    << ""
                                                    << "" << QList<qint64>{} << QStringList{};
        // U+0661 is a digit in Unicode but not in ASCII. The prefix takes ASCII digits, so this id
        // goes to the primary unchanged.
        QTest::newRow("non-ASCII digit is the primary's") << QString("ag\u0661:5") << QString("live(ag\u0661:5)") << ""
                                                          << "" << QList<qint64>{} << QStringList{};
        QTest::newRow("upper case is the primary's") << "AG0:5"
                                                     << "live(AG0:5)"
                                                     << ""
                                                     << "" << QList<qint64>{} << QStringList{};
    }
    void listsByCategory()
    {
        QFETCH(QString, categoryId);
        QFETCH(QString, askedA);
        QFETCH(QString, askedB);
        QFETCH(QString, askedC);
        QFETCH(QList<qint64>, ids);
        QFETCH(QStringList, categories);
        const auto got = run(agg->getLiveStreams(categoryId));
        QVERIFY2(got.error.isEmpty(), qPrintable(got.error));
        QCOMPARE(idsOf(*got.value), ids);
        QCOMPARE(categoriesOf(*got.value), categories);
        // Turns "" into an empty list. Comparing whole call lists also catches an extra call to
        // the right playlist.
        auto asked = [](const QString& call) { return call.isEmpty() ? QStringList{} : QStringList{call}; };
        QCOMPARE(a->calls, asked(askedA));
        QCOMPARE(b->calls, asked(askedB));
        QCOMPARE(c->calls, asked(askedC));
    }

    // A primary category that looks namespaced is taken for one.
    void primaryCategoryLookingNamespaced()
    {
        // A has a film in a category with this very name, so the result would be 4 if A were
        // asked. The prefix wins: B is asked for category "1", and its film 8 becomes R + 8.
        a->vod = {movie(4, QStringLiteral("ag0:1"))};
        b->vod = {movie(8, QStringLiteral("1"))};
        const auto got = run(agg->getVodStreams(QStringLiteral("ag0:1")));
        QCOMPARE(idsOf(*got.value), QList<qint64>{R + 8});
        QVERIFY(a->calls.isEmpty());
    }

    void failures_data()
    {
        QTest::addColumn<QString>("failing");
        QTest::addColumn<QString>("categoryId"); // "" for the whole list
        QTest::addColumn<QList<qint64>>("ids");  // empty when the call fails
        // B's films are missing from the result, while A's and C's stay in their places.
        QTest::newRow("other left out of the merged list") << "b"
                                                           << "" << QList<qint64>{17, R - 1, 3 * R + 17, 4 * R - 1};
        QTest::newRow("primary fails the merged list") << "a"
                                                       << "" << QList<qint64>{};
        QTest::newRow("other fails its own category") << "b"
                                                      << "ag0:5" << QList<qint64>{};
        QTest::newRow("other's failure spares the primary's category") << "b"
                                                                       << "5" << QList<qint64>{17};
    }
    void failures()
    {
        QFETCH(QString, failing);
        QFETCH(QString, categoryId);
        QFETCH(QList<qint64>, ids);
        (failing == "a" ? a : b)->fail = true;
        const auto got = run(categoryId.isEmpty() ? agg->getVodStreams() : agg->getVodStreams(categoryId));
        // An empty id list stands for a failed call, so a row here cannot describe a call that
        // succeeds with no results.
        if (ids.isEmpty()) {
            QCOMPARE(got.error, QStringLiteral("unreachable"));
        } else {
            QVERIFY2(got.error.isEmpty(), qPrintable(got.error));
            QCOMPARE(idsOf(*got.value), ids);
        }
    }

    void failingOtherLeavesOutItsCategories()
    {
        c->fail = true;
        const auto got = run(agg->getSeriesCategories());
        // Two categories each from A and B remain, so the last one is B's second.
        QCOMPARE(got.value->size(), 4);
        QCOMPARE(got.value->last().id, QStringLiteral("ag0:12"));
        // The log names the playlist by its stored position, 2 for C.
        QCOMPARE(logLinesWith(QStringLiteral("playlist 2 left out: unreachable")), 1);

        // C is still failing here; with the primary failing too, the whole call fails instead of
        // returning B's part.
        a->fail = true;
        QCOMPARE(run(agg->getSeriesCategories()).error, QStringLiteral("unreachable"));
    }

    // All playlists are asked before any answers; answers arriving in reverse still come out in order.
    void parallelAnswersKeepPlaylistOrder()
    {
        Gate ga, gb, gc;
        QStringList finished;
        a->gate = &ga;
        b->gate = &gb;
        c->gate = &gc;
        for (const auto& s : {a, b, c})
            s->finishLog = &finished;
        const auto out = startTask(agg->getLiveStreams());
        // Checked right after the start, before the event loop has run: the three calls are
        // already out although no gate is open.
        QCOMPARE(a->calls.size() + b->calls.size() + c->calls.size(), 3);
        gc.open();
        gb.open();
        // Two answers may be in, but the primary's is still missing, so the merged list cannot be
        // ready.
        QVERIFY(!out->done);
        ga.open();
        QTRY_VERIFY(out->done);
        // The answers arrived as C, B, A, and the next line shows the list in the order A, B, C
        // all the same.
        QCOMPARE(finished, (QStringList{"c.tv", "b.tv", "a.tv"}));
        QCOMPARE(idsOf(*out->value), (QList<qint64>{17, 18, R + 17, R + 18, 3 * R + 17, 3 * R + 18}));
    }

    // The primary's failure is reported at once; the others finish on their own afterwards.
    void primaryFailureDoesNotWaitForOthers()
    {
        Gate gb;
        b->gate = &gb;
        a->fail = true;
        const auto out = startTask(agg->getVodCategories());
        // B's gate is still closed, so the task can finish here only without B's answer.
        QTRY_VERIFY(out->done);
        QCOMPARE(out->error, QStringLiteral("unreachable"));
        QCOMPARE(b->calls.size(), 1);
        // With agg gone and b released below, the waiting call is the one owner left. If it held
        // no share, B would be destroyed while its coroutine still had to use it.
        agg.reset();
        auto bAlone = std::weak_ptr<StandIn>(b);
        b.reset(); // the pending call keeps its playlist alive
        QVERIFY(!bAlone.expired());
        gb.open();
        // Once the call has finished, its share is released and B is destroyed; otherwise it would
        // be leaked.
        QTRY_VERIFY(bAlone.expired());
    }

    void routedCalls_data()
    {
        QTest::addColumn<qint64>("id");
        QTest::addColumn<QString>("owner"); // "" when no playlist owns it
        QTest::addColumn<qint64>("ownId");
        QTest::newRow("primary") << qint64(17) << "a" << qint64(17);
        // The last id that still belongs to the primary; R itself would already be position 0 with
        // own id 0.
        QTest::newRow("one below the range") << R - 1 << "a" << R - 1;
        QTest::newRow("B at k 0") << R + 17 << "b" << qint64(17);
        QTest::newRow("C at k 2") << 3 * R + 17 << "c" << qint64(17);
        // 3 * R is position 3 - 1 = 2 with remainder 0, so it is C's own id 0.
        QTest::newRow("first of C's range") << 3 * R << "c" << qint64(0);
        // 2 * R + 17 leads to position 1, which has no entry among the others because A holds it.
        QTest::newRow("k 1 has no playlist") << 2 * R + 17 << "" << qint64(0);
        QTest::newRow("beyond every playlist") << 10 * R + 1 << "" << qint64(0);
        // Divided by the range this is still about 184 thousand million, too much for an int. It
        // must find no playlist instead of a wrapped position.
        QTest::newRow("beyond int k") << std::numeric_limits<qint64>::max() << "" << qint64(0);
    }
    void routedCalls()
    {
        QFETCH(qint64, id);
        QFETCH(QString, owner);
        QFETCH(qint64, ownId);
        // Null when nobody owns the id. The expected results are then empty URLs and lists, not
        // errors.
        StandIn* service = owner == "a" ? a.get() : owner == "b" ? b.get() : owner == "c" ? c.get() : nullptr;
        const QString tag = QString::number(ownId);

        QCOMPARE(agg->getLiveUrl(id), service ? service->getLiveUrl(ownId) : QString());
        QCOMPARE(agg->getVodUrl(id, QStringLiteral("mkv")),
                 service ? service->getVodUrl(ownId, QStringLiteral("mkv")) : QString());
        QCOMPARE(agg->getSeriesUrl(QString::number(id), QStringLiteral("mp4")),
                 service ? service->getSeriesUrl(tag, QStringLiteral("mp4")) : QString());
        if (service)
            QVERIFY(agg->getVodUrl(id, QStringLiteral("mkv")).endsWith(QStringLiteral("/%1.mkv").arg(ownId)));

        const auto epg = run(agg->getShortEpg(id, 4));
        QCOMPARE(epg.value->size(), service ? 1 : 0);
        if (service) {
            QCOMPARE(epg.value->first().title, service->config().name);
            QCOMPARE(service->calls.last(), QStringLiteral("epg(%1,4)").arg(ownId));
        }

        const auto seasons = run(agg->getSeriesEpisodes(id));
        // The playlists have no episodes set here, so the result is empty either way; the recorded
        // call below shows whether the id was routed.
        QVERIFY(seasons.value->empty());
        if (service)
            QCOMPARE(service->calls.last(), QStringLiteral("episodes(%1)").arg(ownId));
        else
            QVERIFY(a->calls.isEmpty() && b->calls.isEmpty() && c->calls.isEmpty());
    }

    void seriesUrlOfTextIds()
    {
        // Ids that are not numbers belong to the primary and pass unchanged.
        QCOMPARE(agg->getSeriesUrl(QStringLiteral("ab"), QStringLiteral("mkv")),
                 a->getSeriesUrl(QStringLiteral("ab"), QStringLiteral("mkv")));
        // 150000881 - 3 * 50000000 = 881, so the URL is built by C with its own id.
        QCOMPARE(agg->getSeriesUrl(QStringLiteral("150000881"), QStringLiteral("mkv")),
                 c->getSeriesUrl(QStringLiteral("881"), QStringLiteral("mkv")));
    }

    void episodesMoveIntoTheNamespace()
    {
        // "ab" is there to show what happens to an id that is not a number.
        c->episodes = {{QStringLiteral("Season 1"), {episode("881"), episode("ab")}},
                       {QStringLiteral("Season 2"), {episode("7")}}};
        a->episodes = c->episodes;
        const auto other = run(agg->getSeriesEpisodes(3 * R + 40));
        // 3 * R + 40 reaches C as its own id 40.
        QCOMPARE(c->calls, QStringList{"episodes(40)"});
        QCOMPARE(other.value->size(), size_t(2));
        QCOMPARE(other.value->at(0).first, QStringLiteral("Season 1"));
        QCOMPARE(other.value->at(1).first, QStringLiteral("Season 2"));
        QCOMPARE(other.value->at(0).second.at(0).id, QStringLiteral("150000881"));
        // The id "ab" counts as 0 when it is moved, which leaves the bare start of C's range, 3 *
        // R.
        QCOMPARE(other.value->at(0).second.at(1).id, QStringLiteral("150000000"));
        QCOMPARE(other.value->at(1).second.at(0).id, QStringLiteral("150000007"));
        QCOMPARE(other.value->at(0).second.at(0).title, QStringLiteral("Pilot"));
        // The moved id plays back on C.
        QCOMPARE(agg->getSeriesUrl(other.value->at(0).second.at(0).id, QStringLiteral("mp4")),
                 c->getSeriesUrl(QStringLiteral("881"), QStringLiteral("mp4")));

        // The primary's episodes come through untouched, and there "ab" stays "ab".
        const auto primary = run(agg->getSeriesEpisodes(40));
        QCOMPARE(*primary.value, a->episodes);

        // An episode request has one owner, so its failure is passed on instead of being left out
        // as in a merged list.
        b->fail = true;
        QCOMPARE(run(agg->getSeriesEpisodes(R + 40)).error, QStringLiteral("unreachable"));
    }

    void clearCacheReachesEveryPlaylist()
    {
        agg->clearCache();
        QCOMPARE(a->cleared, 1);
        QCOMPARE(b->cleared, 1);
        QCOMPARE(c->cleared, 1);
    }

    // Provider ids of the range size or more cannot be routed back; the scheme stays and each
    // playlist's first such id is logged once.
    void unroutableIdsAreLoggedOnce()
    {
        // B's R + 5 becomes 2 * R + 5, which lies in the range of position 1 and so no longer
        // leads back to B.
        b->live.append(channel(R + 5, QStringLiteral("5")));
        b->live.append(channel(R + 6, QStringLiteral("5")));
        a->vod.append(movie(7 * R, QStringLiteral("5")));

        const auto live = run(agg->getLiveStreams());
        QCOMPARE(live.value->at(4).streamId, 2 * R + 5); // kept as the scheme gives it
        // Sends the same two ids through the category path, which must not add another line.
        run(agg->getLiveStreams(QStringLiteral("ag0:5")));
        // The shorter text counts every such line for B and the longer one just the line for R +
        // 5. Both being 1 shows that R + 6 was not logged.
        QCOMPARE(logLinesWith(QStringLiteral("playlist 0 sends id")), 1);
        QCOMPARE(logLinesWith(QStringLiteral("playlist 0 sends id 50000005")), 1);

        run(agg->getVodStreams());
        run(agg->getVodStreams(QStringLiteral("5")));
        // The primary's ids are not moved, yet 7 * R would be read as position 6, so it is logged
        // too.
        QCOMPARE(logLinesWith(QStringLiteral("active playlist sends id 350000000")), 1);
        QCOMPARE(logLinesWith(QStringLiteral("sends id")), 2);

        // Episode ids are text but are checked as numbers as well: R + 1 is logged, and 60000000
        // after it is not, which brings the total to 3.
        c->episodes = {{QStringLiteral("Season 1"), {episode("50000001"), episode("60000000")}}};
        run(agg->getSeriesEpisodes(3 * R + 1));
        QCOMPARE(logLinesWith(QStringLiteral("playlist 2 sends id 50000001")), 1);
        QCOMPARE(logLinesWith(QStringLiteral("sends id")), 3);
    }
};

// QtTest creates an application object without a display, which gives the waiting tasks their
// event loop. The .moc include below is needed because Gate and the test class use Q_OBJECT in a
// .cpp file.
QTEST_GUILESS_MAIN(TestAggregateService)
#include "tst_aggregate_service.moc"
