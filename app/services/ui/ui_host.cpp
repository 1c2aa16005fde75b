/*
 * Keeps the snack queue and the open dialogs in one process-wide state and tells QML about changes
 * through the singleton's signals. A dialog call registers a completion under a new id, emits
 * dialogOpened and suspends; finishDialog() with that id resumes it with the result. Snack bars
 * advance by a clock callback, and screens are passed on to the root navigator.
 */
#include "ui_host.h"

#include "base/completion.h"
#include "base/detached.h"
#include "navigator.h"
#include "services/ui/screen_urls.h"

#include <QQmlEngine>

#include <deque>
#include <map>

namespace {

struct Snack {
    QString text;
    Clock::Ms duration{0};
};

struct HostState {
    std::deque<Snack> queue;
    std::optional<Snack> current;
    // The pending Clock callback that ends the current snack, kept so that resetForTests() can
    // cancel it.
    quint64 expiry = 0;
    int nextDialog = 1;
    std::map<int, async::Completion<QVariant>> dialogs;
    double insetTop = 0, insetBottom = 0;
};

HostState& state()
{
    static auto* s = new HostState;
    return *s;
}

} // namespace

UiHost* UiHost::instance()
{
    static auto* host = new UiHost;
    return host;
}

UiHost* UiHost::create(QQmlEngine*, QJSEngine*)
{
    // Without this the QML engine could take ownership of the object and delete it, while C++ goes
    // on using the same pointer.
    QQmlEngine::setObjectOwnership(instance(), QQmlEngine::CppOwnership);
    return instance();
}

void UiHost::showSnackBar(const QString& text, Clock::Ms duration)
{
    state().queue.push_back(Snack{text, duration});
    // While a snack is showing, the new one only waits in the queue; its turn comes when the
    // running callback fires.
    if (!state().current)
        showNextSnack();
}

// Replaces the current snack with the next in the queue and arms the callback that calls this
// again. With an empty queue current stays unset, and the signal makes snackVisible false.
void UiHost::showNextSnack()
{
    auto& s = state();
    s.current.reset();
    if (!s.queue.empty()) {
        s.current = s.queue.front();
        s.queue.pop_front();
        s.expiry = Clock::callAfter(s.current->duration, instance(), [] { showNextSnack(); });
    }
    Q_EMIT instance()->snackChanged();
}

QString UiHost::snackText() const { return state().current ? state().current->text : QString(); }
bool UiHost::snackVisible() const { return state().current.has_value(); }
double UiHost::pageInsetTop() const { return state().insetTop; }
double UiHost::pageInsetBottom() const { return state().insetBottom; }

void UiHost::setPageInsets(double top, double bottom)
{
    auto& s = state();
    if (top == s.insetTop && bottom == s.insetBottom)
        return;
    s.insetTop = top;
    s.insetBottom = bottom;
    Q_EMIT instance()->pageInsetsChanged();
}

QCoro::Task<QVariant> UiHost::showDialog(QUrl component, QVariantMap properties, bool barrierDismissible)
{
    auto& s = state();
    const int id = s.nextDialog++;
    async::Completion<QVariant> done;
    // Registered before the signal goes out, so a handler that finishes the dialog at once already
    // finds its id.
    s.dialogs.emplace(id, done);
    Q_EMIT instance()->dialogOpened(id, component, properties, barrierDismissible);
    co_return co_await done;
}

QCoro::Task<int> UiHost::ask(QString title, QString text, QStringList buttons, bool barrierDismissible,
                             int dangerButton)
{
    const QVariant answer = co_await showDialog(QUrl(screen_url::kMessageDialog),
                                                {{QStringLiteral("title"), title},
                                                 {QStringLiteral("text"), text},
                                                 {QStringLiteral("buttons"), buttons},
                                                 {QStringLiteral("danger"), dangerButton}},
                                                barrierDismissible);
    bool ok = false;
    const int index = answer.toInt(&ok);
    // A dismissed dialog gives an empty QVariant, which does not convert, so the answer is -1.
    // With two buttons, 0 and 1 pass and 2 becomes -1.
    co_return ok&& index >= 0 && index < buttons.size() ? index : -1;
}

bool UiHost::finishDialog(int id, const QVariant& result)
{
    auto& dialogs = state().dialogs;
    const auto it = dialogs.find(id);
    if (it == dialogs.end())
        return false;
    // The completion is taken out and its entry erased before it completes. Code resumed by it
    // then no longer sees this dialog as open, and a second finish for the id returns false.
    auto done = it->second;
    dialogs.erase(it);
    done.complete(result);
    Q_EMIT dialogClosed(id);
    return true;
}

QList<int> UiHost::openDialogs()
{
    QList<int> ids;
    // Ids count upwards and std::map iterates by key, which gives the oldest first.
    for (const auto& [id, done] : state().dialogs)
        ids << id;
    return ids;
}

Navigator* UiHost::navigator() { return Navigator::root(); }

QCoro::Task<QVariant> UiHost::push(QUrl screen, QVariantMap properties)
{
    auto* nav = navigator();
    if (!nav)
        co_return QVariant{};
    co_return co_await nav->push(screen, properties);
}

bool UiHost::pop(const QVariant& result)
{
    auto* nav = navigator();
    return nav && nav->pop(result);
}

void UiHost::snack(const QString& text, int durationMs) { showSnackBar(text, Clock::Ms(durationMs)); }

void UiHost::openScreen(const QUrl& screen, const QVariantMap& properties)
{
    async::detached(push(screen, properties));
}

bool UiHost::closeScreen(const QVariant& result) { return pop(result); }

void UiHost::resetForTests()
{
    auto& s = state();
    Clock::cancel(s.expiry);
    s.queue.clear();
    s.current.reset();
    // Runs over a copied list of ids, because each dismissal erases from the map. nextDialog is
    // not reset, so a late finish for an old id cannot hit a newer dialog.
    for (const int id : openDialogs())
        instance()->dismissDialog(id);
    Q_EMIT instance()->snackChanged();
}
