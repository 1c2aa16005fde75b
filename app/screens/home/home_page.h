// The Home tab's controller: runs what the tiles, the resume card, the watch menu and the quick
// tiles open, and hands control back to the shell when the opened screen closes.
#pragma once

#include "home_actions.h"

#include "home_screen.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

class HomePageState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(HomeScreenState* home READ home WRITE setHome NOTIFY homeChanged)
public:
    explicit HomePageState(QObject* parent = nullptr) : QObject(parent) {}

    HomeScreenState* home() const { return home_.data(); }
    void setHome(HomeScreenState* home);

    Q_INVOKABLE static QString cleanName(const QString& name);

    Q_INVOKABLE void openResume();
    Q_INVOKABLE void openHistory(int index);
    Q_INVOKABLE void showWatchMenu(int index);
    Q_INVOKABLE void openFavorite(int index);
    Q_INVOKABLE void openMovie(int index);
    Q_INVOKABLE void openSeries(int index);
    Q_INVOKABLE void openLive(int index);
    Q_INVOKABLE void openQuick(int index);
    Q_INVOKABLE void selectTab(int tab);

    // Opens what `action` names; for screens, completes when it has closed and the shell reloaded.
    QCoro::Task<> run(HomeAction action);

Q_SIGNALS:
    void homeChanged();

private:
    QCoro::Task<> _showWatchMenu(WatchItem entry);
    void start(HomeAction action);

    QPointer<HomeScreenState> home_;
};
