// The root navigator: the one stack of screens, each pushed with its initial properties and popped
// with a result its opener awaits. RootNavigator.qml (a StackView) is its view.
#pragma once

#include "base/completion.h"

#include <QCoroTask>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QUrl>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>
#include <vector>

class Navigator : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The app root owns the navigator")
    Q_PROPERTY(QQuickItem* currentScreen READ currentScreen NOTIFY currentScreenChanged)
    Q_PROPERTY(int depth READ depth NOTIFY currentScreenChanged)
public:
    explicit Navigator(QObject* parent = nullptr);
    ~Navigator() override;

    // RootNavigator.qml calls this once its StackView exists; the navigator attached last is root().
    Q_INVOKABLE void attach(QQuickItem* stackView);
    static Navigator* root();
    bool isAttached() const { return !view_.isNull(); }

    // Opens `screen` (a QML component URL) on top and gives what it was popped with: an empty
    // QVariant when it was popped without a result, closed some other way, or could not be loaded.
    QCoro::Task<QVariant> push(QUrl screen, QVariantMap properties = {});
    // Closes the top pushed screen with `result`; false when only the root content is left.
    Q_INVOKABLE bool pop(const QVariant& result = {});
    // A screen that must leave its own way (saving first) takes pop requests itself: while `guard`
    // is set, pop() of that screen calls it instead. An empty guard lets pops through again.
    void setPopGuard(QQuickItem* screen, std::function<void()> guard);
    void popToRoot();

    // The screen on top: the root content when nothing is pushed; null before attach().
    QQuickItem* currentScreen() const;
    int depth() const { return int(entries_.size()); } // screens pushed above the root content

Q_SIGNALS:
    void currentScreenChanged();

private:
    struct Entry {
        quint64 id = 0;
        QPointer<QQuickItem> item;
        async::Completion<QVariant> done;
    };
    std::optional<async::Completion<QVariant>> open(const QUrl& screen, const QVariantMap& properties);
    void forget(quint64 id);
    void closeItem(QQuickItem* item); // pops `item` and everything above it off the view

    QPointer<QQuickItem> view_;
    std::vector<Entry> entries_;
    QHash<const QQuickItem*, std::function<void()>> popGuards_; // set before or after the push
    quint64 nextId_ = 1;
};
