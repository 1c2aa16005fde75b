// Arrow-key (D-pad) focus traversal: the nearest focusable item in a direction among visible ones.
#pragma once

#include <QList>
#include <QObject>
#include <QRectF>
#include <QtQml/qqmlregistration.h>

#include <optional>

#include <QQuickItem>
class QQuickWindow;
class QQmlEngine;
class QJSEngine;

// An item is focusable when it is visible, enabled, has a size, is at least partly inside the
// window and every clipping parent, and has activeFocusOnTab set (every TV element sets it).
// Directions are on screen: a mirrored (right-to-left) layout still goes left on Left; the keys
// that mean "toward the start of a line" are TvKeys' to map.
class FocusNavigator : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    enum Direction { Up, Down, Left, Right };
    Q_ENUM(Direction)

    static FocusNavigator* create(QQmlEngine*, QJSEngine*);

    // Index of the rectangle nearest to `from` in `direction`, or -1. Rectangles that overlap the
    // source's band across the direction win over ones that do not, unless the other lies
    // wholly nearer; the rest are ranked by distance, the along-direction part weighing most.
    static int pickNearest(const QRectF& from, const QList<QRectF>& candidates, Direction direction);

    // The focusable items under `root` (the window's content item when null), in tree order.
    static QList<QQuickItem*> focusables(QQuickWindow* window, QQuickItem* root = nullptr);
    // The first of them as a line of text reads: the topmost line, from its start side (the right
    // in a right-to-left layout).
    static QQuickItem* firstInReadingOrder(QQuickWindow* window, QQuickItem* root = nullptr);
    // The nearest focusable item that way; rows a list or page can scroll into view count too.
    static QQuickItem* findNext(QQuickItem* from, Direction direction);

    // Moves active focus one step from the focused item (or from `from`, which may have let focus
    // go); false when there is nothing that way or, for the window form, no focused item. Focus
    // held by a screen rather than one of its elements goes to its first element in reading order.
    static bool moveFocus(QQuickWindow* window, Direction direction);
    static bool moveFrom(QQuickItem* from, Direction direction);

    // Scrolls every list and page that holds the element of `item` the least that shows it whole.
    static void reveal(QQuickItem* item);

    // Runs the activate action of the focused element: the nearest activate() up its parents.
    static bool activate(QQuickWindow* window);

    // The root key bindings: the four arrows without modifiers (repeats too) move focus; Select,
    // Return, Enter and Space activate the focused element. Answers whether the key was used.
    static bool handleKey(QQuickWindow* window, int key, Qt::KeyboardModifiers modifiers);
    static std::optional<Direction> directionForKey(int key);

    Q_INVOKABLE bool move(QQuickItem* from, FocusNavigator::Direction direction) { return moveFrom(from, direction); }
    Q_INVOKABLE QQuickItem* next(QQuickItem* from, FocusNavigator::Direction direction)
    {
        return findNext(from, direction);
    }
    // For a root item's Keys.onPressed: `item` is any item of the window.
    Q_INVOKABLE bool handleRootKey(QQuickItem* item, int key, int modifiers);
    Q_INVOKABLE bool activateFocused(QQuickItem* item);
    Q_INVOKABLE void show(QQuickItem* item) { reveal(item); }
    // The direction of an arrow key, or -1.
    Q_INVOKABLE int directionFor(int key) const
    {
        const auto d = directionForKey(key);
        return d ? int(*d) : -1;
    }

private:
    using QObject::QObject;
};
