// Play URLs at rest: the provider password is swapped for a placeholder on the way into the
// preferences store and put back on the way out, from the stored playlist the URL belongs to.
#pragma once

#include "models/xtream_config.h"

#include <QCoroTask>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace stored_url {

// The credentials of one stored playlist as they appear inside its play URLs.
struct Account {
    QString base; // scheme://host[:port][/path], no trailing "/"
    QString username; // decoded
    QString pathPassword; // as it stands in "/live/<user>/<password>/..."
    QString queryPassword; // as it stands in "password=<...>"
};

// An Xtream account, or an M3U playlist whose URL carries "username" and "password" in its
// query; anything else has no credentials to hide.
std::optional<Account> accountOf(const XtreamConfig& config);
std::optional<Account> m3uAccount(const QString& playlistUrl);
QList<Account> accountsOf(const QList<XtreamConfig>& configs);

// The stored form: the password of a URL that belongs to one of `accounts` is replaced by the
// placeholder. URLs of no known playlist are kept as they are (nothing could restore them).
QString toStored(const QString& url, const QList<Account>& accounts);
// The playable form; a URL whose playlist is gone keeps its placeholder.
QString restore(const QString& url, const QList<Account>& accounts);

// True for a URL still carrying the placeholder; the player refuses it with unresolvedMessage().
bool isUnresolved(const QString& url);
QString unresolvedMessage();

// The accounts of the stored playlists (PlaylistManager), read afresh.
QCoro::Task<QList<Account>> accounts();
// Replaces where the accounts come from (tests); an empty function goes back to PlaylistManager.
void setAccountSource(std::function<QCoro::Task<QList<Account>>()> source);

} // namespace stored_url
