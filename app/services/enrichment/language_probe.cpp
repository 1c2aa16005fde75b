/*
 * Finds which audio and subtitle languages a stream carries by loading it in a short-lived media
 * engine and reading its track list. A probe looks in memory, then in the stored preference, and
 * only then starts an engine; a found answer is written back to both places. One shared state
 * names the engine in use and a claim number that settles which caller may make the next one.
 * Other calls can run while a probe waits, so it checks again afterwards whether the engine slot
 * is still its own.
 */
#include "language_probe.h"

#include "base/app_log.h"
#include "base/clock.h"
#include "base/completion.h"
#include "base/log_tags.h"
#include "base/pref_keys.h"
#include "base/preferences.h"
#include "models/xtream_config.h"
#include "player/mpv_engine.h"
#include "player/mpv_names.h"

#include <QHash>
#include <QPointer>

#include <openssl/evp.h>

using namespace std::chrono_literals;

namespace {

constexpr auto kLimit = 10s;

struct State {
    QHash<QString, StreamLanguages> mem;
    // Clears itself when the engine is destroyed, so it can't dangle if the engine goes away by
    // another route.
    QPointer<MpvEngine> active;
    // Taken by each probe before it waits for the previous engine to go, and by every cancel: a
    // probe whose claim was taken meanwhile makes no engine, so none is left that no one can end.
    quint64 claim = 0;
    LanguageProbe::Source source;
};

// Made on first use and never deleted, so no destructor runs for it while the process exits.
State& state()
{
    static auto* s = new State;
    return *s;
}

// A prefix test, so "en", "eng", "en-us" and a track title such as "english" all count. Entries
// must already be in lower case, as languagesOf leaves them.
bool anyEnglish(const QStringList& languages)
{
    for (const QString& l : languages)
        if (l.startsWith(QLatin1String("en")))
            return true;
    return false;
}

// The backslash has to be doubled first; done last, it would double the ones just put before ","
// and "|". An entry "a,b" is written as "a\,b", which splitEscaped reads back as one entry.
QString escaped(const QStringList& items)
{
    QStringList out;
    for (QString item : items)
        out << item.replace(QLatin1Char('\\'), QLatin1String("\\\\"))
                   .replace(QLatin1Char(','), QLatin1String("\\,"))
                   .replace(QLatin1Char('|'), QLatin1String("\\|"));
    return out.join(QLatin1Char(','));
}

// Splits at unescaped `sep` from `from`; stops at `stop` (unescaped) and answers where it stopped.
QStringList splitEscaped(const QString& text, qsizetype& pos, QChar stop)
{
    QStringList out;
    QString current;
    for (; pos < text.size(); ++pos) {
        const QChar c = text[pos];
        // Takes the next character literally, whatever it is. A lone backslash at the very end has
        // nothing to escape and is kept as text.
        if (c == QLatin1Char('\\') && pos + 1 < text.size()) {
            current += text[++pos];
        } else if (c == QLatin1Char(',')) {
            // Empty entries are dropped, so an empty section reads back as an empty list and not
            // as a list holding one empty string.
            if (!current.isEmpty())
                out << current;
            current.clear();
        } else if (!stop.isNull() && c == stop) {
            // Leaves pos on the stop character, so the caller can check what follows it. Without a
            // stop, pos ends at the size of the text.
            break;
        } else {
            current += c;
        }
    }
    if (!current.isEmpty())
        out << current;
    return out;
}

// Only real audio and subtitle tracks count; a list with neither is not an answer yet.
std::optional<StreamLanguages> languagesOf(const QList<MpvTrack>& tracks)
{
    StreamLanguages found;
    bool any = false;
    for (const MpvTrack& t : tracks) {
        if (t.isPseudo())
            continue;
        const bool audio = t.type == QLatin1String("audio");
        if (!audio && t.type != QLatin1String("sub"))
            continue;
        // Set before the name is looked at, so a track with neither language nor title still makes
        // the list an answer, as "?".
        any = true;
        const QString name = (!t.lang.isEmpty()    ? t.lang
                              : !t.title.isEmpty() ? t.title
                                                   : QStringLiteral("?"))
                                 .toLower();
        // Duplicates are dropped within one kind only: two "en" audio tracks give one entry, while
        // an "en" subtitle is still listed on its own.
        QStringList& list = audio ? found.audio : found.subtitles;
        if (!list.contains(name))
            list << name;
    }
    return any ? std::optional(found) : std::nullopt;
}

QString listText(const QStringList& l) { return QLatin1Char('[') + l.join(QStringLiteral(", ")) + QLatin1Char(']'); }

// The engine goes away off the UI thread; its QObject once the handle is gone.
QCoro::Task<void> destroy(MpvEngine* engine)
{
    if (!engine)
        co_return;
    // The engine may be deleted by someone else while dispose is awaited; the guard then turns
    // null and deleteLater is skipped.
    QPointer<MpvEngine> guard(engine);
    co_await engine->dispose();
    if (guard)
        guard->deleteLater();
}

} // namespace

