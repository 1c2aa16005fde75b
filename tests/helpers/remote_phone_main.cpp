// A phone of the phone remote in a process of its own, driven line by line: each line on stdin is
// one JSON operation, each line on stdout one JSON event. It speaks the wire itself over
// remote_crypto, and can also misbehave on request (replays, reflections, tampering).
//
// Operations ("op"): connect {url}; hello {dev, cid, cnBytes}; prove {secret | token, id, wrong};
// seal {type, data}; replay; reflect; tamper; raw {text, count}; big {bytes}; close.
// Events ("ev"): open; closed; recv {msg} (plain frames); paired {id, token, hpOk};
// sealed {msg}; dropped {why} (a sealed frame this phone would not take).
#include "services/remote/remote_crypto.h"
#include "services/remote/remote_message.h"
#include "services/remote/remote_protocol.h"

#include <QCoreApplication>
#include <QSet>
#include <QSocketNotifier>
#include <QWebSocket>

#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <string>

using json = nlohmann::ordered_json;

namespace {

// std::endl flushes after each event, so the driving process gets it at once even when stdout is a
// pipe. dump() without an indent escapes line ends inside texts, which keeps an event on one line.
void emitEvent(const json& j) { std::cout << j.dump() << std::endl; }

json makeEvent(const char* name)
{
    json j = json::object();
    j["ev"] = name;
    return j;
}

class Phone : public QObject {
public:
    Phone()
    {
        connect(&socket_, &QWebSocket::connected, this, [] { emitEvent(makeEvent("open")); });
        connect(&socket_, &QWebSocket::disconnected, this, [this] {
            json j = makeEvent("closed");
            j["code"] = int(socket_.closeCode());
            emitEvent(j);
        });
        connect(&socket_, &QWebSocket::textMessageReceived, this, [this](const QString& t) { onFrame(t); });
    }

    // An unknown op does nothing and answers no event. An absent key takes its default, but a key
    // that is present must have the expected JSON type, since value() throws on a mismatch.
    void run(const json& op)
    {
        const std::string name = op.value("op", "");
        if (name == "connect") {
            socket_.open(QUrl(QString::fromStdString(op.value("url", ""))));
        } else if (name == "hello") {
            // A hello starts a fresh session: new cn_, no key and no remembered nonces, so
            // incoming frames count as plain again until a paired frame checks out. hn_ and
            // secret_ keep their old values until the next challenge and prove.
            cn_ = remote_crypto::randomBytes(op.value("cnBytes", 16));
            key_.reset();
            seen_.clear();
            send(remote_protocol::hello(cn_, QString::fromStdString(op.value("dev", "Phone")),
                                        QString::fromStdString(op.value("cid", ""))));
        } else if (name == "prove") {
            // secret wins over token when both are given. Text that unb64 refuses becomes an empty
            // secret instead of stopping the run.
            const QString secretText = QString::fromStdString(op.value("secret", op.value("token", "")));
            secret_ = remote_crypto::unb64(secretText).value_or(QByteArray());
            const std::optional<QString> id =
                op.contains("id") ? std::optional(QString::fromStdString(op["id"].get<std::string>())) : std::nullopt;
            // The proof covers hn_, so prove must come after the challenge frame has arrived. With
            // wrong set, 32 random bytes go out, while secret_ still holds the given secret for
            // the later check of hp.
            const QByteArray proof =
                op.value("wrong", false)
                    ? remote_crypto::randomBytes(32)
                    : remote_crypto::pairingProof(cn_, hn_, QString::fromLatin1(remote_crypto::kPhoneRole), secret_);
            send(remote_protocol::prove(id, proof));
        } else if (name == "seal") {
            RemoteMessage m{QString::fromStdString(op.value("type", ""))};
            if (op.contains("data"))
                m.data = op["data"];
            // Without a session key nothing is sent and no event tells of it. lastSent_ keeps the
            // exact text, so replay repeats the same nonce and ciphertext rather than sealing
            // again.
            if (key_) {
                lastSent_ = remote_protocol::dump(remote_crypto::seal(*key_, m.encode()).toJson());
                socket_.sendTextMessage(lastSent_);
            }
        } else if (name == "replay") {
            socket_.sendTextMessage(lastSent_);
        } else if (name == "reflect") {
            socket_.sendTextMessage(lastReceived_);
        } else if (name == "tamper") {
            RemoteMessage m{QString::fromStdString(op.value("type", "up"))};
            SealedMessage s = remote_crypto::seal(key_.value_or(QByteArray(32, '\0')), m.encode());
            // One bit flipped after sealing leaves the frame well formed but no longer what was
            // sealed. lastSent_ is left alone, so a later replay still repeats the last untampered
            // frame.
            s.ciphertext[0] = char(s.ciphertext[0] ^ 1);
            socket_.sendTextMessage(remote_protocol::dump(s.toJson()));
        } else if (name == "raw") {
            const QString text = QString::fromStdString(op.value("text", ""));
            for (int i = op.value("count", 1); i > 0; --i)
                socket_.sendTextMessage(text);
        } else if (name == "big") {
            socket_.sendTextMessage(QString(op.value("bytes", 0), QLatin1Char('x')));
        } else if (name == "close") {
            socket_.close();
        } else if (name == "quit") {
            QCoreApplication::quit();
        }
    }

private:
    void send(const json& j) { socket_.sendTextMessage(remote_protocol::dump(j)); }

