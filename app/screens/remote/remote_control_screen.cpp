/*
 * Runs the phone's remote page on top of the shared RemoteClient, keeping only the list of saved
 * screens, a busy flag, a status line and a pending code of its own; connection details are read
 * from the client on demand. initState() either pairs with the pending code or reconnects to the
 * last saved screen, so the code must be set before it runs. Pairing and reconnecting share one
 * path: raise busy, show a status, await the client, check that the page still exists, then lower
 * busy and clear or replace the status. Actions from the page start detached coroutines, which may
 * outlive this object.
 */
#include "remote_control_screen.h"

#include "base/detached.h"
#include "services/remote/remote_protocol.h"
#include "services/ui/screen_urls.h"
#include "services/ui/ui_host.h"

#include <QPointer>
#include <QTimer>

using namespace std::chrono_literals;

namespace {
QString pairingWith(const QString& name) { return QStringLiteral("Pairing with ") + name + QStringLiteral("…"); }
QString connectingTo(const QString& name) { return QStringLiteral("Connecting to ") + name + QStringLiteral("…"); }
QString reconnectingTo(const QString& name) { return QStringLiteral("Reconnecting to ") + name + QStringLiteral("…"); }
QString couldNotReach(const QString& name)
{
    return QStringLiteral("Could not reach ") + name + QStringLiteral(". Is it awake and on the same Wi-Fi?");
}
} // namespace

RemoteControlScreenState::RemoteControlScreenState(QObject* parent) : QObject(parent)
{
    // Both client signals are passed on as the one clientChanged(), the notifier of connected,
    // title, nowPlaying and the other properties that keep no copy here. A getter added over
    // RemoteClient state needs the same notifier to stay fresh.
    connect(RemoteClient::instance(), &RemoteClient::stateChanged, this, &RemoteControlScreenState::clientChanged);
    connect(RemoteClient::instance(), &RemoteClient::screenStateChanged, this,
            &RemoteControlScreenState::clientChanged);
}

RemoteControlScreenState::~RemoteControlScreenState() = default; // the connection stays for the next visit

void RemoteControlScreenState::initState()
{
    // A pending code takes precedence: the saved list is still loaded for display, but no
    // reconnect is started that would compete with the pairing for the client.
    if (!pairingCode_.trimmed().isEmpty()) {
        async::detached(loadSaved());
        QPointer<RemoteControlScreenState> self(this);
        // The zero timer lets initState() return to the event loop before pairing begins.
        // pairingCode_ is read when the timer fires, so a value set in between is the one used.
        QTimer::singleShot(0, this, [self] {
            if (self)
                self->pairWithCode(self->pairingCode_);
        });
    } else {
        async::detached(loadSavedAndReconnect());
    }
}

void RemoteControlScreenState::setPairingCode(const QString& code)
{
    // Only stores the text. initState() is what acts on it, so a code set after the opening has
    // been handled starts no pairing.
    if (pairingCode_ == code)
        return;
    pairingCode_ = code;
    Q_EMIT pairingCodeChanged();
}

QVariantList RemoteControlScreenState::saved() const
{
    // Built afresh on each read and in the order of saved_, so a row's position is the index that
    // reconnectTo() and forget() expect.
    QVariantList out;
    for (const SavedScreen& s : saved_) {
        out.append(QVariantMap{{QStringLiteral("name"), s.name},
                               {QStringLiteral("host"), s.host},
                               {QStringLiteral("port"), s.port},
                               {QStringLiteral("address"), s.host + QLatin1Char(':') + QString::number(s.port)}});
    }
    return out;
}

QString RemoteControlScreenState::title() const
{
    return connected() ? RemoteClient::screenName().value_or(QStringLiteral("Remote")) : QStringLiteral("Remote");
}

QString RemoteControlScreenState::connectedTo() const
{
    return QStringLiteral("Connected to ") + RemoteClient::screenName().value_or(QStringLiteral("screen"));
}

QString RemoteControlScreenState::nowPlaying() const
{
    const QString title = RemoteClient::nowPlaying();
    return title.isEmpty() ? QStringLiteral("Nothing playing") : title;
}

