// The account row's reading of the provider's answer, apart from the probes so that it builds
// without the network.
#include "diagnostics_service.h"

#include "readers/json_depth.h"

#include <QDateTime>
#include <QStringDecoder>

using Json = nlohmann::ordered_json;

namespace {

constexpr qint64 kLastSecond = 253402300799; // 9999-12-31T23:59:59Z

// A JSON value as text: strings as they are, other values as JSON; absent or null give none.
std::optional<QString> textOf(const Json& obj, const char* key)
{
    const auto it = obj.find(key);
    if (it == obj.end() || it->is_null())
        return std::nullopt;
    // The number 2 and the string "2" both give "2", so callers need not care which form the
    // server chose.
    return it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString::fromStdString(it->dump());
}

} // namespace

// Checks encoding, then nesting depth, then syntax, and stops at the first that fails. The failure
// text is set only when nothing is returned.
std::optional<Json> DiagnosticsService::accountJson(const QByteArray& body, QString& failure)
{
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString text = utf8.decode(body);
    if (utf8.hasError()) {
        failure = QStringLiteral("the answer is not valid UTF-8");
        return std::nullopt;
    }
    const QByteArray bytes = text.toUtf8(); // without a byte-order mark
    if (json_depth::exceeds(std::string_view(bytes.constData(), size_t(bytes.size())))) {
        failure = QStringLiteral("the answer is nested too deeply");
        return std::nullopt;
    }
    // With exceptions turned off, a syntax error comes back as a discarded value. A valid array or
    // bare number is refused as well, because accountRules looks fields up by key.
    Json doc = Json::parse(bytes.constBegin(), bytes.constEnd(), nullptr, false);
    if (doc.is_discarded() || !doc.is_object()) {
        failure = QStringLiteral("the answer is not a JSON object");
        return std::nullopt;
    }
    return doc;
}

void DiagnosticsService::accountRules(DiagCheck& check, const Json& doc)
{
    const auto info = doc.find("user_info");
    // Falls back to the top level when "user_info" is missing or is not an object. The reference
    // points into doc, so doc must outlive it.
    const Json& u = info != doc.end() && info->is_object() ? *info : doc;
    const QString status = textOf(u, "status").value_or(QString());
    if (status.toLower() == QLatin1String("active")) {
        QString expires;
        // An absent or null date leaves the expiry out of the text, while a date that is present
        // but unreadable shows as "expires ?".
        if (const auto exp = u.find("exp_date"); exp != u.end() && !exp->is_null())
            expires = QStringLiteral(", expires ") + expDate(*exp);
        check.state = CheckState::pass;
        // One arg call with four values fills all the places in a single pass, so a "%1" inside a
        // server value is not replaced in turn.
        check.detail = QStringLiteral("Active \u2014 %1/%2 connections in use%3 (%4ms)")
                           .arg(textOf(u, "active_cons").value_or(QStringLiteral("?")),
                                textOf(u, "max_connections").value_or(QStringLiteral("?")), expires,
                                QString::number(check.ms.value_or(0)));
    } else if (!status.isEmpty()) {
        check.state = CheckState::fail;
        check.detail = QStringLiteral("Account status: \"%1\" (expired or suspended).").arg(status);
    } else {
        check.state = CheckState::warn;
        check.detail = QStringLiteral("Server answered but no account status. Credentials may be wrong.");
    }
}

// The limit applies after the prefix is removed, and the ellipsis comes on top of it, so a cut
// text is kShortLength + 1 characters long.
QString DiagnosticsService::shortFailure(const QString& failure)
{
    QString text = failure;
    text.remove(QStringLiteral("Exception: "));
    if (text.size() > kShortLength)
        return text.left(kShortLength) + QStringLiteral("\u2026");
    return text;
}

// Takes Unix seconds as a number or a string. 1700000000 gives "2023-11-14" in UTC, but the date
// is in local time, so a zone two hours ahead shows the 15th. Text that is not a whole number,
// zero and negative values give "?".
QString DiagnosticsService::expDate(const Json& value)
{
    const QString text =
        value.is_string() ? QString::fromStdString(value.get<std::string>()) : QString::fromStdString(value.dump());
    bool ok = false;
    const qint64 secs = text.trimmed().toLongLong(&ok);
    // Past year 9999 the ISO form no longer starts with the date.
    if (!ok || secs <= 0 || secs > kLastSecond)
        return QStringLiteral("?");
    const QDateTime at = QDateTime::fromSecsSinceEpoch(secs);
    if (!at.isValid()) // far past any calendar
        return QStringLiteral("?");
    return at.toString(Qt::ISODate).left(10);
}
