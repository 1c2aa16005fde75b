#include "focus_navigator.h"

#include <QJSEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include <algorithm>
#include <cmath>

namespace {

using Direction = FocusNavigator::Direction;

// The candidate's edges measured along the direction, as if every move went right: `near` and
// `far` are the source's leading edge and the candidate's two edges past it.
struct Axis {
    qreal srcLead, srcTrail, dstNear, dstFar; // along the direction
    qreal srcLow, srcHigh, dstLow, dstHigh;   // across it
};

Axis axisOf(const QRectF& s, const QRectF& d, Direction dir)
{
    switch (dir) {
    case Direction::Right: return {s.right(), s.left(), d.left(), d.right(), s.top(), s.bottom(), d.top(), d.bottom()};
    case Direction::Left:
        return {-s.left(), -s.right(), -d.right(), -d.left(), s.top(), s.bottom(), d.top(), d.bottom()};
    case Direction::Down: return {s.bottom(), s.top(), d.top(), d.bottom(), s.left(), s.right(), d.left(), d.right()};
    case Direction::Up: break;
    }
    return {-s.top(), -s.bottom(), -d.bottom(), -d.top(), s.left(), s.right(), d.left(), d.right()};
}

bool isHorizontal(Direction d) { return d == Direction::Left || d == Direction::Right; }

// Further along than the source: starts past its trailing edge and ends past its leading edge.
bool isCandidate(const Axis& a) { return (a.srcTrail < a.dstNear || a.srcLead <= a.dstNear) && a.srcLead < a.dstFar; }
bool inBeam(const Axis& a) { return a.dstHigh > a.srcLow && a.dstLow < a.srcHigh; }
bool whollyAhead(const Axis& a) { return a.srcLead <= a.dstNear; }
qreal majorDistance(const Axis& a) { return std::max<qreal>(0, a.dstNear - a.srcLead); }
qreal majorDistanceToFar(const Axis& a) { return std::max<qreal>(1, a.dstFar - a.srcLead); }
qreal minorDistance(const Axis& a) { return std::abs((a.srcLow + a.srcHigh) / 2 - (a.dstLow + a.dstHigh) / 2); }
qreal weighted(const Axis& a)
{
    const qreal major = majorDistance(a), minor = minorDistance(a);
    return 13 * major * major + minor * minor;
}

// True when `one`, in the source's beam, wins over `other`, outside it.
bool beamBeats(const Axis& one, const Axis& other, Direction dir)
{
    if (inBeam(other) || !inBeam(one))
        return false;
    if (!whollyAhead(other) || isHorizontal(dir))
        return true;
    return majorDistance(one) < majorDistanceToFar(other);
}

bool better(const Axis& one, const Axis& other, Direction dir)
{
    if (beamBeats(one, other, dir))
        return true;
    if (beamBeats(other, one, dir))
        return false;
    return weighted(one) < weighted(other);
}

QRectF sceneRect(const QQuickItem* item) { return item->mapRectToScene(item->boundingRect()); }

// The part of the item that can be seen: cut by the window and every clipping ancestor.
QRectF visiblePart(const QQuickItem* item)
{
    QRectF r = sceneRect(item);
    if (auto* w = item->window())
        r &= QRectF(QPointF(0, 0), QSizeF(w->size()));
    for (const QQuickItem* p = item->parentItem(); p; p = p->parentItem()) {
        if (p->clip())
            r &= sceneRect(p);
    }
    return r;
}

void collect(QQuickItem* item, QList<QQuickItem*>& out)
{
    if (!item->isVisible() || !item->isEnabled() || item->opacity() <= 0)
        return;
    if (item->activeFocusOnTab() && item->width() > 0 && item->height() > 0 && !visiblePart(item).isEmpty())
        out.append(item);
    for (QQuickItem* child : item->childItems())
        collect(child, out);
}

bool isAncestorOf(const QQuickItem* ancestor, const QQuickItem* item)
{
    for (const QQuickItem* p = item->parentItem(); p; p = p->parentItem()) {
        if (p == ancestor)
            return true;
    }
    return false;
}

} // namespace

