// What the settings tests share: a home of their own, the dialogs answered as a person would,
// the root's callbacks counted, and stored playlists.
#pragma once

#include "base/app_log.h"
#include "base/clock.h"
#include "platform/credential_store.h"
#include "screens/settings/settings_content.h"
#include "screens/settings/settings_family.h"
#include "screens/settings/settings_general.h"
#include "screens/settings/settings_playback.h"
#include "screens/settings/settings_playlists.h"
#include "screens/settings/settings_screen.h"
#include "services/db/db_worker.h"
#include "services/provider/content_lang_filter.h"
#include "services/ui/app_locale.h"
#include "services/ui/ui_host.h"
#include "services/user/parental_service.h"
#include "services/user/playlist_manager.h"
#include "wait_task.h"
#include "test_home.h"

#include <QFuture>
#include <QTimer>
#include <QtTest>

// A test's home; gone with it are the dialogs, the log lines, the language filter and language,
// the database connection and a set clock.
struct SettingsHome : TestHome {
    ~SettingsHome()
    {
        UiHost::resetForTests();
        AppLog::resetForTests();
        ContentLangFilter::setMode(QString());
        QCoro::waitFor(AppLocale::set(QStringLiteral("en")));
        QFuture<void> closing = DbWorker::closeConnection();
        closing.waitForFinished();
        Clock::reset();
    }
};

// Answers the dialogs the actions open, in order, as a person would; a dialog past the script
// gets `answer` (nothing, a dismissal, unless set). Records what each was opened with.
struct ScriptedDialogs : QObject {
    QList<QUrl> components;
    QList<QVariantMap> opened;
    QVariantList script;
    QVariant answer;

    explicit ScriptedDialogs(QVariantList answers = {}) : script(std::move(answers))
    {
        connect(UiHost::instance(), &UiHost::dialogOpened, this,
                [this](int id, const QUrl& component, const QVariantMap& properties, bool) {
                    components << component;
                    opened << properties;
                    const QVariant a = script.isEmpty() ? answer : script.takeFirst();
                    QTimer::singleShot(0, this, [id, a] { UiHost::instance()->finishDialog(id, a); });
                });
    }
    QString name(int i) const { return components.value(i).fileName(); }
};

// The root's callbacks, counted.
struct RootCalls {
    QList<PlaylistConfig> changed;
    int logouts = 0;

    void attach(SettingsScreenState& s)
    {
        s.onPlaylistChanged = [this](PlaylistConfig p) -> QCoro::Task<void> {
            changed << p;
            co_return;
        };
        s.onLogout = [this]() -> QCoro::Task<void> {
            ++logouts;
            co_return;
        };
    }
};

inline XtreamConfig account(const QString& server, const QString& user, const QString& password)
{
    return XtreamConfig{QStringLiteral("Home"), server, user, password};
}

// "List n" on its own server, with a password of its own.
inline PlaylistConfig stored(int n, bool enabled = true)
{
    PlaylistConfig p;
    p.id = PlaylistManager::generateId();
    p.name = QStringLiteral("List %1").arg(n);
    p.config = XtreamConfig{p.name, QStringLiteral("http://tv%1.example").arg(n), QStringLiteral("u"),
                            QStringLiteral("pw%1").arg(n)};
    p.enabled = enabled;
    return p;
}

inline bool haveKeyring()
{
    const auto written = runOutcome(CredentialStore::write(QStringLiteral("settings_probe"), QStringLiteral("x")));
    return written.value && runOutcome(CredentialStore::remove(QStringLiteral("settings_probe"))).value.has_value();
}

inline QList<PlaylistConfig> all()
{
    return runOutcome(PlaylistManager::getAll()).value.value_or(QList<PlaylistConfig>());
}

// Every section's loaders have ended.
inline void loaded(SettingsScreenState& s)
{
    QTRY_VERIFY(s.family()->profilesLoaded() && s.family()->parentalLoaded() && s.playback()->settingsLoaded()
                && s.playback()->recordingsLoaded() && s.content()->settingsLoaded() && s.content()->warningsLoaded()
                && s.general()->settingsLoaded() && s.playlists()->playlistsLoaded());
}

inline QString snack() { return UiHost::instance()->snackText(); }
