#include "tv_layout.h"

#include <QQuickWindow>

namespace {

// A popup or a plain object on a screen takes the layout of the item it sits in.
QQuickItem* nearestItem(QObject* object)
{
    for (; object; object = object->parent()) {
        if (auto* item = qobject_cast<QQuickItem*>(object))
            return item;
    }
    return nullptr;
}

} // namespace

TvLayoutAttached::TvLayoutAttached(QObject* attachee) : QObject(attachee), item_(nearestItem(attachee))
{
    if (!item_)
        return;
    // Out of a window (not yet shown, or made for a test) the item's own width stands in.
    connect(item_, &QQuickItem::widthChanged, this, &TvLayoutAttached::update);
    connect(item_, &QQuickItem::windowChanged, this, &TvLayoutAttached::follow);
    follow(item_->window());
}

void TvLayoutAttached::follow(QQuickWindow* window)
{
    disconnect(windowWidth_);
    window_ = window;
    if (window)
        windowWidth_ = connect(window, &QWindow::widthChanged, this, &TvLayoutAttached::update);
    update();
}

void TvLayoutAttached::update()
{
    const qreal width = window_ ? window_->width() : item_ ? item_->width() : 0;
    const bool active = wide(width);
    if (active == active_)
        return;
    active_ = active;
    Q_EMIT activeChanged();
}
