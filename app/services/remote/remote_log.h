// The phone remote's log lines about what peers did. A peer chooses much of what such a line
// says and how often it comes, so its text is cut and escaped to one short line, and the lines
// are capped per peer and in all for each minute.
#pragma once

#include "base/peer_log.h"

#include <QString>

class RemoteLog {
public:
    static constexpr int kLinesPerPeerPerMinute = PeerLog::kLinesPerPeerPerMinute;
    static constexpr int kLinesPerMinute = PeerLog::kLinesPerMinute;
    static constexpr int kPeerTextChars = PeerLog::kPeerTextChars;
    static constexpr int kErrorChars = PeerLog::kErrorChars;

    // A line under the tag "remote", unless this minute's lines of that peer (an address; empty
    // when not known) or of all peers are used up. The first line held back in a minute says so.
    static void line(const QString& peer, const QString& message);

    // Peer-chosen text fit for a line: backslashes, line breaks and other control or
    // direction-changing characters written as escapes, then cut to `maxChars` with an ellipsis.
    static QString peerText(const QString& text, int maxChars = kPeerTextChars);

    static void resetForTests();
};