    // Sorts a frame three ways: sealed once a key is held, paired, or anything else, which is
    // reported as recv. Text that gives no JSON object is dropped without an event.
    void onFrame(const QString& text)
    {
        const auto frame = remote_protocol::parseObject(text);
        if (!frame)
            return;
        if (key_ && frame->contains("c")) {
            lastReceived_ = text;
            const auto sealed = SealedMessage::fromJson(*frame);
            if (!sealed || seen_.contains(sealed->nonce)) {
                json j = makeEvent("dropped");
                j["why"] = sealed ? "replay" : "unreadable";
                emitEvent(j);
                return;
            }
            // The nonce is remembered before opening, so a second copy of a frame that failed to
            // open is reported as replay, not unopened.
            seen_.insert(sealed->nonce);
            const auto plain = remote_crypto::open(*key_, *sealed);
            const auto message = plain ? RemoteMessage::decode(*plain) : std::nullopt;
            if (!message) {
                json j = makeEvent("dropped");
                j["why"] = "unopened";
                emitEvent(j);
                return;
            }
            json j = makeEvent("sealed");
            j["msg"] = remote_protocol::parseObject(*plain).value_or(json::object());
            emitEvent(j);
            return;
        }
        const std::string t = frame->value("t", "");
        // A challenge also goes on to the recv event below, which tells the driver that prove can
        // now be sent.
        if (t == "challenge")
            hn_ = remote_crypto::unb64(QString::fromStdString(frame->value("hn", ""))).value_or(QByteArray());
        if (t == "paired") {
            const QByteArray hp =
                remote_crypto::unb64(QString::fromStdString(frame->value("hp", ""))).value_or(QByteArray());
            const bool hpOk = remote_crypto::equalSecrets(
                hp, remote_crypto::pairingProof(cn_, hn_, QString::fromLatin1(remote_crypto::kScreenRole), secret_));
            json j = makeEvent("paired");
            j["hpOk"] = hpOk;
            j["frame"] = *frame;
            // The key is derived only when hp matches. It has to come before the token, which is
            // opened with that same key; a token that cannot be opened is reported as an empty
            // text.
            if (hpOk) {
                key_ = remote_crypto::sessionKey(cn_, hn_, secret_);
                if (frame->contains("token") && (*frame)["token"].is_object()) {
                    const auto sealed = SealedMessage::fromJson((*frame)["token"]);
                    const auto token = sealed ? remote_crypto::open(*key_, *sealed) : std::nullopt;
                    j["token"] = token ? token->toStdString() : std::string();
                }
            }
            emitEvent(j);
            return;
        }
        json j = makeEvent("recv");
        j["msg"] = *frame;
        emitEvent(j);
    }

    QWebSocket socket_;
    QByteArray cn_, hn_, secret_;
    std::optional<QByteArray> key_;
    QSet<QByteArray> seen_;
    QString lastSent_, lastReceived_;
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    Phone phone;
    // Raw reads: a buffered stream could hold lines the notifier would never report again.
    QSocketNotifier input(0, QSocketNotifier::Read);
    QByteArray pending;
    QObject::connect(&input, &QSocketNotifier::activated, &phone, [&] {
        char buffer[4096];
        const ssize_t n = ::read(0, buffer, sizeof buffer);
        // End of input stays readable, so the notifier is switched off before quitting, or it
        // would keep firing.
        if (n <= 0) {
            input.setEnabled(false);
            QCoreApplication::quit();
            return;
        }
        pending.append(buffer, n);
        qsizetype end;
        // Runs each whole line and keeps the rest in pending: after "a\nb" the line "a" is run and
        // "b" waits for its line end.
        while ((end = pending.indexOf('\n')) >= 0) {
            const QByteArray line = pending.left(end);
            pending.remove(0, end + 1);
            // Exceptions are off: a malformed line gives a discarded value, which is no object,
            // and is skipped.
            const json op = json::parse(line.constData(), line.constData() + line.size(), nullptr, false);
            if (op.is_object())
                phone.run(op);
        }
    });
    return app.exec();
}
