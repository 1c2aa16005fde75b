// What the login screen is given: a pasted link, the three account fields, a picked playlist file.
// Input: up to three lines (link or server, user name, password); the whole input is also the
// picked file's bytes.
#include "fuzz_input.h"

#include "services/provider/m3u_parser.h"
#include "services/user/login_input.h"

using namespace fuzz_input;

namespace {

void checkOutcome(const LoginInput& in, const char* mode)
{
    check(in.config.has_value() != !in.error.isEmpty(), "exactly one of account and error", QString::fromLatin1(mode));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QList<QByteArrayView> lines = fields(view(data, size), '\n', 3);
    const QString first = text(lines[0]);
    const QString trimmed = first.trimmed();
    if (!trimmed.isEmpty() && !login_input::looksLikePairing(trimmed))
        checkOutcome(login_input::fromUrl(trimmed), "url");
    if (const auto account = login_input::parseAnyXtreamUrl(first))
        check(account->server.contains(QLatin1String("://")), "an account's server has a scheme", account->server);
    // The playlist reader's link parser and the login's agree on links with query credentials.
    if (const auto fromQuery = M3uParser::parseXtreamUrl(trimmed)) {
        const auto fromLogin = login_input::parseAnyXtreamUrl(trimmed);
        check(fromLogin && *fromLogin == *fromQuery, "both link parsers read the same account", trimmed);
    }
    checkOutcome(login_input::fromFields(first, lines.size() > 1 ? text(lines[1]) : QString(),
                                         lines.size() > 2 ? text(lines[2]) : QString()),
                 "fields");
    checkOutcome(login_input::fromFileBytes(QStringLiteral("/picked/playlist.m3u"), raw(data, size)), "file");
    login_input::otherFailure(first);
    return 0;
}
