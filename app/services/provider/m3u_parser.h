// Reads M3U playlists, classifies pasted playlist text and turns Xtream links into accounts.
#pragma once

#include "models/playlist_type.h"
#include "models/xtream_config.h"

#include <QByteArrayView>
#include <QList>
#include <QString>

#include <memory>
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

// Reads a playlist piece by piece, so a large file is never held whole: the same entries as
// M3uParser::parseUtf8 over all the pieces at once.
class M3uReader {
public:
    M3uReader();
    ~M3uReader();
    M3uReader(const M3uReader&) = delete;
    M3uReader& operator=(const M3uReader&) = delete;

    // Room for this many entries in all, from a count or an estimate made ahead.
    void expect(qsizetype entries);
    // Whole lines: every piece but the last ends with a newline.
    void add(QByteArrayView lines);
    QList<M3uChannel> take();

private:
    struct State;
    std::unique_ptr<State> d_;
};

class M3uParser {
public:
    static QList<M3uChannel> parse(const QString& text);
    // The same over UTF-8 bytes, without first making a UTF-16 copy of a large playlist.
    static QList<M3uChannel> parseUtf8(QByteArrayView text);
    // The same, the text cut into up to `parts` runs of whole entries, each read on a thread of its
    // own; parseUtf8 takes this way for a long text.
    static QList<M3uChannel> parseUtf8InParts(QByteArrayView text, int parts);

    // A playlist file, read and parsed in pieces: the file's checks (regular_file::read), then
    // UTF-8 text with the header. On failure `error` says why, and `badContent` whether it was
    // what the file holds rather than the file itself.
    struct File {
        QList<M3uChannel> entries;
        QString error;
        bool badContent = false;
    };
    static File parseFile(const QString& path);

    // True when the text, after leading white space and a byte-order mark, begins with "#EXTM3U".
    static bool hasHeader(QByteArrayView text);

    static PlaylistType detectType(const QString& text);

    // The account of a link that carries "username" and "password" query parameters: named after
    // the host, server = scheme://host with a port only where the link writes a non-default one.
    static std::optional<XtreamConfig> parseXtreamUrl(const QString& url);

    // The country tag of a group title ("|FR| Cinema" gives "FR"), "" when it has none.
    static QString groupCountry(const QString& groupTitle);
};
