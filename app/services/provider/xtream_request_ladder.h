// The provider request ladder: five attempts with changing agents, waits, and the failure texts.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QCoroTask>
#include <QString>

#include <chrono>
#include <optional>

// Every call keeps its own last status and body: screens run several calls at once.
class XtreamRequestLadder {
public:
    static constexpr int kAttempts = 5;
    // The most one answer may bring, well above the largest real ones: a list or a playlist runs
    // to a few hundred megabytes on the largest panels, an account, a short guide or a series'
    // episodes to some hundreds of kilobytes. A server that streams without end (a broken panel,
    // a captive portal) is cut off there instead of filling memory.
    static constexpr qint64 kMaxListBytes = qint64(1) << 30;
    static constexpr qint64 kMaxAnswerBytes = qint64(32) << 20;

    // The agent of attempt 1..5; attempt 5 sends none of ours, so the HTTP stack's default goes.
    static QByteArray agent(int attempt);

    // The decoded body of a successful GET, as UTF-8 bytes; throws ProviderError with the failure
    // text. Decoded off the event loop: lists reach tens of megabytes. A body past `maxBytes`
    // fails at once, without further attempts: every agent would be sent the same.
    static QCoro::Task<QByteArray> getUtf8(QString url, std::chrono::milliseconds timeout, qint64 maxBytes);

    // The body decoded as the Content-Type says; nothing when the bytes do not fit the charset.
    static std::optional<QString> decode(const QByteArray& bytes, const QString& contentType);
    // The same decoding, answered as UTF-8 without a byte-order mark (valid UTF-8 keeps its bytes).
    static std::optional<QByteArray> decodeToUtf8(QByteArray bytes, const QString& contentType);

    // The text for a call that failed after its attempts, from the last status and body seen.
    static QString failureText(std::optional<int> lastStatus, const QString& lastBody);
    static QString tooLargeText(qint64 maxBytes);

    // Whether a 200 answer is an HTML page in place of the data.
    static bool looksLikeHtml(QByteArrayView utf8);
};