QString RemoteControlScreenState::savedNotice() const
{
    if (!connected() || RemoteClient::pairingSaved())
        return {};
    return QStringLiteral("This phone could not save the pairing (the keyring is locked): it works now, but scan the "
                          "code again next time.");
}

QString RemoteControlScreenState::failureText(RemoteFailure failure)
{
    // There is no default branch, which lets the compiler warn when a new failure has no text. The
    // value none leaves the switch and gets the general message at the end.
    switch (failure) {
    case RemoteFailure::none: break;
    case RemoteFailure::unreachable:
        return QStringLiteral("Could not reach that screen. Check both devices are on the same Wi-Fi.");
    case RemoteFailure::screenNotPairing:
        return QStringLiteral("That screen is not showing a pairing code right now. Open Settings → Phone remote on it "
                              "and try again.");
    case RemoteFailure::rejected: return QStringLiteral("The screen refused the pairing code.");
    case RemoteFailure::impostor:
        return QStringLiteral("That screen failed its security check. Do not continue — someone else on this network "
                              "may be impersonating it.");
    case RemoteFailure::timeout: return QStringLiteral("The screen did not answer in time.");
    }
    return QStringLiteral("Something went wrong.");
}

void RemoteControlScreenState::setBusy(bool busy)
{
    if (busy_ == busy)
        return;
    busy_ = busy;
    Q_EMIT busyChanged();
}

void RemoteControlScreenState::setStatus(const QString& status)
{
    if (status_ == status)
        return;
    status_ = status;
    Q_EMIT statusChanged();
}

QCoro::Task<void> RemoteControlScreenState::loadSaved()
{
    // The guard is taken before the first suspension, because the page can be destroyed while the
    // client answers. After each co_await it must be tested before a member is touched.
    QPointer<RemoteControlScreenState> self(this);
    QList<SavedScreen> screens = co_await RemoteClient::savedScreens();
    if (!self)
        co_return;
    saved_ = screens;
    Q_EMIT savedChanged();
}

QCoro::Task<void> RemoteControlScreenState::loadSavedAndReconnect()
{
    QPointer<RemoteControlScreenState> self(this);
    co_await loadSaved();
    // self has to be tested first, since the second test reads a member. The connection is checked
    // after the load because it may have come up meanwhile, and a live one is left alone.
    if (!self || saved_.isEmpty() || RemoteClient::isConnected())
        co_return;
    // The end of the stored list is the one tried: with A, B and C saved, it is C. It is copied
    // because saved_ can be replaced by another load during the await, and the name is needed
    // again afterwards.
    const SavedScreen last = saved_.last();
    setBusy(true);
    setStatus(reconnectingTo(last.name));
    const bool ok = co_await RemoteClient::reconnect(last);
    if (!self)
        co_return;
    setBusy(false);
    setStatus(ok ? QString() : couldNotReach(last.name));
}

// The screen is taken by value so that it lives in the coroutine's frame. The caller passes an
// element of saved_, and a reference to it would dangle once loadSaved() replaced the list.
QCoro::Task<void> RemoteControlScreenState::reconnect(SavedScreen screen)
{
    QPointer<RemoteControlScreenState> self(this);
    setBusy(true);
    setStatus(connectingTo(screen.name));
    const bool ok = co_await RemoteClient::reconnect(screen);
    if (!self)
        co_return;
    setBusy(false);
    setStatus(ok ? QString() : failureText(RemoteClient::failure()));
}

