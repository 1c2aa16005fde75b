/*
 * Times reminders against the wall clock and sends them to the desktop's notification server over
 * D-Bus. The schedule methods await init(), decide whether a reminder makes sense, and hand
 * schedule() a deadline and a builder. arm() and fire() then take turns in slices until the
 * deadline has passed, when the builder makes the text and showNow() queues it behind earlier ones
 * of the same key. notify() sends one note and stores the server's id for the next to replace.
 * They share one State, whose generation tells a resumed coroutine that a reset came in between.
 */
#include "notification_service.h"

#include "base/clock.h"
#include "base/detached.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDebug>
#include <QHash>

#include <QCoroSignal>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <deque>
#include <exception>
#include <map>
#include <optional>
#include <stdexcept>

using namespace std::chrono_literals;

namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
// Timers pause while the machine sleeps; waking at least this often re-reads the wall clock.
constexpr qint64 kSliceMs = 60'000;

using Key = std::pair<ReminderKind, int>;

struct Note {
    QString channelId;
    QString channelName;
    QString title;
    QString body;
};

struct Pending {
    Key key;
    qint64 deadlineMs = 0;
    // The Clock handle of the current slice, replaced on each arm() and needed by resetForTest()
    // to cancel it.
    quint64 timer = 0;
    // Builds the notification at the moment it is due; nothing when it has become pointless.
    std::function<std::optional<Note>(qint64 nowMs)> build;
};

struct State {
    bool initialised = false;
    // By scheduling order: the same item scheduled twice waits twice and fires twice.
    std::map<quint64, Pending> pending;
    quint64 nextPending = 1;
    std::map<Key, uint> shown; // server ids, so a newer notification replaces the older
    // A notification of a key waits for the one before it to be answered, whose id it replaces.
    std::map<Key, std::deque<Note>> showing;
    quint64 generation = 0; // bumped by resetForTest
};

State& state()
{
    static auto* s = new State;
    return *s;
}

// Sends the message and suspends until the reply is in. An error reply becomes an exception, so
// callers need not inspect the reply type.
QCoro::Task<QDBusMessage> call(QDBusMessage message)
{
    QDBusPendingCallWatcher watcher(QDBusConnection::sessionBus().asyncCall(message));
    if (!watcher.isFinished())
        co_await qCoro(&watcher, &QDBusPendingCallWatcher::finished);
    const QDBusMessage reply = watcher.reply();
    if (reply.type() == QDBusMessage::ErrorMessage)
        throw std::runtime_error(("notifications: " + reply.errorName() + ": " + reply.errorMessage()).toStdString());
    co_return reply;
}

QDBusMessage method(const QString& name) { return QDBusMessage::createMethodCall(kService, kPath, kService, name); }

QCoro::Task<> notify(Key key, Note note)
{
    auto& s = state();
    QDBusMessage m = method(QStringLiteral("Notify"));
    const auto previous = s.shown.find(key);
    QVariantMap hints;
    hints.insert(QStringLiteral("urgency"), QVariant::fromValue(uchar(1)));
    hints.insert(QStringLiteral("category"), QStringLiteral("x-quendal.") + note.channelId);
    hints.insert(QStringLiteral("x-quendal-channel-name"), note.channelName);
    hints.insert(QStringLiteral("sound-name"), QStringLiteral("message-new-instant"));
    hints.insert(QStringLiteral("desktop-entry"), QStringLiteral("quendal"));
    // A replaces-id of 0 asks the server for a new notification, and an expiry of -1 leaves the
    // display time to the server. The argument types must match the D-Bus signature, hence the
    // explicit uint and int.
    m << QStringLiteral("Quendal") << uint(previous == s.shown.end() ? 0 : previous->second) << QString() << note.title
      << note.body << QStringList() << hints << int(-1);
    const quint64 generation = s.generation;
    const QDBusMessage reply = co_await call(m);
    // A reply that arrives after a reset belongs to the old generation, and its id must not enter
    // the cleared map.
    if (generation == state().generation && !reply.arguments().isEmpty())
        state().shown[key] = reply.arguments().first().toUInt();
}

