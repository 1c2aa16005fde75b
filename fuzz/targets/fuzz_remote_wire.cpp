// A phone-remote frame as either end reads it: the handshake fields, a sealed envelope, and the
// message inside one. The input is also sealed under a fixed key and opened again, so the reading
// of what a valid envelope holds is fuzzed too.
#include "fuzz_input.h"

#include "readers/json_depth.h"
#include "services/remote/remote_crypto.h"
#include "services/remote/remote_message.h"
#include "services/remote/remote_protocol.h"

#include <stdexcept>

using namespace fuzz_input;
using Json = nlohmann::ordered_json;

namespace {

const QByteArray kKey(32, '\x5a');

void readMessage(const QString& text)
{
    const auto message = RemoteMessage::decode(text);
    if (!message)
        return;
    check(!message->type.isEmpty(), "a message has a type");
    (void)message->textPayload();
    const auto again = RemoteMessage::decode(message->encode());
    check(again && again->type == message->type && again->data == message->data, "a message encodes to itself");
    (void)remote_protocol::sentByPhone(message->type);
    (void)remote_protocol::sentByScreen(message->type);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArrayView bytes = view(data, size);
    const QString text = fuzz_input::text(bytes);
    if (const auto frame = remote_protocol::parseObject(text)) {
        const QByteArray utf8 = text.toUtf8();
        check(!json_depth::exceeds(std::string_view(utf8.constData(), size_t(utf8.size()))),
              "a frame nested past the limit is refused");
        const Json copy = *frame; // the host hands frames on by value
        for (const char* key : {"cn", "hn", "p", "hp"}) {
            try {
                (void)remote_crypto::unb64(remote_protocol::strictTextOf(copy, key));
            } catch (const std::invalid_argument&) {
            }
        }
        for (const char* key : {"id", "reason", "dev", "cid", "name"})
            (void)remote_protocol::textOf(copy, key);
        try {
            if (const auto sealed = SealedMessage::fromJson(copy))
                check(!remote_crypto::open(kKey, *sealed), "no envelope opens without its key's tag");
        } catch (const std::invalid_argument&) {
        }
        readMessage(text);
    }
    // A valid envelope around the input opens to it (an empty text has no envelope: its
    // ciphertext would be an empty, missing text).
    if (text.isEmpty())
        return 0;
    const SealedMessage sealed = remote_crypto::_sealWithNonce(kKey, text, QByteArray(16, '\x01'));
    const auto fromWire = SealedMessage::fromJson(Json::parse(remote_protocol::dump(sealed.toJson()).toStdString()));
    check(fromWire.has_value(), "an envelope reads back from its JSON");
    const auto opened = remote_crypto::open(kKey, *fromWire);
    check(opened && *opened == text, "an envelope opens to what was sealed");
    readMessage(*opened);
    return 0;
}
