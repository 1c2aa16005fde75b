/*
 * Limits and escapes the log lines that network peers can cause. A line passes the minute check,
 * which clears the counts when a new minute begins, then the cap for all peers, then the peer's
 * own. The message is written as given, so callers put peer-chosen parts through peerText() first.
 */
#include "peer_log.h"

#include "app_log.h"
#include "clock.h"

namespace {

constexpr qint64 kMinuteMs = 60 * 1000;
// Peers counted in one minute; past that, new peers share the count of all.
constexpr int kCountedPeers = 256;

QString escaped(QChar c)
{
    switch (c.unicode()) {
    case '\\': return QStringLiteral("\\\\");
    case '\n': return QStringLiteral("\\n");
    case '\r': return QStringLiteral("\\r");
    case '\t': return QStringLiteral("\\t");
    default: break;
    }
    const char16_t u = c.unicode();
    const bool bidi =
        u == 0x061C || u == 0x200E || u == 0x200F || (u >= 0x202A && u <= 0x202E) || (u >= 0x2066 && u <= 0x2069);
    // The bidirectional marks and overrides reorder what a reader sees after them.
    if (bidi || c.category() == QChar::Other_Control || c.category() == QChar::Separator_Line ||
        c.category() == QChar::Separator_Paragraph)
        return QStringLiteral("\\u{%1}").arg(int(u), 4, 16, QLatin1Char('0'));
    return QString(c);
}

} // namespace

QString PeerLog::peerText(const QString& text, int maxChars)
{
    QString out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        QString piece = escaped(text[i]);
        // A surrogate pair is one character: never cut between its halves.
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
            piece += text[++i];
        // An escape counts in full, so a line break uses two of maxChars and is never cut in half;
        // the ellipsis comes on top.
        if (out.size() + piece.size() > maxChars)
            return out + QStringLiteral("…");
        out += piece;
    }
    return out;
}

void PeerLog::write(const QString& message) const { AppLog::d(tag_, message); }

void PeerLog::line(const QString& peer, const QString& message)
{
    const qint64 minute = Clock::nowMs() / kMinuteMs;
    if (minute != minute_) {
        reset();
        minute_ = minute;
    }
    // The notice is not counted itself, so heldBack_ is what keeps it to one a minute.
    if (lines_ >= kLinesPerMinute) {
        if (!heldBack_) {
            heldBack_ = true;
            write(QStringLiteral("too many %1 lines: the rest of this minute's are held back").arg(kind_));
        }
        return;
    }
    // Lines without a known address count towards the shared cap alone.
    if (!peer.isEmpty() && (perPeer_.contains(peer) || perPeer_.size() < kCountedPeers)) {
        int& count = perPeer_[peer];
        if (count > kLinesPerPeerPerMinute)
            return;
        // Ten lines pass as the count goes from 0 to 10; the eleventh is replaced by the notice
        // and leaves 11, so later ones return above.
        if (count++ == kLinesPerPeerPerMinute) {
            ++lines_;
            write(QStringLiteral("too many lines about ") + peerText(peer) +
                  QStringLiteral(": the rest of this minute's are held back"));
            return;
        }
    }
    ++lines_;
    write(message);
}

void PeerLog::reset()
{
    minute_ = -1;
    lines_ = 0;
    heldBack_ = false;
    perPeer_.clear();
}
