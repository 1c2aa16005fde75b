// Log lines about what network peers did. A peer chooses much of what such a line says and how
// often it comes, so its text is cut and escaped to one short line, and the lines are capped per
// peer and in all for each minute.
#pragma once

#include <QHash>
#include <QLatin1String>
#include <QString>

class PeerLog {
public:
    static constexpr int kLinesPerPeerPerMinute = 10;
    static constexpr int kLinesPerMinute = 60;
    static constexpr int kPeerTextChars = 64;
    static constexpr int kErrorChars = 200; // an error's text, which may quote what a peer sent

    // `kind` names the lines in the one that says the rest of a minute's are held back.
    PeerLog(QLatin1String tag, QString kind) : tag_(tag), kind_(std::move(kind)) {}

    // A line under the tag, unless this minute's lines of that peer (an address; empty when not
    // known) or of all peers are used up. The first line held back in a minute says so.
    void line(const QString& peer, const QString& message);
    void reset();

    // Peer-chosen text fit for a line: backslashes, line breaks and other control or
    // direction-changing characters written as escapes, then cut to `maxChars` with an ellipsis.
    static QString peerText(const QString& text, int maxChars = kPeerTextChars);

private:
    void write(const QString& message) const;

    QLatin1String tag_;
    QString kind_;
    qint64 minute_ = -1;
    int lines_ = 0;
    bool heldBack_ = false; // the "held back" line of all peers was written this minute
    QHash<QString, int> perPeer_;
};
