/*
 * Holds one account, builds its request and play URLs, and takes play URLs apart again. streamUrl
 * writes kind, user, password and file name in the order in which parseStreamUrl expects the last
 * four segments. Credentials are encoded on the way out and decoded on the way in, so
 * ownsStreamUrl can compare plain values.
 */
#include "xtream_config.h"

#include "json_fields.h"

#include <QUrl>

ReadResult<XtreamConfig> XtreamConfig::fromJson(const nlohmann::ordered_json& json)
{
    JsonFields f(json, "XtreamConfig");
    XtreamConfig c;
    c.name = f.text("name");
    c.server = f.text("server");
    c.username = f.text("username");
    c.password = f.text("password");
    return f.result(std::move(c));
}

nlohmann::ordered_json XtreamConfig::toJson() const
{
    return nlohmann::ordered_json{{"name", JsonFields::str(name)},
                                  {"server", JsonFields::str(server)},
                                  {"username", JsonFields::str(username)},
                                  {"password", JsonFields::str(password)}};
}

QString XtreamConfig::baseUrl() const { return server.endsWith(QLatin1Char('/')) ? server.chopped(1) : server; }

QString XtreamConfig::apiUrl() const
{
    return baseUrl() + QStringLiteral("/player_api.php?username=") + encodeCredential(username) +
           QStringLiteral("&password=") + encodeCredential(password);
}

namespace {
QString streamUrl(const XtreamConfig& c, const char* kind, const QString& file)
{
    return c.baseUrl() + QLatin1Char('/') + QLatin1String(kind) + QLatin1Char('/') +
           XtreamConfig::encodeCredential(c.username) + QLatin1Char('/') + XtreamConfig::encodeCredential(c.password) +
           QLatin1Char('/') + file;
}
} // namespace

QString XtreamConfig::liveStreamUrl(qint64 streamId) const
{
    return streamUrl(*this, "live", QString::number(streamId) + QStringLiteral(".ts"));
}

QString XtreamConfig::vodStreamUrl(qint64 streamId, const QString& extension) const
{
    return streamUrl(*this, "movie", QString::number(streamId) + QLatin1Char('.') + extension);
}

QString XtreamConfig::seriesStreamUrl(const QString& episodeId, const QString& extension) const
{
    return streamUrl(*this, "series", episodeId + QLatin1Char('.') + extension);
}

bool XtreamConfig::ownsStreamUrl(const QString& url) const
{
    // The comparison is exact, capitals included: a URL that spells the host differently from the
    // server field does not belong to the account.
    const auto parts = parseStreamUrl(url);
    return parts && parts->base == baseUrl() && parts->username == username && parts->password == password;
}

// A "/" in a password must become "%2F", or it would add a path segment and shift the count in
// parseStreamUrl, which decodes only after splitting. The encoded text is pure ASCII, so Latin-1
// loses nothing.
QString XtreamConfig::encodeCredential(const QString& raw) { return QString::fromLatin1(QUrl::toPercentEncoding(raw)); }

QString XtreamConfig::decodeCredential(const QString& encoded) { return QUrl::fromPercentEncoding(encoded.toUtf8()); }

std::optional<XtreamStreamUrl> XtreamConfig::parseStreamUrl(const QString& url)
{
    // Split by hand: QUrl would re-encode or decode the segments, and the credentials must be
    // read exactly as they were written.
    const qsizetype schemeEnd = url.indexOf(QStringLiteral("://"));
    const QString scheme = url.left(schemeEnd).toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        return std::nullopt;
    // The path ends at the first "?" or "#", so slashes in a query are not taken for segments.
    qsizetype end = url.size();
    for (const QChar stop : {QLatin1Char('?'), QLatin1Char('#')}) {
        const qsizetype at = url.indexOf(stop, schemeEnd + 3);
        if (at >= 0 && at < end)
            end = at;
    }
    const qsizetype pathStart = url.indexOf(QLatin1Char('/'), schemeEnd + 3);
    if (pathStart < 0 || pathStart >= end)
        return std::nullopt;
    const QStringList segs = url.mid(pathStart + 1, end - pathStart - 1).split(QLatin1Char('/'));
    if (segs.size() < 4)
        return std::nullopt;
    // The last four segments are the fixed part; whatever precedes them belongs to the base. For
    // "/x/movie/u/p/12.mkv" there are five segments, k is 1, and "x" goes to the base.
    const qsizetype k = segs.size() - 4;
    const QString& kind = segs[k];
    if (kind != QLatin1String("live") && kind != QLatin1String("movie") && kind != QLatin1String("series"))
        return std::nullopt;
    if (segs[k + 1].isEmpty() || segs[k + 2].isEmpty() || segs[k + 3].isEmpty())
        return std::nullopt;

    XtreamStreamUrl out;
    out.base = url.left(pathStart);
    // Empty segments are kept, so the base of a server typed with two closing slashes still equals
    // its baseUrl.
    for (qsizetype i = 0; i < k; ++i)
        out.base += QLatin1Char('/') + segs[i];
    out.kind = kind;
    out.username = decodeCredential(segs[k + 1]);
    out.password = decodeCredential(segs[k + 2]);
    const QString& file = segs[k + 3];
    const qsizetype dot = file.lastIndexOf(QLatin1Char('.'));
    bool ok = false;
    // The last dot splits the name: "12.ts" gives 12 and "ts", while "ab.mkv" or a number too
    // large for 64 bits gives id 0 and keeps its extension.
    const qint64 id = (dot < 0 ? file : file.left(dot)).toLongLong(&ok);
    out.id = ok ? id : 0;
    out.extension = dot < 0 ? QString() : file.mid(dot + 1);
    return out;
}
