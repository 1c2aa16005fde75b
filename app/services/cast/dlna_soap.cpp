/*
 * Builds the AVTransport requests as text, posts them and picks the needed value out of the
 * answer. An action element made here is handed to call(), which wraps it with envelope(), sends
 * it to the renderer's control URL and returns the answer's text or throws. That text can then go
 * to parsePosition() or parseTransportState(), which search it with a pattern and do not parse the
 * XML. Nothing is kept between calls.
 */
#include "dlna_soap.h"

#include "base/app_log.h"
#include "base/http_client.h"
#include "base/log_tags.h"

#include <QRegularExpression>
#include <QtNumeric>

#include <chrono>
#include <cmath>
#include <stdexcept>

namespace {

// Used both as the namespace of the action element and in the SOAPACTION header; the two have to
// agree.
const QString kService = QStringLiteral("urn:schemas-upnp-org:service:AVTransport:1");
constexpr std::chrono::seconds kExchange{8};
constexpr qint64 kMaxAnswerBytes = 256 * 1024;

// The inner part goes in as it is, so callers escape their values first. The three texts are
// filled in by one arg() call, which leaves a %1 inside a value untouched.
QString action(const QString& name, const QString& inner)
{
    return QStringLiteral("<u:%1 xmlns:u=\"%2\"><InstanceID>0</InstanceID>%3</u:%1>").arg(name, kService, inner);
}

} // namespace

QString dlna_soap::esc(const QString& text)
{
    QString s = text;
    // The ampersand has to come first, or it would escape the ones that the later replacements put
    // in.
    s.replace(QLatin1Char('&'), QLatin1String("&amp;"));
    s.replace(QLatin1Char('<'), QLatin1String("&lt;"));
    s.replace(QLatin1Char('>'), QLatin1String("&gt;"));
    s.replace(QLatin1Char('"'), QLatin1String("&quot;"));
    return s;
}

QString dlna_soap::relTime(double seconds)
{
    // Zero, negative and NaN all give 0, since none of them is greater than 0.
    const qint64 total = seconds > 0 ? qint64(std::floor(seconds)) : 0;
    // Hours are not padded, minutes and seconds are: 3725.9 gives 1:02:05.
    return QStringLiteral("%1:%2:%3")
        .arg(total / 3600)
        .arg((total / 60) % 60, 2, 10, QLatin1Char('0'))
        .arg(total % 60, 2, 10, QLatin1Char('0'));
}

QString dlna_soap::didl(const QString& title, const QString& relayUrl, const QString& mimeType)
{
    // Title and URL are escaped for this document. One arg() call fills all three places, so a
    // percent sign in a title or URL is not taken for a placeholder.
    return QStringLiteral("<DIDL-Lite xmlns=\"urn:schemas-upnp-org:metadata-1-0/DIDL-Lite/\" "
                          "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
                          "xmlns:upnp=\"urn:schemas-upnp-org:metadata-1-0/upnp/\">"
                          "<item id=\"0\" parentID=\"-1\" restricted=\"1\">"
                          "<dc:title>%1</dc:title><upnp:class>object.item.videoItem</upnp:class>"
                          "<res protocolInfo=\"http-get:*:%2:DLNA.ORG_OP=01\">%3</res></item></DIDL-Lite>")
        .arg(esc(title), mimeType, esc(relayUrl));
}

QString dlna_soap::stopAction() { return action(QStringLiteral("Stop"), {}); }
QString dlna_soap::playAction() { return action(QStringLiteral("Play"), QStringLiteral("<Speed>1</Speed>")); }
QString dlna_soap::pauseAction() { return action(QStringLiteral("Pause"), {}); }
QString dlna_soap::positionInfoAction() { return action(QStringLiteral("GetPositionInfo"), {}); }
QString dlna_soap::transportInfoAction() { return action(QStringLiteral("GetTransportInfo"), {}); }

QString dlna_soap::seekAction(double seconds)
{
    return action(QStringLiteral("Seek"),
                  QStringLiteral("<Unit>REL_TIME</Unit><Target>%1</Target>").arg(relTime(seconds)));
}

