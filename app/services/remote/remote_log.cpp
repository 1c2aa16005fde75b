/*
 * Forwards to one process-wide PeerLog, so all callers here draw on the same line limits.
 */
#include "remote_log.h"

#include "base/log_tags.h"
#include "base/peer_log.h"

namespace {

PeerLog& log()
{
    // Never deleted, so a line logged during program exit still finds it alive.
    static auto* l = new PeerLog(log_tag::kRemote, QStringLiteral("remote"));
    return *l;
}

} // namespace

QString RemoteLog::peerText(const QString& text, int maxChars) { return PeerLog::peerText(text, maxChars); }

void RemoteLog::line(const QString& peer, const QString& message) { log().line(peer, message); }

void RemoteLog::resetForTests() { log().reset(); }
