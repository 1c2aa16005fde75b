#include "focus_navigator.h"

#include "app_locale.h"

#include <QJSEngine>
#include <QPointer>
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

bool isFlickable(const QQuickItem* item) { return item->inherits("QQuickFlickable"); }
bool scrollsAcross(const QQuickItem* flick) { return flick->property("contentWidth").toReal() > flick->width() + 0.5; }
bool scrollsDown(const QQuickItem* flick) { return flick->property("contentHeight").toReal() > flick->height() + 0.5; }

// Cuts `r` by `clip`, along the axes not lifted.
void cut(QRectF& r, const QRectF& clip, bool freeX, bool freeY)
{
    const qreal left = freeX ? r.left() : std::max(r.left(), clip.left());
    const qreal right = freeX ? r.right() : std::min(r.right(), clip.right());
    const qreal top = freeY ? r.top() : std::max(r.top(), clip.top());
    const qreal bottom = freeY ? r.bottom() : std::min(r.bottom(), clip.bottom());
    r = right > left && bottom > top ? QRectF(QPointF(left, top), QPointF(right, bottom)) : QRectF();
}

// The part of the item that can be seen: cut by every clipping ancestor and the window. With
// `scrolled`, a list or page that can scroll the item into view does not cut it along its axis,
// nor does anything around that list: a row below the fold is one arrow away, like one in view.
QRectF visiblePart(const QQuickItem* item, bool scrolled = false)
{
    QRectF r = sceneRect(item);
    bool freeX = false, freeY = false;
    for (const QQuickItem* p = item->parentItem(); p && !r.isEmpty(); p = p->parentItem()) {
        if (scrolled && isFlickable(p)) {
            freeX = freeX || scrollsAcross(p);
            freeY = freeY || scrollsDown(p);
        }
        if (p->clip())
            cut(r, sceneRect(p), freeX, freeY);
    }
    if (auto* w = item->window(); w && !r.isEmpty())
        cut(r, QRectF(QPointF(0, 0), QSizeF(w->size())), freeX, freeY);
    return r;
}

void collect(QQuickItem* item, QList<QQuickItem*>& out, bool scrolled)
{
    if (!item->isVisible() || !item->isEnabled() || item->opacity() <= 0)
        return;
    if (item->activeFocusOnTab() && item->width() > 0 && item->height() > 0 && !visiblePart(item, scrolled).isEmpty())
        out.append(item);
    for (QQuickItem* child : item->childItems())
        collect(child, out, scrolled);
}

// The element that holds `item` (a text field's editor is held by its field), or null.
QQuickItem* focusableOf(QQuickItem* item)
{
    for (QQuickItem* p = item; p; p = p->parentItem()) {
        if (p->activeFocusOnTab())
            return p;
    }
    return nullptr;
}

// Moves `flick` the least that brings [low, high) (in its own coordinates along one axis) into
// its view; an element longer than the view only has its start brought in, and only when none of
// it shows.
void bringIn(QQuickItem* flick, const char* position, const char* origin, const char* extent, qreal view, qreal low,
             qreal high, qreal startMargin, qreal endMargin)
{
    const qreal now = flick->property(position).toReal();
    qreal target = now;
    if (high - low > view) {
        if (high <= 0 || low >= view)
            target = now + low;
    } else if (low < 0) {
        target = now + low;
    } else if (high > view) {
        target = now + high - view;
    }
    const qreal first = flick->property(origin).toReal() - startMargin;
    const qreal last = first + startMargin + flick->property(extent).toReal() + endMargin - view;
    target = std::max(first, std::min(target, last));
    if (std::abs(target - now) > 0.5)
        flick->setProperty(position, target);
}

Direction opposite(Direction d)
{
    switch (d) {
    case Direction::Up: return Direction::Down;
    case Direction::Down: return Direction::Up;
    case Direction::Left: return Direction::Right;
    case Direction::Right: break;
    }
    return Direction::Left;
}

// The last arrow moves, so that the opposite arrow walks back the way they came: Up from a wide
// row returns to the chip that Down left, not to the chip nearest the row's middle.
struct Step {
    QPointer<QQuickItem> from, to;
    Direction direction = Direction::Down;
};
constexpr qsizetype kSteps = 64;
QList<Step>& steps()
{
    static QList<Step> kept;
    return kept;
}

void remember(QQuickItem* from, QQuickItem* to, Direction direction)
{
    QList<Step>& kept = steps();
    kept.removeIf([](const Step& s) { return !s.from || !s.to; });
    if (kept.size() >= kSteps)
        kept.removeFirst();
    kept.append({from, to, direction});
}

