// Cast v2 channel frames: one CastMessage behind a 4-byte big-endian length, over the TLS stream.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

struct CastFrame {
    QString source;
    QString destination;
    QString ns;
    QByteArray payload; // UTF-8 JSON for text frames
    bool binary = false;
};

namespace cast_frame {

// A peer that announces more than this is cut off: nothing the protocol sends comes close.
constexpr qsizetype kMaxFrameBytes = 64 * 1024;

// The length prefix and the message; empty when the message would be over kMaxFrameBytes.
QByteArray encode(const CastFrame& frame);

// Reads frames out of a byte stream that arrives in pieces of any size.
class Reader {
public:
    // Takes the next bytes and gives every frame they complete. After a frame over the limit or
    // one that does not parse, failed() is set and the rest of the stream is ignored.
    QList<CastFrame> feed(const QByteArray& bytes);
    bool failed() const { return !error_.isEmpty(); }
    QString error() const { return error_; }

private:
    QByteArray buffer_;
    QString error_;
};

} // namespace cast_frame
