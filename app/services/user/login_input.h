// Turns what the login screen was given (a pasted link, account fields, a playlist file) into
// the provider record to verify, or the text that says why it cannot.
#pragma once

#include "models/xtream_config.h"

#include <QByteArray>
#include <QString>

#include <optional>

// Exactly one of the two is set.
struct LoginInput {
    std::optional<XtreamConfig> config;
    QString error;

    static LoginInput of(XtreamConfig c) { return LoginInput{std::move(c), QString()}; }
    static LoginInput failure(QString text) { return LoginInput{std::nullopt, std::move(text)}; }
};

namespace login_input {

// An account from any link that carries credentials: "username" and "password" in the query,
// or a stream path /live|movie|series/<user>/<password>/... The server keeps a written port
// unless it is the scheme's default, and an IPv6 host keeps its brackets.
std::optional<XtreamConfig> parseAnyXtreamUrl(const QString& text);

// Whether a pasted text claims to be a pairing code ("quendal://pair...").
bool looksLikePairing(const QString& text);

// URL mode, given the trimmed, non-empty field text that is no pairing ticket.
LoginInput fromUrl(const QString& text);

// Xtream mode: the three fields as typed.
LoginInput fromFields(const QString& server, const QString& username, const QString& password);

// File mode: reads the picked file (empty path: none picked). Runs off the UI thread.
LoginInput fromFile(const QString& path);
// The same over the file's bytes, once read.
LoginInput fromFileBytes(const QString& path, const QByteArray& bytes);

// The first line of a failure's text behind "Error: ".
QString otherFailure(const QString& failure);

} // namespace login_input
