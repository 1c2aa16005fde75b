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
// Directions are on screen: a mirrored (right-to-left) layout still goes left on Left.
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
    static QQuickItem* findNext(QQuickItem* from, Direction direction);

    // Moves active focus one step from the focused item (or from `from`, which may have let focus
    // go); false when there is nothing that way or, for the window form, no focused item.
    static bool moveFocus(QQuickWindow* window, Direction direction);
    static bool moveFrom(QQuickItem* from, Direction direction);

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
    // The direction of an arrow key, or -1.
    Q_INVOKABLE int directionFor(int key) const
    {
        const auto d = directionForKey(key);
        return d ? int(*d) : -1;
    }

private:
    using QObject::QObject;
};