// The first caller for a key sends everything queued under it, including notes added while it
// waits. Later callers only append and return, so a failure to send their note reaches the first
// caller and not them.
QCoro::Task<> showNow(Key key, Note note)
{
    auto& queue = state().showing[key];
    queue.push_back(std::move(note));
    if (queue.size() > 1)
        co_return; // the one in flight shows it next, replacing itself on screen
    const quint64 generation = state().generation;
    std::exception_ptr failure;
    while (generation == state().generation && !state().showing[key].empty()) {
        try {
            // The note stays at the front while it is being sent, so that a newcomer sees a size
            // above 1 and leaves the sending to this loop. The map is looked up afresh after each
            // wait because a reset may have cleared it.
            co_await notify(key, state().showing[key].front());
        } catch (...) {
            // Kept until the queue is drained, so one failed note does not hold back those behind
            // it. If several fail, the last failure is the one rethrown.
            failure = std::current_exception();
        }
        if (generation == state().generation)
            state().showing[key].pop_front();
    }
    if (generation == state().generation)
        state().showing.erase(key);
    if (failure)
        std::rethrow_exception(failure);
}

void arm(quint64 serial);

void fire(quint64 serial)
{
    auto& s = state();
    auto it = s.pending.find(serial);
    if (it == s.pending.end())
        return;
    const qint64 now = Clock::nowMs();
    if (now < it->second.deadlineMs) { // woken early, or a long delay in slices
        arm(serial);
        return;
    }
    const Key key = it->second.key;
    // Build and copy the key before the erase, which destroys the builder and invalidates the
    // iterator.
    const auto note = it->second.build(now);
    s.pending.erase(it);
    if (note)
        async::detached(showNow(key, *note));
}

void arm(quint64 serial)
{
    Pending& p = state().pending.at(serial);
    // A deadline 150 s away is waited for in slices of 60, 60 and 30 s, and one already passed
    // gives 0. at() throws for an unknown serial, so the entry must exist before arm() is called.
    const qint64 wait = std::clamp<qint64>(p.deadlineMs - Clock::nowMs(), 0, kSliceMs);
    // Captures the serial and not the entry, so a timer that outlives its entry finds nothing in
    // fire() and ends there.
    p.timer = Clock::callAfter(Clock::Ms(wait), nullptr, [serial] { fire(serial); });
}

void schedule(Key key, qint64 deadlineMs, std::function<std::optional<Note>(qint64)> build)
{
    auto& s = state();
    const quint64 serial = s.nextPending++;
    s.pending.emplace(serial, Pending{key, deadlineMs, 0, std::move(build)});
    arm(serial);
}

// The explicit seed 0 keeps the id independent of Qt's per-process hash seed. A signed hash of
// -1234567 gives 34567. Different titles can share a value, in which case their notifications of
// one kind replace each other.
int titleHash(const QString& title) { return int(std::abs(qint64(int(qHash(title, 0))))) % 100000; }

QString quoted(const QString& text) { return QLatin1Char('"') + text + QLatin1Char('"'); }

Note programmeNote(const QString& channel, const QString& programme, const QString& when)
{
    return {QStringLiteral("epg_reminders"), QStringLiteral("EPG Reminders"),
            QStringLiteral("Starting Soon: ") + programme, channel + when};
}

} // namespace

QCoro::Task<> NotificationService::init()
{
    auto& s = state();
    if (s.initialised)
        co_return;
    if (!QDBusConnection::sessionBus().isConnected())
        throw std::runtime_error("notifications: no session bus");
    // The desktop grants alerts without asking; being answered is the permission.
    co_await call(method(QStringLiteral("GetServerInformation")));
    state().initialised = true;
}

QCoro::Task<> NotificationService::scheduleResumeReminder(qint64 durationMs, qint64 positionMs, QString title)
{
    co_await init();
    const double fraction = durationMs < 1 ? 0.0 : double(positionMs) / double(durationMs);
    // Both bounds are strict: an unstarted item, one at 90% or beyond, and one with no known
    // duration get no reminder.
    if (!(fraction > 0 && fraction < 0.9))
        co_return;
    // With 2,400,000 of 6,000,000 ms played the fraction is 0.4 and the text says 60 min. The
    // number is fixed now, not when the reminder fires.
    const qint64 minutes = std::llround(double(durationMs - positionMs) / 60000.0);
    const Note note{QStringLiteral("resume_reminders"), QStringLiteral("Resume Watching"),
                    QStringLiteral("Continue Watching"),
                    title + QStringLiteral(" - ") + QString::number(minutes) + QStringLiteral(" min remaining")};
    schedule({ReminderKind::resume, resumeId(title)}, Clock::nowMs() + 86'400'000,
             [note](qint64) { return std::optional(note); });
    qDebug().noquote() << QStringLiteral("Scheduled resume reminder for ") + quoted(title) + QStringLiteral(" in 24h");
}