QCoro::Task<void> RemoteControlScreenState::pairByCode(QString code)
{
    QPointer<RemoteControlScreenState> self(this);
    // Unusable codes return before busy is raised, so these exits have only a status to set and
    // nothing to undo.
    switch (remote_protocol::validateScan(code)) {
    case PairingScanResult::notQuendal: setStatus(QStringLiteral("That is not a Quendal pairing code.")); co_return;
    case PairingScanResult::unsupportedVersion:
        setStatus(QStringLiteral("That screen is running a newer Quendal. Update this phone first."));
        co_return;
    case PairingScanResult::malformed: setStatus(QStringLiteral("That code is damaged. Show a new one.")); co_return;
    case PairingScanResult::valid: break;
    }
    // Dereferenced without a test of its own: this depends on validateScan() answering valid only
    // for text that tryParse() accepts. The two must be changed together.
    const PairingTicket ticket = *PairingTicket::tryParse(code);
    setBusy(true);
    setStatus(pairingWith(ticket.name));
    const bool ok = co_await RemoteClient::pair(ticket);
    if (!self)
        co_return;
    setBusy(false);
    setStatus(ok ? QString() : failureText(RemoteClient::failure()));
    // The list is read again after a successful pairing so that the page shows what the client now
    // has stored. Busy is already down by then, so this reload does not block the buttons.
    if (ok) {
        co_await loadSaved();
    }
}

QCoro::Task<void> RemoteControlScreenState::scanCode()
{
    QPointer<RemoteControlScreenState> self(this);
    // Suspends until the scanner page gives its result. Anything but a non-empty string counts as
    // leaving without a code and changes nothing.
    const QVariant result = co_await UiHost::push(QUrl(screen_url::kScannerPage));
    if (self && result.typeId() == QMetaType::QString && !result.toString().isEmpty())
        self->pairWithCode(result.toString());
}

// Codes from the scanner, from the opening and from the page itself all meet here. pairByCode()
// takes its own copy of the text, so the caller's string need not outlive this call.
void RemoteControlScreenState::pairWithCode(const QString& code) { async::detached(pairByCode(code)); }

void RemoteControlScreenState::scan()
{
    if (!busy_)
        async::detached(scanCode());
}

void RemoteControlScreenState::reconnectTo(int index)
{
    // Busy blocks a second attempt while one is pending. The bounds test covers an index from a
    // row that has gone since the list was last reloaded.
    if (!busy_ && index >= 0 && index < saved_.size())
        async::detached(reconnect(saved_.at(index)));
}

void RemoteControlScreenState::forget(int index)
{
    if (index < 0 || index >= saved_.size())
        return;
    QPointer<RemoteControlScreenState> self(this);
    // The entry is copied before anything is awaited, because the same index may mean another
    // screen after a reload.
    const SavedScreen screen = saved_.at(index);
    // The lambda captures nothing and takes its data as parameters on purpose. Captures would live
    // in the temporary lambda object, gone at the end of this statement, while parameters are kept
    // in the coroutine's frame across the awaits.
    async::detached([](QPointer<RemoteControlScreenState> self, SavedScreen screen) -> QCoro::Task<void> {
        co_await RemoteClient::forgetScreen(screen);
        if (self)
            co_await self->loadSaved();
    }(self, screen));
}

// This name hides QObject::disconnect within the class, so dropping a signal connection from here
// needs the qualified call.
void RemoteControlScreenState::disconnect()
{
    QPointer<RemoteControlScreenState> self(this);
    async::detached([](QPointer<RemoteControlScreenState> self) -> QCoro::Task<void> {
        co_await RemoteClient::disconnect();
        // Emitted here once the disconnect has finished, so the page reads connected() and its
        // companions again at that point.
        if (self)
            Q_EMIT self->clientChanged();
    }(self));
}

void RemoteControlScreenState::send(const QString& type) { RemoteClient::send(type); }

void RemoteControlScreenState::sendText(const QString& text)
{
    if (!text.isEmpty())
        RemoteClient::sendText(text);
}

void RemoteControlScreenState::sendPlaylist(const QString& url, const QString& username, const QString& password)
{
    const QString trimmed = url.trimmed();
    if (trimmed.isEmpty())
        return;
    // The user name is trimmed but the password is passed as typed, since spaces can belong to it.
    // A blank field becomes nullopt rather than an empty string: "  " as user name sends none,
    // while " bob " sends "bob".
    const QString user = username.trimmed();
    RemoteClient::sendPlaylist(trimmed, user.isEmpty() ? std::nullopt : std::optional(user),
                               password.isEmpty() ? std::nullopt : std::optional(password));
    UiHost::showSnackBar(QStringLiteral("Playlist sent to the screen"), 4s);
}
