// A response body decoded by its declared charset, or by guessing when none is declared.
// Input: the Content-Type value, a newline, then the body.
#include "fuzz_input.h"

#include "base/http_client.h"

using namespace fuzz_input;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QList<QByteArrayView> parts = fields(view(data, size), '\n', 2);
    const QString contentType = QString::fromLatin1(parts[0]);
    const QByteArray body = parts.size() > 1 ? parts[1].toByteArray() : QByteArray();
    const QString charset = HttpResponse::charsetOf(contentType);
    check(charset == charset.toLower(), "a charset name is lower case", charset);
    const QString decoded = HttpResponse::decodeBody(body, contentType);
    // Undeclared bytes that are not UTF-8 are read as Latin-1: one character per byte.
    if (charset.isEmpty() && !body.isEmpty() && !QByteArrayView(body).isValidUtf8())
        check(decoded.size() == body.size(), "undeclared non-UTF-8 reads as Latin-1");
    return 0;
}
