/*
 * Turns the build's version macros and a fixed list of release notes into texts, the longer ones
 * put together from the shorter: full() joins versionLine() and notes(), and versionLine() takes
 * version() and buildNumber().
 */
#include "version.h"

#include "version_config.h"

#include <QStringList>

QString AppVersion::version() { return QStringLiteral(QUENDAL_VERSION); }

int AppVersion::buildNumber() { return QUENDAL_BUILD_NUMBER; }

QString AppVersion::platform() { return QStringLiteral(QUENDAL_PLATFORM); }

QString AppVersion::versionLine() { return QStringLiteral("Quendal v%1 (build %2)").arg(version()).arg(buildNumber()); }

QString AppVersion::notes()
{
    // Built on the first call and kept, since the notes cannot change while the process runs.
    static const QStringList items = {
        QStringLiteral("Pair your phone over Wi-Fi to drive the screen: D-pad, volume, transport, typing into "
                       "search and pushing a playlist across"),
        QStringLiteral("corrected content ratings"),
        QStringLiteral("audio and subtitle tracks named by language and role"),
        QStringLiteral("playback position saved continuously"),
        QStringLiteral("automatic rolling backups of playlists and continue watching"),
        QStringLiteral("the DoesTheDogDie API key removed from the app"),
        QStringLiteral("remote OK activates the highlighted item on the first press"),
        QStringLiteral("recordings say why they wait, a live recording indicator shows them, and a waiting "
                       "retry no longer resets a half-finished recording"),
    };
    // Items are written without closing punctuation: "a" and "b" give "a; b.", with the one full
    // stop added here.
    return items.join(QStringLiteral("; ")) + QLatin1Char('.');
}

QString AppVersion::full() { return versionLine() + QStringLiteral(" \u2014 ") + notes(); }