// Where the latest move into `to` by the opposite arrow came from, while it is still that way.
QQuickItem* wayBack(QQuickItem* to, Direction direction, const QList<QQuickItem*>& reachable)
{
    const QList<Step>& kept = steps();
    for (auto s = kept.crbegin(); s != kept.crend(); ++s) {
        if (s->to != to || s->direction != opposite(direction))
            continue;
        if (s->from && reachable.contains(s->from) && isCandidate(axisOf(sceneRect(to), sceneRect(s->from), direction)))
            return s->from;
        return nullptr;
    }
    return nullptr;
}

// The shown part of the innermost list or page that shows any of `item`'s place: where a row
// scrolled out of sight comes in.
QRectF shownScroller(const QQuickItem* item)
{
    for (const QQuickItem* p = item->parentItem(); p; p = p->parentItem()) {
        if (!isFlickable(p))
            continue;
        const QRectF r = visiblePart(p);
        if (!r.isEmpty())
            return r;
    }
    return {};
}

// A row out of sight is reached only by an arrow pointing at the list it scrolls into, or from
// inside that list: Down from a bar under a page does not climb back into the page's hidden end.
bool reachable(const QRectF& from, const QQuickItem* item, Direction direction)
{
    if (!visiblePart(item).isEmpty())
        return true;
    const QRectF view = shownScroller(item);
    return !view.isEmpty() && (view.contains(from.center()) || isCandidate(axisOf(from, view, direction)));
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
        collect(root, out, false);
    return out;
}

QQuickItem* FocusNavigator::firstInReadingOrder(QQuickWindow* window, QQuickItem* root)
{
    const QList<QQuickItem*> items = focusables(window, root);
    const bool rtl = AppLocale::isRightToLeft();
    // Lines from the top; an element that starts above the middle of the line's first one is on
    // that line, and the line is read from its start side.
    QQuickItem* top = nullptr;
    QRectF topRect;
    for (QQuickItem* i : items) {
        const QRectF r = visiblePart(i);
        if (!top || r.top() < topRect.top()) {
            top = i;
            topRect = r;
        }
    }
    if (!top)
        return nullptr;
    const qreal line = topRect.top() + topRect.height() / 2;
    QQuickItem* first = top;
    QRectF firstRect = topRect;
    for (QQuickItem* i : items) {
        const QRectF r = visiblePart(i);
        if (r.top() >= line)
            continue;
        if (rtl ? r.right() > firstRect.right() : r.left() < firstRect.left()) {
            first = i;
            firstRect = r;
        }
    }
    return first;
}

QQuickItem* FocusNavigator::findNext(QQuickItem* from, Direction direction)
{
    if (!from || !from->window())
        return nullptr;
    QList<QQuickItem*> items;
    collect(from->window()->contentItem(), items, true);
    const QRectF fromRect = sceneRect(from);
    items.erase(std::remove_if(items.begin(), items.end(),
                               [&](QQuickItem* i) {
                                   return i == from || isAncestorOf(i, from) || !reachable(fromRect, i, direction);
                               }),
                items.end());
    if (QQuickItem* back = wayBack(from, direction, items))
        return back;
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
    remember(from, next, direction);
    next->forceActiveFocus(Qt::OtherFocusReason);
    return true;
}

bool FocusNavigator::moveFocus(QQuickWindow* window, Direction direction)
{
    if (!window || !window->activeFocusItem() || window->activeFocusItem() == window->contentItem())
        return false;
    // Focus inside a composite element (a text field's editor) moves from the element itself.
    if (QQuickItem* from = focusableOf(window->activeFocusItem()))
        return moveFrom(from, direction);
    // Focus held by a screen, not by one of its elements (nothing took it when it opened): the
    // first arrow reaches its first element as it reads, whatever the arrow.
    QQuickItem* first = firstInReadingOrder(window, window->activeFocusItem());
    if (!first)
        first = firstInReadingOrder(window);
    if (!first)
        return false;
    first->forceActiveFocus(Qt::OtherFocusReason);
    return true;
}

void FocusNavigator::reveal(QQuickItem* item)
{
    QQuickItem* element = item ? focusableOf(item) : nullptr;
    if (!element)
        return;
    // Innermost first: a row scrolled inside its list, then the list inside the page.
    for (QQuickItem* p = element->parentItem(); p; p = p->parentItem()) {
        if (!isFlickable(p))
            continue;
        const QRectF r = element->mapRectToItem(p, element->boundingRect());
        if (scrollsAcross(p))
            bringIn(p, "contentX", "originX", "contentWidth", p->width(), r.left(), r.right(),
                    p->property("leftMargin").toReal(), p->property("rightMargin").toReal());
        if (scrollsDown(p))
            bringIn(p, "contentY", "originY", "contentHeight", p->height(), r.top(), r.bottom(),
                    p->property("topMargin").toReal(), p->property("bottomMargin").toReal());
    }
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
