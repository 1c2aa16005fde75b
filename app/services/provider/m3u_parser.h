// Reads M3U playlists, classifies pasted playlist text and turns Xtream links into accounts.
#pragma once

#include "models/playlist_type.h"
#include "models/xtream_config.h"

#include <QByteArrayView>
#include <QList>
#include <QString>

#include <optional>

// One "#EXTINF:" entry and the URL line that follows it.
struct M3uChannel {
    QString title;
    QString url;
    QString groupTitle;
    QString tvgLogo;
    QString tvgId;
    QString country;
    bool operator==(const M3uChannel&) const = default;
};

class M3uParser {
public:
    static QList<M3uChannel> parse(const QString& text);
    // The same over UTF-8 bytes, without first making a UTF-16 copy of a large playlist.
    static QList<M3uChannel> parseUtf8(QByteArrayView text);

    // True when the text, after leading white space and a byte-order mark, begins with "#EXTM3U".
    static bool hasHeader(QByteArrayView text);

    static PlaylistType detectType(const QString& text);

    // The account of a link that carries "username" and "password" query parameters: named after
    // the host, server = scheme://host with a port only where the link writes a non-default one.
    static std::optional<XtreamConfig> parseXtreamUrl(const QString& url);

    // The country tag of a group title ("|FR| Cinema" gives "FR"), "" when it has none.
    static QString groupCountry(const QString& groupTitle);
};
