// What DLNA renderers send: an SSDP answer's LOCATION lines, a device description (Content-Type,
// a newline, the body) and the SOAP answers read by pattern. Every reader takes the same input.
#include "fuzz_input.h"

#include "services/cast/dlna_description.h"
#include "services/cast/dlna_soap.h"

using namespace fuzz_input;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArrayView input = view(data, size);
    const QHostAddress sender(QStringLiteral("127.0.0.1"));
    // The sender is fixed, so each location accepted as followable must name that same host; the
    // ones refused need no further check.
    for (const QString& location : dlna_description::locations(input.toByteArray()))
        if (dlna_description::isFollowable(location, sender))
            check(QUrl(location).host() == QLatin1String("127.0.0.1"), "only the sender is followed", location);

    // value() gives an empty view for a part that is not there, so input without a newline is read
    // as a content type with an empty body.
    const QList<QByteArrayView> parts = fields(input, '\n', 2);
    const QString text = dlna_description::decode(parts.value(1).toByteArray(), QString::fromLatin1(parts.value(0)));
    const QUrl descriptionUrl(QStringLiteral("http://127.0.0.1:49152/description.xml"));
    const dlna_description::Reading reading = dlna_description::read(text, descriptionUrl);
    if (reading.device) {
        check(reading.error.isEmpty(), "a device comes from a description that was read");
        // Only the host is compared, so a control address on another port of the same host passes.
        check(QUrl(reading.device->controlUrl).host() == descriptionUrl.host(), "the control point is on the host",
              reading.device->controlUrl);
        check(!reading.device->name.isEmpty(), "a device has a name");
    }

    // The SOAP readers get the whole input, first line included, as UTF-8; fromUtf8 replaces
    // invalid bytes, so any input reaches them.
    const QString answer = QString::fromUtf8(input);
    if (const auto position = dlna_soap::parsePosition(answer))
        check(*position >= 0, "a position is not negative");
    (void)dlna_soap::parseTransportState(answer);
    return 0;
}
