// Whether a verified account is one the list already holds, so adding it again selects it instead
// of doubling every list of the catalogue.
#pragma once

#include "models/playlist_config.h"

#include <QCoroTask>
#include <QList>
#include <QString>

#include <optional>

namespace same_account {

// The address as the comparison sees it: scheme and host lower-cased, the scheme's default port
// and trailing "/" dropped. Text that is no URL with a host (a file path) only loses its
// trailing "/".
QString normalisedUrl(const QString& address);

// Same server so normalised and the same user name; for M3U playlists the same address.
bool same(const XtreamConfig& a, const XtreamConfig& b);

// The first stored playlist that holds `config`'s account.
std::optional<PlaylistConfig> find(const QList<PlaylistConfig>& stored, const XtreamConfig& config);

// Makes the stored playlist the active one, taking the account's credentials as just verified (a
// password changed at the provider); its id, name and flags stay.
QCoro::Task<void> select(PlaylistConfig stored, XtreamConfig verified);

} // namespace same_account