bool StreamLanguages::hasEnglishAudio() const { return anyEnglish(audio); }
bool StreamLanguages::hasEnglishSubs() const { return anyEnglish(subtitles); }

QString StreamLanguages::encode() const
{
    return QStringLiteral("a:") + escaped(audio) + QStringLiteral("|s:") + escaped(subtitles);
}

// For "a:en,fr|s:en" the audio part is read from position 2 and stops at the "|" at 7; the three
// characters "|s:" are skipped and the subtitles start at 10. Text without both markers gives
// none, which makes probe ask the stream again.
std::optional<StreamLanguages> StreamLanguages::decode(const QString& text)
{
    if (!text.startsWith(QLatin1String("a:")))
        return std::nullopt;
    qsizetype pos = 2;
    StreamLanguages out;
    out.audio = splitEscaped(text, pos, QLatin1Char('|'));
    if (pos >= text.size() || !QStringView(text).mid(pos).startsWith(QLatin1String("|s:")))
        return std::nullopt;
    pos += 3;
    out.subtitles = splitEscaped(text, pos, QChar());
    return out;
}

QString LanguageProbe::keyFor(const XtreamConfig& account, qint64 streamId)
{
    QString server = account.server.trimmed();
    while (server.endsWith(QLatin1Char('/')))
        server.chop(1);
    // The line break keeps the two parts apart: without it, server "ab" with user "c" would hash
    // like server "a" with user "bc".
    const QByteArray bytes = (server + QLatin1Char('\n') + account.username).toUtf8();
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    // On failure the length becomes 0, so the unfilled buffer is not read.
    if (EVP_Digest(bytes.constData(), size_t(bytes.size()), digest, &len, EVP_sha256(), nullptr) != 1)
        len = 0;
    const QString account12 =
        QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(digest), int(len)).toHex().left(12));
    return account12 + QLatin1Char(':') + QString::number(streamId);
}

QCoro::Task<void> LanguageProbe::cancelActive()
{
    // Raised even when no engine is active, because a probe may still be waiting for its
    // predecessor to go and must find its claim outdated.
    ++state().claim;
    // The slot is emptied before the wait, so running() is false at once and a second cancel
    // doesn't pick up the same engine.
    QPointer<MpvEngine> engine = std::exchange(state().active, {});
    co_await destroy(engine.data());
}

