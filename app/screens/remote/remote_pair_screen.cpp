/*
 * Takes the big screen through one pairing window at a time, using the shared RemoteHost.
 * openWindow() wipes the last outcome, asks the host for a ticket and starts a one-second clock.
 * The window ends when a phone pairs, when the clock runs out or when the host closes it, and each
 * of these stops the clock and withdraws the copied code. Apart from the name, all properties
 * share the changed() signal, so a step first writes its whole state and then emits once.
 */
#include "remote_pair_screen.h"

#include "base/detached.h"
#include "platform/clipboard.h"
#include "services/remote/remote_host.h"

#include <QPointer>

using namespace std::chrono_literals;

namespace {
QString noNetwork()
{
    return QStringLiteral("No network connection found. Connect this device to the same Wi-Fi as your phone and try "
                          "again.");
}
} // namespace

RemotePairScreenState::RemotePairScreenState(QObject* parent) : QObject(parent)
{
    countdown_.setInterval(1s);
    connect(&countdown_, &ClockTimer::timeout, this, &RemotePairScreenState::tick);
    connect(RemoteHost::instance(), &RemoteHost::lastPairedNameChanged, this, [this](const QString& name) {
        // A non-empty name marks the window as won: expired() stays false from here on, and the
        // handler for the window's end below ignores its signal.
        pairedName_ = name;
        pairingSaved_ = RemoteHost::lastPairingSaved();
        countdown_.stop();
        releaseClipboard();
        Q_EMIT changed();
    });
    // The host closed the window before the countdown did (too many wrong codes): a dead code
    // must not stay on screen.
    connect(RemoteHost::instance(), &RemoteHost::pairingWindowEnded, this, [this](bool early) {
        // Without a ticket the signal belongs to a window already discarded by openWindow(). With
        // a paired name set, the ending is the normal result of success and must not replace the
        // paired message.
        if (!ticket_ || !pairedName_.isEmpty())
            return;
        countdown_.stop();
        releaseClipboard();
        if (early)
            closedEarly_ = true;
        else
            remaining_ = 0; // the host's own 180 s, a moment before ours
        Q_EMIT changed();
    });
    connect(RemoteHost::instance(), &RemoteHost::devicesChanged, this, &RemotePairScreenState::changed);
}

RemotePairScreenState::~RemotePairScreenState()
{
    countdown_.stop();
    RemoteHost::endPairing();
    releaseClipboard();
}

void RemotePairScreenState::initState() { async::detached(openWindow()); }

void RemotePairScreenState::setName(const QString& name)
{
    if (name_ == name)
        return;
    name_ = name;
    Q_EMIT nameChanged();
}

QString RemotePairScreenState::address() const
{
    return ticket_ ? ticket_->host + QLatin1Char(':') + QString::number(ticket_->port) : QString();
}

QString RemotePairScreenState::pairedMessage() const
{
    if (pairedName_.isEmpty())
        return {};
    return pairedName_ + QStringLiteral(" is now paired.\n") +
           (pairingSaved_ ? QStringLiteral("It will reconnect on its own from now on.")
                          : QStringLiteral("This screen could not save it (the keyring is locked): pair it again after "
                                           "Quendal restarts."));
}

QString RemotePairScreenState::countdown() const
{
    // Clamped so that a value below zero cannot print a negative time. Seconds are padded to two
    // digits: 179 gives 2:59 and 65 gives 1:05.
    const int left = qMax(0, remaining_);
    return QStringLiteral("Code expires in %1:%2").arg(left / 60).arg(left % 60, 2, 10, QLatin1Char('0'));
}

QVariantList RemotePairScreenState::devices() const
{
    QVariantList out;
    for (const PairedDevice& d : RemoteHost::devices()) {
        out.append(QVariantMap{
            {QStringLiteral("id"), d.id},
            {QStringLiteral("name"), d.name},
            {QStringLiteral("paired"),
             QStringLiteral("Paired ") + d.at.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))}});
    }
    return out;
}

void RemotePairScreenState::pairAgain() { async::detached(openWindow()); }

QCoro::Task<void> RemotePairScreenState::openWindow()
{
    QPointer<RemotePairScreenState> self(this);
    // Numbers this attempt so that a slow answer cannot overwrite a later one. If pairAgain() is
    // pressed during attempt 1, attempt 2 raises the counter, and attempt 1 finds 1 != 2 on
    // resuming and leaves.
    const quint64 generation = ++generation_;
    error_.clear();
    ticket_.reset();
    pairedName_.clear();
    closedEarly_ = false;
    // Refilled before the await, so expired() is false while the host is working. It also stays
    // full if no ticket comes, which leaves the error as the only message.
    remaining_ = kSeconds;
    countdown_.stop();
    releaseClipboard(); // the old window's ticket pairs no more
    Q_EMIT changed();
    const std::optional<PairingTicket> ticket = co_await RemoteHost::beginPairing(name_);
    if (!self || generation != generation_)
        co_return;
    if (!ticket) {
        error_ = noNetwork();
        Q_EMIT changed();
        co_return;
    }
    ticket_ = ticket;
    // The clock starts only once the ticket is there, so waiting for the host costs none of the
    // 180 seconds.
    countdown_.start();
    Q_EMIT changed();
}

void RemotePairScreenState::tick()
{
    --remaining_;
    // At zero the host is told to end the window as well, so that the code stops working when the
    // page shows it as expired. The ticket is kept; expired() is what tells the page.
    if (remaining_ <= 0) {
        countdown_.stop();
        RemoteHost::endPairing();
        releaseClipboard();
    }
    Q_EMIT changed();
}

void RemotePairScreenState::remove(const QString& id)
{
    QPointer<RemotePairScreenState> self(this);
    // The guard and the id are parameters, not captures, so they survive the await in the
    // coroutine's frame after this temporary lambda is gone.
    async::detached([](QPointer<RemotePairScreenState> self, QString id) -> QCoro::Task<void> {
        co_await RemoteHost::forget(id);
        if (self)
            Q_EMIT self->changed();
    }(self, id));
}

void RemotePairScreenState::copyCode()
{
    const QString text = ticketText();
    if (text.isEmpty())
        return;
    clipboard::setText(text);
    // The exact text is remembered, not just a flag, because releaseClipboard() compares it with
    // the clipboard to tell this code from something copied later.
    copied_ = text;
    Q_EMIT changed();
}

void RemotePairScreenState::releaseClipboard()
{
    // Empty means nothing of this page's is on the clipboard, which makes repeated calls from the
    // several ways a window can end harmless.
    if (copied_.isEmpty())
        return;
    // Whatever the user copied since stays.
    if (clipboard::text() == copied_)
        clipboard::clear();
    copied_.clear();
}
