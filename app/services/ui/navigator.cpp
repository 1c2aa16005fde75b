/*
 * Keeps a list of pushed screens beside a QML stack view and answers each opener when its screen
 * goes. push() has open() ask the view for the screen and record an entry with a completion, then
 * awaits that completion. pop(), popToRoot(), forget() and the destructor resolve it. An entry
 * leaves the list before the view is told to close its item, so the item's later destruction finds
 * nothing left to answer.
 */
#include "navigator.h"

#include "base/app_log.h"
#include "base/log_tags.h"

namespace {
QPointer<Navigator>& rootNavigator()
{
    // Allocated once and not deleted, so no static destructor can remove it under a late caller.
    // It reads null once the navigator it points to is destroyed.
    static auto* p = new QPointer<Navigator>;
    return *p;
}
} // namespace

Navigator::Navigator(QObject* parent) : QObject(parent) {}

Navigator::~Navigator()
{
    // Openers still waiting hear "closed without a result" rather than waiting for ever.
    for (auto& e : entries_)
        e.done.complete({});
}

void Navigator::attach(QQuickItem* stackView)
{
    if (view_)
        disconnect(view_, nullptr, this, nullptr);
    view_ = stackView;
    rootNavigator() = this;
    if (view_)
        connect(view_, SIGNAL(currentItemChanged()), this, SIGNAL(currentScreenChanged()));
    Q_EMIT currentScreenChanged();
}

Navigator* Navigator::root() { return rootNavigator(); }

QCoro::Task<QVariant> Navigator::push(QUrl screen, QVariantMap properties)
{
    auto done = open(screen, properties);
    if (!done)
        co_return QVariant{};
    co_return co_await *done; // `this` is not touched after the wait: the navigator may be gone
}

std::optional<async::Completion<QVariant>> Navigator::open(const QUrl& screen, const QVariantMap& properties)
{
    if (!view_) {
        AppLog::d(log_tag::kNav, QStringLiteral("no navigator to open ") + screen.toString());
        return std::nullopt;
    }
    QVariant answer;
    const bool called =
        QMetaObject::invokeMethod(view_, "pushScreen", Q_RETURN_ARG(QVariant, answer),
                                  Q_ARG(QVariant, QVariant(screen)), Q_ARG(QVariant, QVariant(properties)));
    auto* item = qobject_cast<QQuickItem*>(answer.value<QObject*>());
    if (!called || !item) {
        AppLog::d(log_tag::kNav, QStringLiteral("could not open ") + screen.toString());
        return std::nullopt;
    }
    Entry e;
    e.id = nextId_++;
    e.item = item;
    // A screen closed behind the navigator's back (the view cleared, the item destroyed) still
    // answers its opener, with no result.
    connect(item, &QObject::destroyed, this, [this, id = e.id] { forget(id); });
    entries_.push_back(e);
    // depth counts entries_ and not the view's items, so its change is announced here besides the
    // view's own signal.
    Q_EMIT currentScreenChanged();
    return e.done;
}

void Navigator::forget(quint64 id)
{
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
        if (it->id != id)
            continue;
        it->done.complete({});
        entries_.erase(it);
        Q_EMIT currentScreenChanged();
        return;
    }
}

bool Navigator::pop(const QVariant& result)
{
    if (entries_.empty())
        return false;
    // value() hands back a copy, so the guard may clear itself through setPopGuard() while it
    // runs. True then means the request was taken, even if the screen stays open.
    if (auto guard = popGuards_.value(entries_.back().item.data())) {
        guard();
        return true;
    }
    Entry top = entries_.back();
    entries_.pop_back();
    top.done.complete(result);
    closeItem(top.item);
    Q_EMIT currentScreenChanged();
    return true;
}

void Navigator::setPopGuard(QQuickItem* screen, std::function<void()> guard)
{
    if (guard)
        popGuards_.insert(screen, guard);
    else
        popGuards_.remove(screen);
}

void Navigator::popToRoot()
{
    if (entries_.empty())
        return;
    // Emptied first, so depth is already 0 for code that a completion sets running. Pop guards are
    // not consulted on this path.
    const auto all = std::exchange(entries_, {});
    for (auto e : all)
        e.done.complete({});
    closeItem(all.front().item);
    Q_EMIT currentScreenChanged();
}

void Navigator::closeItem(QQuickItem* item)
{
    if (view_ && item)
        QMetaObject::invokeMethod(view_, "popScreen", Q_ARG(QVariant, QVariant::fromValue<QObject*>(item)));
}

QQuickItem* Navigator::currentScreen() const
{
    return view_ ? view_->property("currentItem").value<QQuickItem*>() : nullptr;
}
