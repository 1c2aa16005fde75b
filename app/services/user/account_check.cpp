/*
 * Tries a provider login by asking for the account info and answers with an empty string on
 * success or a message for the user. Exceptions are caught in verify() and reduced to a text and,
 * for a ProviderError, its kind, from which failureText() picks the message. Only its last branch
 * shows the original text, and that goes through mask() first.
 */
#include "account_check.h"

#include "base/app_log.h"
#include "services/provider/xtream_service.h"

#include <exception>

namespace {
// A password this short would mask ordinary words and numbers of the message.
constexpr qsizetype kShortestMaskedPassword = 4;
} // namespace

QCoro::Task<QString> AccountCheck::verify(XtreamConfig config, std::chrono::milliseconds timeout)
{
    QString failure;
    std::optional<ProviderError::Kind> kind;
    try {
        const auto service = makeService<XtreamService>(config, timeout);
        const UserInfo info = co_await service->getAccountInfo();
        if (!info.isActive())
            co_return QStringLiteral("Account is not active or expired.");
        co_return QString();
    } catch (const ProviderError& e) {
        failure = QString::fromUtf8(e.what());
        kind = e.kind();
    } catch (const std::exception& e) {
        failure = QString::fromUtf8(e.what());
    } catch (...) {
        failure = QStringLiteral("unknown error");
    }
    co_return failureText(failure, config, kind);
}

QString AccountCheck::failureText(const QString& failure, const XtreamConfig& config,
                                  std::optional<ProviderError::Kind> kind)
{
    QString m = failure;
    m.remove(QStringLiteral("Exception: "));
    // The order of the branches matters: a text with both "HTML" and "Timeout" is reported as a
    // location restriction, and this test wins over the error's kind as well.
    if (m.contains(QLatin1String("HTML")) || m.contains(QLatin1String("geo")))
        return QStringLiteral(
            "Connection restricted from your location.\n\nCheck your connection or contact your provider.");
    // The kinds stand for the socket and time-out failures that these rows name; a provider's
    // own answer can still carry the words.
    if (kind == ProviderError::Kind::Connection || m.contains(QLatin1String("SocketException")) ||
        m.contains(QLatin1String("Connection refused")))
        return QStringLiteral("Cannot connect to server.\n\nCheck your internet and server URL.");
    if (kind == ProviderError::Kind::Timeout || m.contains(QLatin1String("Timeout")))
        return QStringLiteral("Connection timed out.\n\nServer may be slow or unreachable.");
    return QStringLiteral("Connection failed: ") + mask(m, config);
}

QString AccountCheck::mask(const QString& text, const XtreamConfig& config)
{
    QString out = AppLog::maskUrl(text);
    if (config.password.size() >= kShortestMaskedPassword)
        out.replace(config.password, QStringLiteral("***"));
    // A message may quote the password in its encoded form, which the plain replacement does not
    // match. When both forms are equal that replacement has already dealt with it. The minimum
    // length applies to each form separately.
    const QString encoded = XtreamConfig::encodeCredential(config.password);
    if (encoded != config.password && encoded.size() >= kShortestMaskedPassword)
        out.replace(encoded, QStringLiteral("***"));
    return out;
}
