#include "pairing_ticket.h"

#include "remote_crypto.h"

namespace {

QString formValue(const QString& value)
{
    QString out;
    // Works on UTF-8 bytes, not characters: "é" becomes "%C3%A9". A blank becomes "+", so a real
    // plus has to go out as "%2B".
    for (const char c : value.toUtf8()) {
        // Plain char may be signed, and a byte above 0x7F would then reach arg() as a negative
        // number.
        const auto u = static_cast<unsigned char>(c);
        if ((u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '-' || u == '.' ||
            u == '_' || u == '~')
            out.append(QLatin1Char(c));
        else if (u == ' ')
            out.append(QLatin1Char('+'));
        else
            out.append(QStringLiteral("%%1").arg(u, 2, 16, QLatin1Char('0')).toUpper());
    }
    return out;
}

QString formDecoded(QStringView part)
{
    QByteArray raw = part.toUtf8();
    // Must come before the percent decoding: afterwards a "+" that was sent as "%2B" would turn
    // into a blank too.
    raw.replace('+', ' ');
    return QString::fromUtf8(QByteArray::fromPercentEncoding(raw));
}

} // namespace

namespace pairing_ticket {

std::optional<QString> Query::value(const QString& key) const
{
    for (const auto& [k, v] : items) {
        if (k == key)
            return v;
    }
    return std::nullopt;
}

std::optional<Query> pairQuery(const QString& text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    const QUrl url(trimmed);
    if (!url.isValid() || url.scheme() != QLatin1String("quendal") || url.host() != QLatin1String("pair"))
        return std::nullopt;
    Query q;
    // Still encoded, so that a "%26" inside a value is not taken for a separator by the split
    // below.
    const QString query = url.query(QUrl::FullyEncoded);
    for (const QStringView part : QStringView(query).split(QLatin1Char('&'), Qt::SkipEmptyParts)) {
        // Splits at the first "=" only, so a value may contain more of them; a part without one is
        // a key with an empty value.
        const qsizetype eq = part.indexOf(QLatin1Char('='));
        const QStringView key = eq < 0 ? part : part.left(eq);
        const QStringView value = eq < 0 ? QStringView() : part.mid(eq + 1);
        q.items.append({formDecoded(key), formDecoded(value)});
    }
    return q;
}

std::optional<qint64> parseDecimal(const QString& text)
{
    // At most 18 characters, sign included, always fit a qint64, so the conversion at the end
    // cannot overflow.
    if (text.isEmpty() || text.size() > 18)
        return std::nullopt;
    qsizetype i = text.startsWith(QLatin1Char('-')) ? 1 : 0;
    // A lone "-" has no digits.
    if (i == text.size())
        return std::nullopt;
    for (qsizetype k = i; k < text.size(); ++k) {
        if (text.at(k) < QLatin1Char('0') || text.at(k) > QLatin1Char('9'))
            return std::nullopt;
    }
    return text.toLongLong();
}

} // namespace pairing_ticket

std::optional<PairingTicket> PairingTicket::tryParse(const QString& text)
{
    using namespace pairing_ticket;
    const auto query = pairQuery(text);
    if (!query)
        return std::nullopt;
    const auto version = parseDecimal(query->value(QStringLiteral("v")).value_or(QString()));
    // A missing "v" arrives as empty text, which parseDecimal refuses; a version newer than
    // kVersion is refused as well.
    if (!version || *version > kVersion)
        return std::nullopt;
    const QString host = query->value(QStringLiteral("h")).value_or(QString()).trimmed();
    if (host.isEmpty())
        return std::nullopt;
    // The range is checked on the 64-bit value, before the cast to int below could cut it down.
    const auto port = parseDecimal(query->value(QStringLiteral("p")).value_or(QString()));
    if (!port || *port < 1 || *port > 65535)
        return std::nullopt;
    const auto secret = remote_crypto::unb64(query->value(QStringLiteral("s")));
    if (!secret || secret->size() < 16)
        return std::nullopt;
    QString name = query->value(QStringLiteral("n")).value_or(QString()).trimmed();
    // The name is the one field that may be missing or blank.
    if (name.isEmpty())
        name = QStringLiteral("Quendal");
    return PairingTicket{host, int(*port), *secret, name, int(*version)};
}

QString PairingTicket::toString() const
{
    return QStringLiteral("quendal://pair?v=") + QString::number(version) + QStringLiteral("&h=") + formValue(host) +
           QStringLiteral("&p=") + QString::number(port) + QStringLiteral("&s=") +
           formValue(remote_crypto::b64(secret)) + QStringLiteral("&n=") + formValue(name);
}

QUrl PairingTicket::toUri() const { return QUrl(toString(), QUrl::StrictMode); }
