// The Profiles and Parental Controls cards: the profiles, the PIN, the lock and the locked
// categories.
#pragma once

#include "models/profile.h"

#include <QCoroTask>
#include <QObject>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

class SettingsFamily : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the settings screen owns it")
    Q_PROPERTY(bool profilesLoaded READ profilesLoaded NOTIFY profilesChanged)
    Q_PROPERTY(QVariantList profiles READ profileList NOTIFY profilesChanged)
    Q_PROPERTY(bool canAddProfile READ canAddProfile NOTIFY profilesChanged)
    Q_PROPERTY(QString profileCountText READ profileCountText NOTIFY profilesChanged)
    Q_PROPERTY(QStringList avatars READ avatars CONSTANT)

    Q_PROPERTY(bool parentalLoaded READ parentalLoaded NOTIFY parentalChanged)
    Q_PROPERTY(bool hasPin READ hasPin NOTIFY parentalChanged)
    Q_PROPERTY(bool parentalEnabled READ parentalEnabled NOTIFY parentalChanged)
    Q_PROPERTY(QString lockedText READ lockedText NOTIFY parentalChanged)
    Q_PROPERTY(QStringList lockedCategories READ lockedCategories NOTIFY parentalChanged)

public:
    explicit SettingsFamily(QObject* parent);

    bool profilesLoaded() const { return profilesLoaded_; }
    const QList<Profile>& profiles() const { return profiles_; }
    QVariantList profileList() const;
    bool canAddProfile() const;
    QString profileCountText() const;
    static QStringList avatars(); // the add-profile dialog's choice, the default first

    bool parentalLoaded() const { return parentalLoaded_; }
    bool hasPin() const { return hasPin_; }
    bool parentalEnabled() const { return parentalEnabled_; }
    const QStringList& lockedCategories() const { return lockedCategories_; }
    QString lockedText() const;

    // Starts the loaders without waiting; the screen's initState() calls it once.
    void startLoaders();
    // A restored backup replaced the profiles: read them again.
    QCoro::Task<void> reloadRestored();

    Q_INVOKABLE void showAddProfileDialog();
    Q_INVOKABLE void createProfile(const QString& name, const QString& avatar, bool isKid);
    Q_INVOKABLE void deleteProfile(const QString& id);
    Q_INVOKABLE void showSetPinDialog();
    Q_INVOKABLE void savePin(bool isChange, const QString& current, const QString& pin, const QString& confirm);
    Q_INVOKABLE void toggleParental();
    Q_INVOKABLE void showLockedCategoriesDialog();
    Q_INVOKABLE void lockCategory(const QString& id);
    Q_INVOKABLE void unlockCategory(const QString& id);
    Q_INVOKABLE void showRemovePinDialog();
    Q_INVOKABLE void removePin(const QString& pin);

Q_SIGNALS:
    // Each action an invokable started has ended, failed or not.
    void actionFinished();
    void profilesChanged();
    void parentalChanged();
    // The open dialogs close on these.
    void profileCreated();
    void pinSaved();
    void pinRemoved();

private:
    // The loaders; each assigns its own values in one change, if the screen is still there.
    QCoro::Task<void> _loadProfiles();
    QCoro::Task<void> _loadParentalSettings();

    QCoro::Task<void> _showAddProfileDialog();
    QCoro::Task<bool> _createProfile(QString name, QString avatar, bool isKid);
    QCoro::Task<void> _confirmDeleteProfile(Profile profile);
    QCoro::Task<void> _showSetPinDialog(bool isChange = false);
    // The PIN dialog's Save: true once the PIN is stored (the dialog closes on pinSaved).
    QCoro::Task<bool> _savePin(bool isChange, QString current, QString pin, QString confirm);
    QCoro::Task<void> _toggleParental();
    QCoro::Task<void> _showLockedCategoriesDialog();
    QCoro::Task<void> _lockCategory(QString id);
    QCoro::Task<void> _unlockCategory(QString id);
    QCoro::Task<void> _showRemovePinDialog();
    QCoro::Task<bool> _removePin(QString pin); // true once removed (the dialog closes on pinRemoved)

    // The "Enter PIN" prompt; true only for the stored PIN.
    QCoro::Task<bool> askPin();

    bool profilesLoaded_ = false;
    QList<Profile> profiles_;

    bool parentalLoaded_ = false;
    bool parentalEnabled_ = false;
    bool hasPin_ = false;
    QStringList lockedCategories_;
};
