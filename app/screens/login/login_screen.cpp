/*
 * Turns a pasted link, typed account fields or a picked file into an account record, has it
 * verified and hands it to the onLogin handler. _connect runs the sequence, and in URL mode
 * pairing codes are diverted before the text is parsed. A step that fails shows its text through
 * fail(), which also clears loading_, the flag that keeps a second attempt out. The screen may be
 * destroyed during a wait, so the coroutines hold a QPointer and test it before they touch members
 * again. The first-run disclaimer runs beside this as a loop of its own.
 */
#include "login_screen.h"

#include "base/detached.h"
#include "base/preferences.h"
#include "l10n/app_strings.h"
#include "platform/credential_store.h"
#include "services/remote/pairing_ticket.h"
#include "services/remote/remote_protocol.h"
#include "services/ui/screen_urls.h"
#include "services/ui/ui_host.h"
#include "services/user/account_check.h"
#include "services/user/login_input.h"

#include <QCoroFuture>
#include <QtConcurrent>

#include <exception>

namespace {
const QUrl kRemoteControlScreen{screen_url::kRemoteControlScreen};

// Rethrows the stored exception to sort it by type. The keyring case must come before
// std::exception, and the last branch takes whatever is not derived from it.
QString exceptionText(std::exception_ptr e)
{
    try {
        std::rethrow_exception(std::move(e));
    } catch (const CredentialStoreError& x) {
        // The password has nowhere else to go: the user must get the keyring going.
        switch (x.reason()) {
        case CredentialStoreError::Reason::locked: return app_strings::tr(QStringLiteral("login.keyringDismissed"));
        case CredentialStoreError::Reason::declined: return app_strings::tr(QStringLiteral("login.keyringDeclined"));
        case CredentialStoreError::Reason::unavailable: break;
        }
        return app_strings::tr(QStringLiteral("login.keyringUnavailable"));
    } catch (const std::exception& x) {
        return QString::fromUtf8(x.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}
} // namespace

LoginScreenState::LoginScreenState(QObject* parent) : QObject(parent) {}

LoginScreenState::~LoginScreenState()
{
    // A disclaimer left open by a screen that went (a playlist sent from a phone) goes with it.
    if (disclaimerDialog_ >= 0)
        UiHost::instance()->dismissDialog(disclaimerDialog_);
}

QVariant LoginScreenState::loginHandlerValue() const { return onLogin ? QVariant::fromValue(onLogin) : QVariant(); }

void LoginScreenState::setLoginHandlerValue(const QVariant& handler)
{
    onLogin = handler.value<LoginHandler>();
    Q_EMIT loginHandlerChanged();
}

// Opens the way for checkDisclaimer, which does nothing before this.
void LoginScreenState::initState() { started_ = true; }

void LoginScreenState::setAddMode(bool on)
{
    if (addMode_ == on)
        return;
    addMode_ = on;
    Q_EMIT addModeChanged();
}

// A value outside the enum is ignored, so _connect can treat whatever is neither UrlMode nor
// XtreamMode as a file.
void LoginScreenState::setMode(int mode)
{
    if (mode < UrlMode || mode > FileMode || mode == mode_)
        return;
    mode_ = mode;
    Q_EMIT modeChanged();
}

void LoginScreenState::setField(QString& field, const QString& text)
{
    if (field == text)
        return;
    field = text;
    Q_EMIT fieldsChanged();
}

void LoginScreenState::setFilePath(const QString& path)
{
    if (filePath_ == path)
        return;
    filePath_ = path;
    Q_EMIT filePathChanged();
}

// "/lists/tv.m3u" gives "tv.m3u"; a path without a slash is returned whole, and an empty one stays
// empty.
QString LoginScreenState::fileName() const { return filePath_.section(QLatin1Char('/'), -1); }

void LoginScreenState::setLoading(bool on)
{
    if (loading_ == on)
        return;
    loading_ = on;
    Q_EMIT loadingChanged();
}

void LoginScreenState::setError(const QString& text)
{
    if (error_ == text)
        return;
    error_ = text;
    Q_EMIT errorChanged();
}

void LoginScreenState::fail(const QString& text)
{
    setError(text);
    setLoading(false);
}

void LoginScreenState::connectPressed()
{
    if (!loading_)
        async::detached(_connect());
}

QCoro::Task<void> LoginScreenState::_connect()
{
    if (loading_)
        co_return;
    QPointer<LoginScreenState> self(this);
    setLoading(true);
    // The error of the last attempt goes now, so that it is not read as the result of this one.
    setError(QString());

    LoginInput input;
    if (mode_ == UrlMode) {
        const QString text = url_.trimmed();
        if (text.isEmpty()) {
            fail(QStringLiteral("Paste a URL or M3U link"));
            co_return;
        }
        // True means the text was a pairing code, good or bad, and has been dealt with; parsing it
        // as a URL as well would put a second, misleading error on the screen.
        const bool handled = co_await _maybeStartPairing(text);
        if (handled || !self)
            co_return;
        input = login_input::fromUrl(text);
    } else if (mode_ == XtreamMode) {
        input = login_input::fromFields(server_, username_, password_);
    } else {
        // Playlists reach 100 MB: the file is read and searched on a worker thread.
        QFuture<LoginInput> job = QtConcurrent::run([path = filePath_] { return login_input::fromFile(path); });
        // The lambda holds its own copy of the path, so the worker never reads this object, which
        // may be gone before the file is read.
        const LoginInput loaded = co_await job;
        if (!self)
            co_return;
        input = loaded;
    }
    // Each of the three branches reports bad input this way: no config, and the reason in error.
    if (!input.config) {
        fail(input.error);
        co_return;
    }

    // An empty answer means that the account passed; other text is the message to show.
    const QString problem = co_await AccountCheck::verify(*input.config);
    if (!self)
        co_return;
    if (!problem.isEmpty()) {
        fail(problem);
        co_return;
    }
    co_await login(*input.config);
    // On success the spinner stays: the caller replaces or closes this screen.
}

// Awaits the handler and turns an exception from it into the screen's error text. Without a
// handler it does nothing.
QCoro::Task<void> LoginScreenState::login(XtreamConfig config)
{
    QPointer<LoginScreenState> self(this);
    std::exception_ptr failure;
    try {
        if (onLogin) {
            auto handler = onLogin; // the screen may go while the handler runs
            co_await handler(config);
        }
    } catch (...) {
        // Only stored here and shown below, once it is known whether the screen still exists. The
        // text passes through AccountCheck::mask with the config before it is shown.
        failure = std::current_exception();
    }
    // A store, keyring or playlist-limit failure is this screen's to show, once.
    if (failure && self)
        self->fail(AccountCheck::mask(exceptionText(failure), config));
}

// Answers whether the text was taken as a pairing code. A valid ticket opens the remote control
// screen, a damaged or too new one shows an error, and other text gives false so that _connect
// goes on with it as a URL.
QCoro::Task<bool> LoginScreenState::_maybeStartPairing(QString text)
{
    QPointer<LoginScreenState> self(this);
    if (PairingTicket::tryParse(text)) {
        if (self) {
            // Reset before the push, because this coroutine then waits on the pushed screen: the
            // user comes back to an idle form with the code gone from its field.
            setLoading(false);
            setError(QString());
            setUrlText(QString());
            co_await UiHost::push(kRemoteControlScreen, {{QStringLiteral("pairingCode"), text}});
        }
        co_return true;
    }
    if (!login_input::looksLikePairing(text))
        co_return false;
    fail(remote_protocol::validateScan(text) == PairingScanResult::unsupportedVersion
             ? QStringLiteral("That screen is running a newer Quendal. Update this phone first.")
             : QStringLiteral("That pairing code is damaged. Show a new one on the screen."));
    co_return true;
}

void LoginScreenState::filePicked(const QUrl& file)
{
    // A local file becomes a plain path; another kind of URL keeps its full text.
    const QString path = file.isLocalFile() ? file.toLocalFile() : file.toString();
    if (path.isEmpty())
        return;
    setFilePath(path);
    setError(QString());
}

void LoginScreenState::filePickFailed(const QString& reason)
{
    setError(QStringLiteral("Failed to pick file: ") + reason);
}

void LoginScreenState::openPairScreen()
{
    // Titled as the card that opens it: here a phone sends a playlist, it is no remote yet.
    async::detached(UiHost::push(QUrl(screen_url::kRemotePairScreen),
                                 {{QStringLiteral("name"), QStringLiteral("Quendal")},
                                  {QStringLiteral("title"), app_strings::tr(QStringLiteral("login.addFromPhone"))}}));
}

void LoginScreenState::openRemoteControl()
{
    if (!loading_)
        async::detached(UiHost::push(kRemoteControlScreen));
}

// On the first-run screen this gives false without popping anything, since the && stops at
// addMode_.
bool LoginScreenState::goBack() { return addMode_ && UiHost::pop(); }

// disclaimerRunning_ keeps a repeated call from starting a second loop, which would stack another
// dialog on the first.
void LoginScreenState::checkDisclaimer()
{
    if (started_ && !addMode_ && !disclaimerRunning_)
        async::detached(showDisclaimer());
}

QCoro::Task<void> LoginScreenState::showDisclaimer()
{
    QPointer<LoginScreenState> self(this);
    disclaimerRunning_ = true;
    // Whatever closes the dialog without the agreement (a stray dismissal) brings it back.
    while (self && !self->addMode_ && Preferences::getBool(disclaimerKey()) != true) {
        auto shown = UiHost::showDialog(QUrl(screen_url::kDisclaimerDialog),
                                        {{QStringLiteral("loginState"), QVariant::fromValue(self.data())}}, false);
        // The dialog has been started but not awaited yet, so the last open id is taken as its
        // own. The destructor needs that id while the wait below lasts.
        const QList<int> open = UiHost::openDialogs();
        self->disclaimerDialog_ = open.isEmpty() ? -1 : open.last();
        co_await std::move(shown);
        // Back to -1 once the dialog has closed, so that the destructor does not dismiss by a
        // stale id.
        if (self)
            self->disclaimerDialog_ = -1;
    }
    if (self)
        self->disclaimerRunning_ = false;
}

// Writes the key that the loop in showDisclaimer reads: a stored true ends the loop after the
// dialog closes.
bool LoginScreenState::agreeDisclaimer() { return Preferences::setBool(disclaimerKey(), true); }
