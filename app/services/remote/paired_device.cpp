/*
 * Turns a paired phone into its stored JSON record and back, with the token kept apart: toJson
 * leaves it out, and fromJson settles it through remote_protocol::recordToken before it reads
 * anything else.
 */
#include "paired_device.h"

#include "base/clock.h"
#include "remote_protocol.h"

#include <QRegularExpression>

using json = nlohmann::ordered_json;

QString PairedDevice::credentialKey(const QString& id) { return QStringLiteral("remote_device_token:") + id; }

QString PairedDevice::atText(const QDateTime& at)
{
    return at.toLocalTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")) + QStringLiteral("000");
}

std::optional<PairedDevice> PairedDevice::fromJson(const json& j, const std::optional<QString>& storedToken)
{
    const auto token = remote_protocol::recordToken(j, storedToken);
    if (!token)
        return std::nullopt;
    PairedDevice d;
    d.id = remote_protocol::textOf(j, "id").value_or(QString());
    d.name = remote_protocol::textOf(j, "name").value_or(QStringLiteral("Phone"));
    d.token = *token;
    QString at = remote_protocol::textOf(j, "at").value_or(QString());
    // Our own writing carries microseconds; the reader keeps milliseconds.
    static const QRegularExpression fraction(QStringLiteral("(\\.\\d{3})\\d+$"));
    // "10:15:30.123456" becomes "10:15:30.123"; a fraction of three digits or fewer does not match
    // and stays as it is.
    at.replace(fraction, QStringLiteral("\\1"));
    d.at = QDateTime::fromString(at, Qt::ISODateWithMs);
    // A missing or unreadable time does not cost the pairing: the device is kept and dated now.
    if (!d.at.isValid())
        d.at = Clock::now();
    d.cid = remote_protocol::textOf(j, "cid").value_or(QString());
    return d;
}

json PairedDevice::toJson() const
{
    json j = json::object();
    j["id"] = id.toStdString();
    j["name"] = name.toStdString();
    j["at"] = atText(at).toStdString();
    j["cid"] = cid.toStdString();
    return j;
}