QString dlna_soap::setUriAction(const QString& relayUrl, const QString& didlText)
{
    // The DIDL text travels as the text of an element, so it is escaped as a whole here. An
    // ampersand in the title is thus escaped twice, once for each document that is unwrapped.
    return action(QStringLiteral("SetAVTransportURI"),
                  QStringLiteral("<CurrentURI>%1</CurrentURI><CurrentURIMetaData>%2</CurrentURIMetaData>")
                      .arg(esc(relayUrl), esc(didlText)));
}

QByteArray dlna_soap::envelope(const QString& actionElement)
{
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>"
                          "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" "
                          "s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\">"
                          "<s:Body>%1</s:Body></s:Envelope>")
        .arg(actionElement)
        .toUtf8();
}

// The name goes into the SOAPACTION header and the messages, while the body comes from the
// element, so a caller must pass the two for the same action. Parameters are taken by value
// because the coroutine outlives the caller's temporaries.
QCoro::Task<QString> dlna_soap::call(DlnaDevice renderer, QString name, QString actionElement)
{
    HttpRequest req;
    req.url = QUrl(renderer.controlUrl);
    req.method = "POST";
    req.headers = {{"Content-Type", "text/xml; charset=\"utf-8\""},
                   {"SOAPACTION", '"' + kService.toUtf8() + '#' + name.toUtf8() + '"'}};
    req.body = envelope(actionElement);
    req.deadline = kExchange;
    req.maxRedirects = 0;
    req.maxBodyBytes = kMaxAnswerBytes;
    const HttpResponse r = co_await HttpClient::send(std::move(req));
    // Both kinds of failure end as std::runtime_error: an exchange that did not complete, with its
    // own text, and an answer other than 200.
    if (!r.ok())
        throw std::runtime_error(r.errorText.toStdString());
    AppLog::d(log_tag::kDlna, QStringLiteral("%1 → HTTP %2").arg(name).arg(r.status));
    if (r.status != 200)
        throw std::runtime_error(QStringLiteral("TV rejected %1 (HTTP %2)").arg(name).arg(r.status).toStdString());
    // Latin-1 unless a charset is named, as renderers answer in ASCII.
    const QString charset = HttpResponse::charsetOf(r.contentType());
    co_return charset.isEmpty() ? QString::fromLatin1(r.body) : r.text();
}

std::optional<qint64> dlna_soap::parsePosition(const QString& response)
{
    // Anything after the seconds is ignored, so 0:01:02.500 reads as 62 s. A text such as
    // NOT_IMPLEMENTED does not match and gives no position.
    static const QRegularExpression re(QStringLiteral("<RelTime>(\\d+):(\\d+):(\\d+)"));
    const auto m = re.match(response);
    if (!m.hasMatch())
        return std::nullopt;
    // A time past what 64 bits of seconds hold is no position.
    bool ok[3] = {};
    const qint64 hours = m.captured(1).toLongLong(&ok[0]);
    const qint64 minutes = m.captured(2).toLongLong(&ok[1]);
    const qint64 seconds = m.captured(3).toLongLong(&ok[2]);
    qint64 total = 0, minuteSeconds = 0;
    // 1:02:05 adds up as 3600 + 120 + 5 = 3725. Each product and sum is checked, because the
    // digits come from the network and signed overflow is undefined in C++.
    if (!ok[0] || !ok[1] || !ok[2] || qMulOverflow(hours, qint64(3600), &total) ||
        qMulOverflow(minutes, qint64(60), &minuteSeconds) || qAddOverflow(total, minuteSeconds, &total) ||
        qAddOverflow(total, seconds, &total))
        return std::nullopt;
    return total;
}

QString dlna_soap::parseTransportState(const QString& response)
{
    // Matches the element without a namespace prefix and takes the text up to the next tag,
    // untrimmed.
    static const QRegularExpression re(QStringLiteral("<CurrentTransportState>([^<]+)"));
    const auto m = re.match(response);
    return m.hasMatch() ? m.captured(1) : QString();
}