QCoro::Task<std::optional<StreamLanguages>> LanguageProbe::probe(QString key, QString url)
{
    // A test source comes before both caches, and its answers are not stored.
    if (Source s = state().source) {
        co_return co_await s(key, url);
    }
    if (const auto it = state().mem.constFind(key); it != state().mem.constEnd()) {
        StreamLanguages known = *it;
        co_return known;
    }
    if (const std::optional<QString> stored = Preferences::getString(pref::langProbe(key))) {
        if (std::optional<StreamLanguages> decoded = StreamLanguages::decode(*stored)) {
            state().mem.insert(key, *decoded);
            co_return decoded;
        }
    }
    // If probe A takes claim 5 and probe B takes 6 while A waits below, A finds 6 on waking and
    // gives up, leaving B to make the engine.
    const quint64 claim = ++state().claim;
    QPointer<MpvEngine> previous = std::exchange(state().active, {});
    co_await destroy(previous.data());
    if (state().claim != claim)
        co_return std::nullopt; // a player opened or another probe began while the old engine went

    // It only reads the track list, so it draws no text and sets up no fonts.
    auto* engine = new MpvEngine(MpvEngine::Options{mpv_names::kProbeDemuxerBytes, mpv_names::kProbeLogLevel, false});
    QPointer<MpvEngine> guard(engine);
    if (!engine->isValid()) {
        AppLog::d(log_tag::kProbe, QStringLiteral("language probe failed: the media engine did not start"));
        co_await destroy(engine);
        co_return std::nullopt;
    }
    // No wait lies between the claim check and this line for a valid engine, so no other probe on
    // this thread can fill the slot in between.
    state().active = engine;

    // One answer: the first list with a real track, the limit, or the engine going away.
    async::Completion<std::optional<StreamLanguages>> answer;
    // Receiver for both connections; destroying it cuts them together.
    auto context = std::make_unique<QObject>();
    // Connected before the load command is sent, so an early track list is not missed. Lists
    // without a real track are passed over and the wait goes on.
    QObject::connect(engine, &MpvEngine::tracksChanged, context.get(), [answer](const QList<MpvTrack>& tracks) mutable {
        if (std::optional<StreamLanguages> found = languagesOf(tracks))
            answer.complete(found);
    });
    QObject::connect(engine, &QObject::destroyed, context.get(), [answer]() mutable { answer.complete(std::nullopt); });

    // A recording on disk needs the file protocol, which network streams never get.
    if (url.startsWith(QLatin1Char('/')) || url.startsWith(QLatin1String("file:")))
        co_await engine->setProperty(QString::fromLatin1(mpv_names::kDemuxerLavfO), MpvEngine::localDemuxerOptions());
    const MpvEngine::Reply loaded = co_await engine->command(
        {QString::fromLatin1(mpv_names::kLoadfile), url, QString::fromLatin1(mpv_names::kReplace)});
    std::optional<StreamLanguages> result;
    if (!loaded.ok()) {
        // A probe whose engine was taken by a cancel or a newer probe ends without a log line.
        if (guard && state().active == guard)
            AppLog::d(log_tag::kProbe, QStringLiteral("language probe failed: ") + loaded.message);
    } else {
        bool timedOut = false;
        // The limit counts from the reply to the load command, not from the start of the probe.
        // The callback writes to a local by reference, so the timer is cancelled before that local
        // goes out of scope.
        const quint64 timer = Clock::callAfter(kLimit, context.get(), [answer, &timedOut]() mutable {
            timedOut = true;
            answer.complete(std::nullopt);
        });
        result = co_await answer;
        Clock::cancel(timer);
        if (timedOut && !result)
            AppLog::d(log_tag::kProbe, QStringLiteral("no track list within 10 s for ") + key);
    }
    context.reset(); // stop listening

    // Only a found answer is stored; after a time-out or failure the next call for the key starts
    // a new engine.
    if (result) {
        state().mem.insert(key, *result);
        Preferences::setString(pref::langProbe(key), result->encode());
        AppLog::d(log_tag::kProbe, QStringLiteral("languages for %1: audio=%2 subs=%3")
                                       .arg(key, listText(result->audio), listText(result->subtitles)));
    }
    // By now the slot may belong to a newer probe, whose engine must stay registered.
    if (guard && state().active == guard)
        state().active.clear();
    co_await destroy(guard.data());
    co_return result;
}

void LanguageProbe::setSource(Source s) { state().source = std::move(s); }

bool LanguageProbe::running() { return !state().active.isNull(); }

void LanguageProbe::resetForTests()
{
    State& s = state();
    s.mem.clear();
    s.source = {};
}
