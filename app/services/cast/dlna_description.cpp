/*
 * Covers the steps of DLNA renderer discovery that need no network: it builds the SSDP search
 * datagrams, takes description URLs from the replies, and reads a fetched description into a
 * device. A reply's URL has to pass isFollowable against the sender's address before it is
 * fetched. The body is then decoded to text and read for a name and an AVTransport control URL,
 * which must stay on the description's host. No state is kept between the calls.
 */
#include "dlna_description.h"

#include "base/http_client.h"

#include <QStringDecoder>
#include <QXmlStreamReader>

namespace {

// Left open on purpose: each message adds its own ST line and the blank line that ends the
// request. MX lets devices spread their replies over up to 3 seconds.
const QByteArray kSearch = "M-SEARCH * HTTP/1.1\r\n"
                           "HOST: 239.255.255.250:1900\r\n"
                           "MAN: \"ssdp:discover\"\r\n"
                           "MX: 3\r\n";

// One <service>'s direct children as far as discovery needs them.
struct Service {
    QString type;
    QString control;
    // The flags tell an empty element from a missing one, so an empty first element still counts
    // as the first.
    bool hasType = false, hasControl = false;
};

// The text and CDATA of the current element, with everything nested in it; the reader ends on
// the element's end.
QString elementText(QXmlStreamReader& xml)
{
    QString text;
    // The reader already stands on the start tag, hence 1. "Play<b>er</b>" yields "Player", and
    // atEnd stops the loop on input that breaks off.
    int depth = 1;
    while (depth > 0 && !xml.atEnd()) {
        switch (xml.readNext()) {
        case QXmlStreamReader::StartElement: ++depth; break;
        case QXmlStreamReader::EndElement: --depth; break;
        case QXmlStreamReader::Characters: text += xml.text(); break;
        default: break;
        }
    }
    return text;
}

// Gives the full control URL, or an empty string with the reason in why. Only the host has to
// match the description's, so a control URL on another port passes.
QString absoluteControl(const QString& control, const QUrl& description, QString* why)
{
    if (control.startsWith(QLatin1String("http"), Qt::CaseInsensitive)) {
        const QUrl url(control, QUrl::StrictMode);
        if (!HttpClient::isAllowedScheme(url) || url.host().compare(description.host(), Qt::CaseInsensitive) != 0) {
            *why = QStringLiteral("control URL %1 is not on the described host").arg(control);
            return {};
        }
        return url.toString();
    }
    // The description's origin, a slash and the text: never its own path, never a URLBase.
    QString origin = description.scheme() + QStringLiteral("://") + description.host(QUrl::FullyEncoded);
    // port() is -1 when the URL names none, and the scheme's default then applies.
    if (description.port() >= 0)
        origin += QLatin1Char(':') + QString::number(description.port());
    // For a description at /desc/root.xml, "ctl/AVT" becomes /ctl/AVT and not /desc/ctl/AVT. A
    // text that starts with two slashes stays a path, since it is appended to the origin instead
    // of being resolved as a reference.
    const QString path = control.startsWith(QLatin1Char('/')) ? control : QLatin1Char('/') + control;
    const QUrl url(origin + path);
    if (!url.isValid() || url.host().compare(description.host(), Qt::CaseInsensitive) != 0) {
        *why = QStringLiteral("control URL %1 does not stay on the described host").arg(control);
        return {};
    }
    return url.toString();
}

} // namespace

// The first message asks for media renderers alone, the second for everything, so one device may
// answer both.
QList<QByteArray> dlna_description::searchMessages()
{
    return {kSearch + "ST: urn:schemas-upnp-org:device:MediaRenderer:1\r\n\r\n", kSearch + "ST: ssdp:all\r\n\r\n"};
}

// Header names are matched in any case. Only the 9 characters of "location:" are cut off, so the
// colons inside the URL remain.
QStringList dlna_description::locations(const QByteArray& datagram)
{
    QStringList out;
    const QString text = QString::fromLatin1(datagram);
    for (const QString& line : text.split(QStringLiteral("\r\n")))
        if (line.startsWith(QLatin1String("location:"), Qt::CaseInsensitive))
            out.append(line.mid(9).trimmed());
    return out;
}

bool dlna_description::isFollowable(const QString& location, const QHostAddress& sender)
{
    const QUrl url(location, QUrl::StrictMode);
    if (!HttpClient::isAllowedScheme(url))
        return false;
    const QHostAddress host(url.host());
    // The host must be a literal IP address, as a name gives a null QHostAddress. The conversion
    // lets an IPv4 host match a sender that is shown as an IPv4-mapped IPv6 address.
    return !host.isNull() && host.isEqual(sender, QHostAddress::ConvertV4MappedToIPv4);
}

QString dlna_description::decode(const QByteArray& body, const QString& contentType)
{
    return HttpResponse::decodeBody(body, contentType);
}

// Fills device on success, error for refused or malformed XML, and skipped for a control URL off
// the host. With no AVTransport service, or one without a control URL, all three stay unset.
dlna_description::Reading dlna_description::read(const QString& text, const QUrl& descriptionUrl)
{
    Reading out;
    QXmlStreamReader xml(text);
    QString name;
    // Kept apart from the name itself, so that a blank first friendlyName is not replaced by that
    // of a nested device.
    bool named = false;
    std::optional<Service> transport;
    while (!xml.atEnd()) {
        const auto token = xml.readNext();
        // Qt expands the internal entities a DTD declares; nothing else can declare one.
        if (token == QXmlStreamReader::DTD) {
            out.error = QStringLiteral("descriptions with a DTD are refused");
            return out;
        }
        if (token != QXmlStreamReader::StartElement)
            continue;
        const QStringView qname = xml.qualifiedName();
        if (!named && qname == QLatin1String("friendlyName")) {
            name = elementText(xml).trimmed();
            named = true;
            continue;
        }
        if (transport || qname != QLatin1String("service"))
            continue;
        // Only the first serviceType and controlURL that are direct children count.
        Service s;
        int depth = 1;
        while (depth > 0 && !xml.atEnd()) {
            const auto t = xml.readNext();
            if (t == QXmlStreamReader::EndElement) {
                --depth;
                continue;
            }
            if (t != QXmlStreamReader::StartElement)
                continue;
            const QStringView child = xml.qualifiedName();
            if (depth == 1 && !s.hasType && child == QLatin1String("serviceType")) {
                s.type = elementText(xml);
                s.hasType = true;
            } else if (depth == 1 && !s.hasControl && child == QLatin1String("controlURL")) {
                s.control = elementText(xml).trimmed();
                s.hasControl = true;
            } else if (!named && child == QLatin1String("friendlyName")) {
                name = elementText(xml).trimmed();
                named = true;
            } else {
                // Only elements left open are counted. The branches above have read their element
                // through its end tag, so they leave the depth as it was.
                ++depth;
            }
        }
        // Matching part of the type accepts any version of the service, such as AVTransport:1 or
        // AVTransport:2.
        if (s.type.contains(QLatin1String("AVTransport")))
            transport = s;
    }
    // Checked after the whole text is read, so a document that breaks off after a usable service
    // still gives no device.
    if (xml.hasError()) {
        out.error = xml.errorString();
        return out;
    }
    if (!transport || transport->control.isEmpty())
        return out;
    QString why;
    const QString control = absoluteControl(transport->control, descriptionUrl, &why);
    if (control.isEmpty()) {
        out.skipped = why;
        return out;
    }
    // A blank friendlyName would list as an empty row: the host names it then.
    out.device = DlnaDevice{name.isEmpty() ? descriptionUrl.host() : name, control};
    return out;
}
