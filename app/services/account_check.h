// The login screen's connection check: one catalogue service of its own asks for the account,
// and every failure becomes the sentence the screen shows.
#pragma once

#include "models/xtream_config.h"

#include <QCoroTask>
#include <QString>

#include <chrono>

class AccountCheck {
public:
    static constexpr std::chrono::milliseconds kTimeout = std::chrono::seconds(90);

    // "" when the account is usable, else the text for the error box. Never throws.
    static QCoro::Task<QString> verify(XtreamConfig config);

    // The text for a failed request: restricted, cannot connect, timed out, or "Connection
    // failed: " and the failure itself, with credentials masked.
    static QString failureText(const QString& failure, const XtreamConfig& config);

    // Credentials hidden in any text that came from a provider: URL credentials and the
    // account's own password wherever it is echoed.
    static QString mask(const QString& text, const XtreamConfig& config);
};
