/*
 * Turns a pasted link, three typed fields or the bytes of a file into one provider record, or into
 * a failure text. A link goes first to M3uParser, then to the wider parser here that finds
 * credentials in the query or the path, and is otherwise kept as a plain playlist link. A file's
 * text is searched for an account link before its header is looked at, so a playlist that names an
 * account becomes an account record and not a file record.
 */
#include "login_input.h"

#include "base/regular_file.h"
#include "services/provider/m3u_parser.h"

#include <QFileInfo>
#include <QStringDecoder>
#include <QUrl>
#include <QUrlQuery>

namespace {

// The -1 for other schemes equals what QUrl::port() gives when no port is written, so serverOf()
// keeps a port written under any scheme but these two.
int defaultPort(const QString& scheme)
{
    if (scheme == QLatin1String("http"))
        return 80;
    if (scheme == QLatin1String("https"))
        return 443;
    return -1;
}

QString serverOf(const QUrl& url)
{
    QString host = url.host(QUrl::FullyEncoded);
    if (host.contains(QLatin1Char(':')))
        host = QLatin1Char('[') + host + QLatin1Char(']');
    QString server = url.scheme() + QStringLiteral("://") + host;
    if (url.port() != -1 && url.port() != defaultPort(url.scheme()))
        server += QLatin1Char(':') + QString::number(url.port());
    return server;
}

// Percent escapes only: providers mean "+" in their links literally.
QString queryValue(const QUrlQuery& query, const QString& key)
{
    // The value is fetched still encoded so that it is decoded exactly once: "%2540" gives "%40",
    // not "@".
    return QUrl::fromPercentEncoding(query.queryItemValue(key, QUrl::FullyEncoded).toUtf8());
}

bool hasWebScheme(const QString& text, Qt::CaseSensitivity cs = Qt::CaseSensitive)
{
    return text.startsWith(QLatin1String("http://"), cs) || text.startsWith(QLatin1String("https://"), cs);
}

// A playlist shares the record type of an account: the link or file path sits in the server slot
// and kM3uUser stands in for the username.
XtreamConfig m3uRecord(const QString& name, const QString& source)
{
    return XtreamConfig{name, source, XtreamConfig::kM3uUser, QString()};
}

std::optional<XtreamConfig> anyAccount(const QString& line)
{
    if (auto c = M3uParser::parseXtreamUrl(line))
        return c;
    return login_input::parseAnyXtreamUrl(line);
}

} // namespace

