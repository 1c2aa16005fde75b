// The home top bar's profile side: the profile picker, the add-profile dialog and the switch,
// which reloads only the active profile and its two user rows.
#pragma once

#include "models/profile.h"

#include "home_screen.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

class HomeTopBarState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(HomeScreenState* home READ home WRITE setHome NOTIFY homeChanged)
    Q_PROPERTY(QStringList avatars READ avatars CONSTANT)
public:
    explicit HomeTopBarState(QObject* parent = nullptr) : QObject(parent) {}

    HomeScreenState* home() const { return home_.data(); }
    void setHome(HomeScreenState* home);
    static QStringList avatars(); // the add-profile dialog's choice, the default first

    // The picker's entries: id, name, avatar, isKid, active; with canAdd, "Add Profile" shows.
    static QVariantList pickerEntries(const QList<Profile>& profiles, const QString& activeId);

    Q_INVOKABLE QVariant userInfo() const; // the account check's answer; undefined until it came

    Q_INVOKABLE void showProfilePicker();
    Q_INVOKABLE void showAddProfileDialog();
    // The add-profile dialog's "Create": a blank name, or a store already full, keeps it open.
    Q_INVOKABLE void createProfile(const QString& name, const QString& avatar, bool isKid);

    QCoro::Task<bool> addProfile(QString name, QString avatar, bool isKid);

Q_SIGNALS:
    void homeChanged();
    void profileCreated(); // the open add-profile dialog closes on it

private:
    QCoro::Task<> _showProfilePicker();
    QCoro::Task<> _switchProfile(QString id);
    QPointer<HomeScreenState> home_;
};
