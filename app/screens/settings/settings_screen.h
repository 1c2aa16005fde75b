// The settings screen's state: its sections, each loading what its rows show when the screen
// opens and running the actions of its rows and dialogs.
#pragma once

#include "settings_handlers.h"

#include <QObject>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

class SettingsContent;
class SettingsFamily;
class SettingsGeneral;
class SettingsPlayback;
class SettingsPlaylists;

// Every row shows its value, and runs its action, only once the loader of that value has ended:
// until then the row has no value, and an action can neither write the negation of a default nor
// store anything for a screen that is gone.
class SettingsScreenState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_MOC_INCLUDE("screens/settings/settings_content.h")
    Q_MOC_INCLUDE("screens/settings/settings_family.h")
    Q_MOC_INCLUDE("screens/settings/settings_general.h")
    Q_MOC_INCLUDE("screens/settings/settings_playback.h")
    Q_MOC_INCLUDE("screens/settings/settings_playlists.h")
    // Player, EPG and Recordings.
    Q_PROPERTY(SettingsPlayback* playback READ playback CONSTANT)
    Q_PROPERTY(SettingsPlaylists* playlists READ playlists CONSTANT)
    // Profiles and the parental lock.
    Q_PROPERTY(SettingsFamily* family READ family CONSTANT)
    // Languages, content warnings and the language filter.
    Q_PROPERTY(SettingsContent* content READ content CONSTANT)
    // Account, phone remote, backups, logs, diagnostics, version and legal pages.
    Q_PROPERTY(SettingsGeneral* general READ general CONSTANT)
    // Set by whoever opens the screen: SettingsHandlers in a QVariant, the same as `handlers`.
    Q_PROPERTY(QVariant handlers READ handlersValue WRITE setHandlersValue NOTIFY handlersChanged)

public:
    explicit SettingsScreenState(QObject* parent = nullptr);
    ~SettingsScreenState() override;

    // The app root's logout and switch of the active playlist; the sections read them when they
    // run them.
    SettingsHandlers handlers;
    QVariant handlersValue() const { return QVariant::fromValue(handlers); }
    void setHandlersValue(const QVariant& value);

    // Starts every loader without waiting; once only, from the view's Component.onCompleted.
    Q_INVOKABLE void initState();

    SettingsPlayback* playback() const { return playback_; }
    SettingsPlaylists* playlists() const { return playlists_; }
    SettingsFamily* family() const { return family_; }
    SettingsContent* content() const { return content_; }
    SettingsGeneral* general() const { return general_; }

Q_SIGNALS:
    void handlersChanged();

private:
    bool started_ = false;
    // Children of the screen.
    SettingsPlayback* playback_;
    SettingsPlaylists* playlists_;
    SettingsFamily* family_;
    SettingsContent* content_;
    SettingsGeneral* general_;
};
