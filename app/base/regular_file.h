// Reading a file the user or a stored playlist names: regular files only, up to a size.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <functional>
#include <optional>

namespace regular_file {

inline constexpr qint64 kMaxPlaylistBytes = qint64(512) * 1024 * 1024;

struct Read {
    std::optional<QByteArray> bytes; // unset on failure
    QString error;                   // for people
};

// A device never ends (/dev/zero) and opening a FIFO blocks until someone writes to it: the checks
// are made on the open descriptor, so a file swapped in meanwhile cannot pass them.
Read read(const QString& path, qint64 maxBytes = kMaxPlaylistBytes);

// The same checks and bytes, handed over in pieces as they are read, so a large file is never
// held whole: each piece ends with a newline, but the last may not, and holds at least half a
// mebibyte unless it is the last. `take` gets the file's size with each piece and answers false
// to stop. Answers the error, or an empty text once the file was read through or stopped.
QString readLines(const QString& path, const std::function<bool(QByteArrayView piece, qint64 fileBytes)>& take,
                  qint64 maxBytes = kMaxPlaylistBytes);

} // namespace regular_file
