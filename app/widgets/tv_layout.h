// Which layout a screen shows: the TV one when its window is wider than 800 logical pixels, the
// phone one otherwise. Attached (`TvLayout.active`), so every item follows its own window.
#pragma once

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

class QQuickWindow;

class TvLayoutAttached : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool active READ active NOTIFY activeChanged)
public:
    static constexpr qreal kMinWidth = 800; // the TV layout starts above it

    explicit TvLayoutAttached(QObject* attachee);

    bool active() const { return active_; }
    static bool wide(qreal width) { return width > kMinWidth; }

Q_SIGNALS:
    void activeChanged();

private:
    void follow(QQuickWindow* window);
    void update();

    QPointer<QQuickItem> item_;
    QPointer<QQuickWindow> window_;
    QMetaObject::Connection windowWidth_;
    bool active_ = false;
};

class TvLayout : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("TvLayout is an attached property")
    QML_ATTACHED(TvLayoutAttached)
public:
    static TvLayoutAttached* qmlAttachedProperties(QObject* object) { return new TvLayoutAttached(object); }
};