QCoro::Task<> NotificationService::scheduleExpiryReminder(QDateTime expiresAt, QString title)
{
    co_await init();
    const qint64 expiry = expiresAt.toMSecsSinceEpoch();
    const qint64 at = expiry - 2 * 3'600'000;
    const qint64 now = Clock::nowMs();
    // An item with less than two hours left gets no warning at all, since the text promises two
    // hours.
    if (at < now)
        co_return;
    const Note note{QStringLiteral("expiry_reminders"), QStringLiteral("Download Expiry"),
                    QStringLiteral("Download Expiring Soon"), title + QStringLiteral(" will expire in 2 hours")};
    // Woken after a long sleep past the expiry itself, the warning would be wrong.
    schedule({ReminderKind::expiry, expiryId(title)}, at,
             [note, expiry](qint64 t) { return t < expiry ? std::optional(note) : std::nullopt; });
    qDebug().noquote() << QStringLiteral("Scheduled expiry reminder for ") + quoted(title) + QStringLiteral(" in ") +
                              QString::number((at - now) / 3'600'000) + QLatin1Char('h');
}

QCoro::Task<> NotificationService::scheduleEpgReminder(QString channelName, int id, QString programmeTitle,
                                                       QDateTime start)
{
    co_await init();
    const qint64 startMs = start.toMSecsSinceEpoch();
    const qint64 at = startMs - 900'000;
    const qint64 now = Clock::nowMs();
    const QString startsAt = QStringLiteral(" - starts at ") + start.toLocalTime().toString(QStringLiteral("HH:mm"));
    const Key key{ReminderKind::programme, id};
    // For a 20:00 start, a call at 19:30 schedules for 19:45, a call from 19:45 on shows the start
    // time at once, and a call at 20:00 or later does nothing.
    if (at > now) {
        const Note soon = programmeNote(channelName, programmeTitle, QStringLiteral(" - starts in 15 minutes"));
        const Note late = programmeNote(channelName, programmeTitle, startsAt);
        // After a sleep the fifteen minutes may no longer hold; a started programme needs no reminder.
        schedule(key, at, [soon, late, at, startMs](qint64 t) {
            // Firing at 19:45:30 for a 20:00 start still says 15 minutes; from 19:46:00 the text
            // names the start time instead.
            return t >= startMs ? std::nullopt : std::optional(t - at < kSliceMs ? soon : late);
        });
        qDebug().noquote() << QStringLiteral("Scheduled EPG reminder #") + QString::number(id) +
                                  QStringLiteral(" for ") + quoted(programmeTitle) + QStringLiteral(" in ") +
                                  QString::number((at - now) / 60000) + QLatin1Char('m');
    } else if (startMs > now) {
        co_await showNow(key, programmeNote(channelName, programmeTitle, startsAt));
    }
}

bool NotificationService::isScheduled(ReminderKind kind, int id)
{
    const Key key{kind, id};
    const auto& pending = state().pending;
    // Entries are keyed by serial, so finding a key takes a scan. fire() erases the entry before
    // showing it, so a reminder on screen no longer counts.
    return std::any_of(pending.begin(), pending.end(), [&](const auto& entry) { return entry.second.key == key; });
}

// The resume and expiry ranges overlap: 120000 is hash 70000 here and 20000 in expiryId(). The
// kind in Key keeps the two apart.
int NotificationService::resumeId(const QString& title) { return 50000 + titleHash(title); }
int NotificationService::expiryId(const QString& title) { return 100000 + titleHash(title); }

void NotificationService::resetForTest()
{
    auto& s = state();
    for (auto& [key, p] : s.pending)
        Clock::cancel(p.timer);
    s.pending.clear();
    s.shown.clear();
    s.showing.clear();
    s.initialised = false;
    // Stops a showNow() loop that is suspended across the reset. nextPending is not reset, so an
    // old serial cannot match a new reminder.
    ++s.generation;
}