FocusNavigator* FocusNavigator::create(QQmlEngine*, QJSEngine*) { return new FocusNavigator; }

int FocusNavigator::pickNearest(const QRectF& from, const QList<QRectF>& candidates, Direction direction)
{
    int best = -1;
    Axis bestAxis{};
    for (int i = 0; i < candidates.size(); ++i) {
        const Axis a = axisOf(from, candidates[i], direction);
        if (!isCandidate(a))
            continue;
        if (best < 0 || better(a, bestAxis, direction)) {
            best = i;
            bestAxis = a;
        }
    }
    return best;
}

QList<QQuickItem*> FocusNavigator::focusables(QQuickWindow* window, QQuickItem* root)
{
    QList<QQuickItem*> out;
    if (!root && window)
        root = window->contentItem();
    if (root)
        collect(root, out);
    return out;
}

QQuickItem* FocusNavigator::findNext(QQuickItem* from, Direction direction)
{
    if (!from || !from->window())
        return nullptr;
    QList<QQuickItem*> items = focusables(from->window());
    items.erase(std::remove_if(items.begin(), items.end(),
                               [from](QQuickItem* i) { return i == from || isAncestorOf(i, from); }),
                items.end());
    QList<QRectF> rects;
    rects.reserve(items.size());
    for (auto* i : items)
        rects.append(sceneRect(i));
    const int index = pickNearest(sceneRect(from), rects, direction);
    return index < 0 ? nullptr : items[index];
}

bool FocusNavigator::moveFrom(QQuickItem* from, Direction direction)
{
    QQuickItem* next = findNext(from, direction);
    if (!next)
        return false;
    next->forceActiveFocus(Qt::OtherFocusReason);
    return true;
}

bool FocusNavigator::moveFocus(QQuickWindow* window, Direction direction)
{
    if (!window || !window->activeFocusItem() || window->activeFocusItem() == window->contentItem())
        return false;
    // Focus inside a composite element (a text field's editor) moves from the element itself.
    QQuickItem* from = window->activeFocusItem();
    for (QQuickItem* p = from; p; p = p->parentItem()) {
        if (p->activeFocusOnTab()) {
            from = p;
            break;
        }
    }
    return moveFrom(from, direction);
}

bool FocusNavigator::activate(QQuickWindow* window)
{
    if (!window)
        return false;
    for (QQuickItem* p = window->activeFocusItem(); p; p = p->parentItem()) {
        if (p->metaObject()->indexOfMethod("activate()") >= 0)
            return QMetaObject::invokeMethod(p, "activate");
    }
    return false;
}

std::optional<FocusNavigator::Direction> FocusNavigator::directionForKey(int key)
{
    switch (key) {
    case Qt::Key_Up: return Up;
    case Qt::Key_Down: return Down;
    case Qt::Key_Left: return Left;
    case Qt::Key_Right: return Right;
    default: return std::nullopt;
    }
}

bool FocusNavigator::handleKey(QQuickWindow* window, int key, Qt::KeyboardModifiers modifiers)
{
    // Arrow and Enter keys of the keypad carry KeypadModifier; they count as plain keys.
    if ((modifiers & ~Qt::KeypadModifier) != Qt::NoModifier)
        return false;
    if (const auto dir = directionForKey(key))
        return moveFocus(window, *dir);
    if (key == Qt::Key_Select || key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space)
        return activate(window);
    return false;
}

bool FocusNavigator::handleRootKey(QQuickItem* item, int key, int modifiers)
{
    return item && handleKey(item->window(), key, Qt::KeyboardModifiers(modifiers));
}

bool FocusNavigator::activateFocused(QQuickItem* item) { return item && activate(item->window()); }
