// The limit for reading an M3U playlist into QStrings: the file read in pieces as the app's reader
// reads it (regular_file::readLines), and per entry only the four texts every QString-based reader
// makes (title, URL, logo, group), each its own QString::fromUtf8. No trimming rules, no attribute
// grammar, no checks, no classification: what is left is the cost of the reading and the texts.
#pragma once

#include "base/regular_file.h"

#include <QByteArrayView>
#include <QString>

#include <vector>

namespace m3u_limit {

struct Entry {
    QString title, url, logo, group;
};

inline QByteArrayView attribute(QByteArrayView line, QByteArrayView key)
{
    const qsizetype at = line.indexOf(key);
    if (at < 0)
        return {};
    const qsizetype from = at + key.size();
    const qsizetype close = line.indexOf('"', from);
    return close < 0 ? QByteArrayView() : line.sliced(from, close - from);
}

inline QString text(QByteArrayView v) { return QString::fromUtf8(v.data(), v.size()); }

// The entries of the playlist at `path` into `entries`; an error text when it could not be read.
inline QString read(const QString& path, std::vector<Entry>& entries)
{
    QByteArrayView pending; // the "#EXTINF:" line waiting for its URL
    QByteArray pendingCopy; // where it lives when it came in the previous piece
    bool first = true;
    return regular_file::readLines(path, [&](QByteArrayView piece, qint64 fileBytes) {
        if (first) { // sized ahead as the app's reader sizes its list
            first = false;
            const double count = double(piece.count("#EXTINF:"));
            entries.reserve(size_t(
                piece.size() == fileBytes ? count : count * double(fileBytes) / double(piece.size()) * 1.05 + 64));
        }
        qsizetype pos = 0;
        while (pos < piece.size()) {
            qsizetype end = piece.indexOf('\n', pos);
            if (end < 0)
                end = piece.size();
            QByteArrayView line = piece.sliced(pos, end - pos);
            pos = end + 1;
            if (line.endsWith('\r'))
                line.chop(1);
            if (line.isEmpty())
                continue;
            if (line.front() == '#') {
                if (pending.isEmpty() && line.startsWith("#EXTINF:"))
                    pending = line;
                continue;
            }
            if (pending.isEmpty())
                continue;
            const qsizetype comma = pending.lastIndexOf(',');
            entries.push_back(Entry{text(comma < 0 ? QByteArrayView() : pending.sliced(comma + 1)), text(line),
                                    text(attribute(pending, "tvg-logo=\"")),
                                    text(attribute(pending, "group-title=\""))});
            pending = {};
        }
        if (!pending.isEmpty() && pending.data() != pendingCopy.constData()) {
            pendingCopy = pending.toByteArray();
            pending = pendingCopy;
        }
        return true;
    });
}

} // namespace m3u_limit
