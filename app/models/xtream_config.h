// One provider account (or M3U playlist) and the play URLs built from it.
#pragma once

#include "read_result.h"

#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

// The parts of a stream URL of the form <base>/<kind>/<user>/<password>/<id>.<ext>.
struct XtreamStreamUrl {
    QString base;     // scheme, host, port as written, and any path before the kind
    QString kind;     // "live", "movie" or "series"
    QString username; // percent-decoded
    QString password; // percent-decoded
    qint64 id = 0;    // 0 when the file name is not a number
    QString extension;
};

// An M3U playlist is an account whose user name is kM3uUser and whose server is the playlist's
// URL or file path. Records are values: a changed copy is a new record.
struct XtreamConfig {
    static inline const QString kM3uUser = QStringLiteral("__m3u__");

    QString name;
    QString server; // base URL as typed (maybe with a trailing "/"), or the M3U URL or path
    QString username;
    QString password;

    bool operator==(const XtreamConfig&) const = default;

    static ReadResult<XtreamConfig> fromJson(const nlohmann::ordered_json& json);
    nlohmann::ordered_json toJson() const; // exactly name, server, username, password

    bool isM3u() const { return username == kM3uUser; }

    // `server` without one trailing "/".
    QString baseUrl() const;
    QString apiUrl() const;
    QString liveStreamUrl(qint64 streamId) const;
    QString vodStreamUrl(qint64 streamId, const QString& extension) const;
    QString seriesStreamUrl(const QString& episodeId, const QString& extension) const;
    QString seriesStreamUrl(qint64 episodeId, const QString& extension) const
    {
        return seriesStreamUrl(QString::number(episodeId), extension);
    }

    // Whether `url` is a stream URL of this account (same base, same decoded credentials).
    bool ownsStreamUrl(const QString& url) const;

    // User names and passwords sit in URLs percent-encoded exactly once (everything but
    // letters, digits and "-._~"), in the query and in path segments alike; plain alphanumeric
    // credentials are unchanged. Every reader of our URLs goes through these two.
    static QString encodeCredential(const QString& raw);
    static QString decodeCredential(const QString& encoded);

    // Reads an http(s) stream URL back into its parts; nothing when it does not have that shape.
    static std::optional<XtreamStreamUrl> parseStreamUrl(const QString& url);
};
