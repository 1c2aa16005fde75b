// Reading a file the user or a stored playlist names: regular files only, up to a size.
#pragma once

#include <QByteArray>
#include <QString>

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

} // namespace regular_file