namespace login_input {

std::optional<XtreamConfig> parseAnyXtreamUrl(const QString& text)
{
    // Strict mode makes a malformed link invalid, where the default mode would try to repair it.
    const QUrl url(text, QUrl::StrictMode);
    // Without a scheme and a host there is no server to name.
    if (!url.isValid() || url.scheme().isEmpty() || url.host().isEmpty())
        return std::nullopt;
    const QUrlQuery query(url);
    if (query.hasQueryItem(QStringLiteral("username")) && query.hasQueryItem(QStringLiteral("password"))) {
        return XtreamConfig{url.host(), serverOf(url), queryValue(query, QStringLiteral("username")),
                            queryValue(query, QStringLiteral("password"))};
    }
    // The path is split while still encoded, so an escaped slash stays inside its segment:
    // "/live/a%2Fb/pw/1.ts" gives the user "a/b" and the password "pw".
    QString path = url.path(QUrl::FullyEncoded);
    // With the leading slash left in, the first segment would be empty and never match one of the
    // kinds.
    if (path.startsWith(QLatin1Char('/')))
        path.remove(0, 1);
    const QStringList segments = path.split(QLatin1Char('/'));
    static const QStringList kinds{QStringLiteral("live"), QStringLiteral("movie"), QStringLiteral("series")};
    if (segments.size() >= 3 && kinds.contains(segments[0])) {
        return XtreamConfig{url.host(), serverOf(url), QUrl::fromPercentEncoding(segments[1].toUtf8()),
                            QUrl::fromPercentEncoding(segments[2].toUtf8())};
    }
    return std::nullopt;
}

bool looksLikePairing(const QString& text) { return text.startsWith(QLatin1String("quendal://pair")); }

LoginInput fromUrl(const QString& text)
{
    const PlaylistType kind = M3uParser::detectType(text);
    if (kind == PlaylistType::xtreamUrl || kind == PlaylistType::m3uUrl) {
        // No account found is not a failure yet: the text falls through and can still be kept as a
        // plain playlist link.
        if (auto c = anyAccount(text))
            return LoginInput::of(*c);
    }
    if (hasWebScheme(text)) {
        const QUrl url(text, QUrl::StrictMode);
        // A link QUrl rejects is still accepted, under the generic name and with its text
        // unchanged.
        const QString host = url.isValid() ? url.host() : QString();
        return LoginInput::of(m3uRecord(host.isEmpty() ? QStringLiteral("M3U Playlist") : host, text));
    }
    return LoginInput::failure(QStringLiteral("Could not parse URL.\nPaste an M3U playlist link or an Xtream URL:\n"
                                              "http://host:port/get.php?username=X&password=Y&type=m3u_plus"));
}

LoginInput fromFields(const QString& server, const QString& username, const QString& password)
{
    if (server.isEmpty() || username.isEmpty() || password.isEmpty())
        return LoginInput::failure(QStringLiteral("Server, username and password are required"));
    QString base = server.trimmed();
    // A host whose name merely begins with "http" ("httpbox.example") still needs its scheme.
    if (!hasWebScheme(base, Qt::CaseInsensitive))
        base.prepend(QStringLiteral("http://"));
    return LoginInput::of(XtreamConfig{QStringLiteral("My IPTV"), base, username.trimmed(), password.trimmed()});
}

LoginInput fromFile(const QString& path)
{
    if (path.isEmpty())
        return LoginInput::failure(QStringLiteral("Select an M3U file first"));
    if (!QFileInfo::exists(path))
        return LoginInput::failure(QStringLiteral("File not found"));
    // A picked FIFO or device would hang the screen or fill the memory.
    const regular_file::Read read = regular_file::read(path);
    if (!read.bytes)
        return LoginInput::failure(otherFailure(read.error));
    return fromFileBytes(path, *read.bytes);
}

LoginInput fromFileBytes(const QString& path, const QByteArray& bytes)
{
    // Stateless decoding also reports a multi-byte sequence cut off at the end of the data as an
    // error.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The QString type matters: decode() returns a lazy object, and the conversion is what runs
    // the decoder and sets the flag hasError() reads.
    const QString text = utf8.decode(bytes);
    if (utf8.hasError())
        return LoginInput::failure(otherFailure(QStringLiteral("The file is not valid UTF-8 text")));

    const QStringList lines = text.split(QLatin1Char('\n'));
    // Only the first five lines are tried with both parsers, and only if they name one of the two
    // scripts. Files with Windows line ends leave a "\r" on each line, which trimmed() takes off.
    for (qsizetype i = 0; i < std::min<qsizetype>(5, lines.size()); ++i) {
        const QString& line = lines[i];
        if (!line.contains(QLatin1String("get.php")) && !line.contains(QLatin1String("player_api.php")))
            continue;
        if (auto c = anyAccount(line.trimmed()))
            return LoginInput::of(*c);
    }
    for (const QString& raw : lines) {
        const QString line = raw.trimmed();
        if (!line.startsWith(QLatin1String("http")))
            continue;
        if (auto c = parseAnyXtreamUrl(line))
            return LoginInput::of(*c);
    }
    // The record keeps the full path as its source and takes the part after the last slash as its
    // name: "/tmp/list.m3u" is called "list.m3u".
    if (M3uParser::hasHeader(bytes))
        return LoginInput::of(m3uRecord(path.section(QLatin1Char('/'), -1), path));
    return LoginInput::failure(QStringLiteral("Not a valid M3U playlist file."));
}

QString otherFailure(const QString& failure)
{
    return QStringLiteral("Error: ") + failure.section(QLatin1Char('\n'), 0, 0);
}

} // namespace login_input
