/*
 * Reads a guide entry from the provider's JSON, writes it back in the same form, and answers how
 * far a programme has run. Texts travel as Base64 and times as epoch seconds, so a round trip
 * drops fractions of a second. Reading goes through ProviderFields, which keeps the first error
 * until the result is asked for.
 */
#include "epg_program.h"

#include "provider_fields.h"

#include <QStringDecoder>

#include <algorithm>

using Json = nlohmann::ordered_json;

QString EpgProgram::decodeBase64(const QString& text)
{
    if (text.isEmpty())
        return text;
    // Text beyond ASCII can't be Base64 and is returned before toLatin1, which could not carry
    // every character.
    for (const QChar c : text)
        if (c.unicode() > 127)
            return text;
    const auto decoded = QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::Base64Encoding |
                                                                             QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return text;
    // Stateless makes a UTF-8 sequence cut off at the end count as an error instead of being held
    // for a next call.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString out = utf8.decode(*decoded);
    if (utf8.hasError())
        return text;
    return out;
}

ReadResult<EpgProgram> EpgProgram::fromShortEpg(const Json& json)
{
    ProviderFields f(json, "EpgProgram");
    EpgProgram p;
    p.id = f.textForm("id");
    p.title = decodeBase64(f.textForm("title"));
    p.description = decodeBase64(f.textForm("description"));
    for (const auto& [key, target] : {std::pair{"start_timestamp", &p.start}, std::pair{"stop_timestamp", &p.end}}) {
        // The timestamp may be a number or its digits in a string. A missing or non-numeric one
        // counts as 0, the epoch, and is no error.
        const auto when = JsonFields::fromEpochSeconds(f.wholeNumber(key).value_or(0));
        if (!when)
            f.fail(key, QStringLiteral("is outside the representable dates"));
        else
            *target = *when;
    }
    return f.result(std::move(p));
}

Json EpgProgram::toJson() const
{
    const auto b64 = [](const QString& s) { return s.isEmpty() ? std::string() : s.toUtf8().toBase64().toStdString(); };
    return Json{{"id", id.toStdString()},
                {"title", b64(title)},
                {"description", b64(description)},
                {"start_timestamp", start.toSecsSinceEpoch()},
                {"stop_timestamp", end.toSecsSinceEpoch()}};
}

double EpgProgram::progress(const QDateTime& at) const
{
    if (!isNow(at))
        return 0.0;
    const qint64 elapsed = start.msecsTo(at) / 1000;
    // The lower bound of 1 prevents a division by zero for a programme shorter than a second. For
    // a one-hour programme, 1800 s elapsed gives 1800 / 3600 = 0.5.
    const qint64 length = std::clamp<qint64>(start.msecsTo(end) / 1000, 1, 999999);
    return static_cast<double>(elapsed) / static_cast<double>(length);
}

QString EpgProgram::timeRange() const
{
    const QString fmt = QStringLiteral("HH:mm");
    return start.toLocalTime().toString(fmt) + QStringLiteral(" - ") + end.toLocalTime().toString(fmt);
}
