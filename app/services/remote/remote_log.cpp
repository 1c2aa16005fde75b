#include "remote_log.h"

#include "base/app_log.h"
#include "base/clock.h"
#include "base/log_tags.h"

#include <QHash>

namespace {

constexpr qint64 kMinuteMs = 60 * 1000;
// Peers counted in one minute; past that, new peers share the count of all.
constexpr int kCountedPeers = 256;

struct LogState {
    qint64 minute = -1;
    int lines = 0;
    bool heldBack = false; // the "held back" line of all peers was written this minute
    QHash<QString, int> perPeer;
};

LogState& st()
{
    static auto* s = new LogState;
    return *s;
}

void write(const QString& message) { AppLog::d(log_tag::kRemote, message); }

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

QString RemoteLog::peerText(const QString& text, int maxChars)
{
    QString out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        QString piece = escaped(text[i]);
        // A surrogate pair is one character: never cut between its halves.
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
            piece += text[++i];
        if (out.size() + piece.size() > maxChars)
            return out + QStringLiteral("…");
        out += piece;
    }
    return out;
}

void RemoteLog::line(const QString& peer, const QString& message)
{
    auto& s = st();
    const qint64 minute = Clock::nowMs() / kMinuteMs;
    if (minute != s.minute) {
        s = LogState{};
        s.minute = minute;
    }
    if (s.lines >= kLinesPerMinute) {
        if (!s.heldBack) {
            s.heldBack = true;
            write(QStringLiteral("too many remote lines: the rest of this minute's are held back"));
        }
        return;
    }
    if (!peer.isEmpty() && (s.perPeer.contains(peer) || s.perPeer.size() < kCountedPeers)) {
        int& count = s.perPeer[peer];
        if (count > kLinesPerPeerPerMinute)
            return;
        if (count++ == kLinesPerPeerPerMinute) {
            ++s.lines;
            write(QStringLiteral("too many lines about ") + peerText(peer) +
                  QStringLiteral(": the rest of this minute's are held back"));
            return;
        }
    }
    ++s.lines;
    write(message);
}

void RemoteLog::resetForTests() { st() = LogState{}; }
