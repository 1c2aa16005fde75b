// The login screen's connection check: one catalogue service of its own asks for the account,
// and every failure becomes the sentence the screen shows.
#pragma once

#include "models/xtream_config.h"
#include "services/provider/provider_error.h"

#include <QCoroTask>
#include <QString>

#include <chrono>
#include <optional>

class AccountCheck {
public:
    static constexpr std::chrono::milliseconds kTimeout = std::chrono::seconds(90);

    // "" when the account is usable, else the text for the error box. Never throws. The time-out
    // applies to each request of the provider client.
    static QCoro::Task<QString> verify(XtreamConfig config, std::chrono::milliseconds timeout = kTimeout);

    // The text for a failed request: restricted, cannot connect, timed out, or "Connection
    // failed: " and the failure itself, with credentials masked. The provider client's kind of
    // failure counts as well as the words of the text.
    static QString failureText(const QString& failure, const XtreamConfig& config,
                               std::optional<ProviderError::Kind> kind = std::nullopt);

    // Credentials hidden in any text that came from a provider: URL credentials and the
    // account's own password wherever it is echoed.
    static QString mask(const QString& text, const XtreamConfig& config);
};
