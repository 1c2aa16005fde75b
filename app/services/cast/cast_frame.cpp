/*
 * Turns CastFrame values into length-prefixed Cast messages and back. feed gathers arriving bytes,
 * cuts them at the prefixes and has decode read each whole message. A Reader keeps its leftover
 * bytes and its error between calls, so it belongs to a single stream.
 */
#include "cast_frame.h"

#include "cast_channel.pb.h"

#include <QtEndian>

namespace cast_frame {

namespace {

using quendal::castwire::CastMessage;

std::optional<CastFrame> decode(const char* data, qsizetype size)
{
    CastMessage m;
    // The partial parse and our own check: the full one logs every refusal to stderr.
    if (!m.ParsePartialFromArray(data, int(size)) || !m.IsInitialized())
        return std::nullopt;
    CastFrame f;
    f.source = QString::fromStdString(m.source_id());
    f.destination = QString::fromStdString(m.destination_id());
    f.ns = QString::fromStdString(m.namespace_());
    f.binary = m.payload_type() == CastMessage::BINARY;
    const std::string& body = f.binary ? m.payload_binary() : m.payload_utf8();
    f.payload = QByteArray(body.data(), qsizetype(body.size()));
    return f;
}

} // namespace

QByteArray encode(const CastFrame& frame)
{
    CastMessage m;
    m.set_protocol_version(CastMessage::CASTV2_1_0);
    m.set_source_id(frame.source.toStdString());
    m.set_destination_id(frame.destination.toStdString());
    m.set_namespace_(frame.ns.toStdString());
    if (frame.binary) {
        m.set_payload_type(CastMessage::BINARY);
        m.set_payload_binary(frame.payload.toStdString());
    } else {
        m.set_payload_type(CastMessage::STRING);
        m.set_payload_utf8(frame.payload.toStdString());
    }
    const size_t size = m.ByteSizeLong();
    if (size > size_t(kMaxFrameBytes))
        return {};
    QByteArray out(qsizetype(4 + size), Qt::Uninitialized);
    // The size was checked before it is narrowed to the 32-bit prefix: a message of 300 bytes goes
    // out as 00 00 01 2C and its body, 304 bytes in all.
    qToBigEndian(quint32(size), out.data());
    m.SerializeToArray(out.data() + 4, int(size));
    return out;
}

QList<CastFrame> Reader::feed(const QByteArray& bytes)
{
    QList<CastFrame> out;
    if (failed())
        return out;
    buffer_.append(bytes);
    qsizetype at = 0;
    while (buffer_.size() - at >= 4) {
        const quint32 length = qFromBigEndian<quint32>(buffer_.constData() + at);
        if (length > quint32(kMaxFrameBytes)) {
            error_ = QStringLiteral("frame of %1 bytes refused").arg(length);
            break;
        }
        if (buffer_.size() - at - 4 < qsizetype(length))
            break;
        auto frame = decode(buffer_.constData() + at + 4, qsizetype(length));
        if (!frame) {
            error_ = QStringLiteral("frame does not parse");
            break;
        }
        out.append(std::move(*frame));
        // With 20 bytes held and a length of 10, at moves to 14; the 6 bytes left are the next
        // prefix and 2 bytes of its body, kept for the next call.
        at += 4 + qsizetype(length);
    }
    // Frames completed before a bad one are still returned, so a caller has to look at failed()
    // even when the list is not empty.
    if (failed())
        buffer_.clear();
    else
        buffer_.remove(0, at);
    return out;
}

} // namespace cast_frame
