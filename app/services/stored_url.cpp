/*
 * Swaps the password inside a URL for a fixed placeholder, and puts the account's password back
 * later. A URL is matched to an account by its path (base, kind, user name) first, and otherwise
 * by its query (origin, user name). When nothing matches, both directions return the URL
 * unchanged, so a placeholder left after restore() tells that no account could fill it. The
 * accounts come from a source function that must be set before accounts() can return any.
 */
#include "stored_url.h"

#include <QUrl>
#include <QUrlQuery>

#include <array>

namespace stored_url {

namespace {

const QString kPlaceholder = QStringLiteral("__password__");
const std::array<QLatin1StringView, 3> kKinds{QLatin1StringView("live"), QLatin1StringView("movie"),
                                              QLatin1StringView("series")};

struct SourceState {
    std::function<QCoro::Task<QList<Account>>()> source;
};

SourceState& sourceState()
{
    // Allocated once and never deleted, so it stays valid while other statics are destroyed at
    // exit.
    static auto* s = new SourceState;
    return *s;
}

QString origin(const QUrl& u)
{
    return u.scheme().toLower() + QStringLiteral("://") + u.host().toLower() + QLatin1Char(':') +
           QString::number(u.port(u.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 ? 443 : 80));
}

// Where the raw value of the query item "password" sits in `url`: {start, length}, or {-1, 0}.
std::pair<qsizetype, qsizetype> passwordValue(const QString& url)
{
    const qsizetype q = url.indexOf(QLatin1Char('?'));
    if (q < 0)
        return {-1, 0};
    // The query stops at the fragment, so a "password=" after '#' is not found.
    qsizetype end = url.indexOf(QLatin1Char('#'), q);
    if (end < 0)
        end = url.size();
    qsizetype at = q + 1;
    while (at < end) {
        qsizetype next = url.indexOf(QLatin1Char('&'), at);
        if (next < 0 || next > end)
            next = end;
        static const QString key = QStringLiteral("password=");
        if (url.mid(at, next - at).startsWith(key))
            return {at + key.size(), next - at - key.size()};
        at = next + 1;
    }
    return {-1, 0};
}

// The account a URL with credentials in its query belongs to: same origin, same user name.
const Account* queryOwner(const QString& url, const QList<Account>& accounts)
{
    const QUrl u(url);
    if (!u.isValid() || u.host().isEmpty())
        return nullptr;
    const QUrlQuery query(u);
    if (!query.hasQueryItem(QStringLiteral("username")))
        return nullptr;
    const QString user = query.queryItemValue(QStringLiteral("username"), QUrl::FullyDecoded);
    const QString from = origin(u);
    for (const Account& a : accounts)
        if (a.username == user && origin(QUrl(a.base)) == from)
            return &a;
    return nullptr;
}

// Replaces the password segment of "<base>/<kind>/<user>/<password>/..." via `swap`.
template <typename Swap>
bool swapPathPassword(QString& url, const QList<Account>& accounts, Swap swap)
{
    for (const Account& a : accounts) {
        for (const auto kind : kKinds) {
            const QString prefix = a.base + QLatin1Char('/') + kind + QLatin1Char('/') + a.username + QLatin1Char('/');
            if (!url.startsWith(prefix))
                continue;
            const qsizetype slash = url.indexOf(QLatin1Char('/'), prefix.size());
            // Covers both no further slash (-1) and an empty password segment: a URL ending right
            // after the password is left alone.
            if (slash <= prefix.size())
                continue;
            const qsizetype len = slash - prefix.size();
            // A swap that returns nothing declines this match, and the search goes on with the
            // remaining kinds and accounts.
            if (auto replacement = swap(a, url.mid(prefix.size(), len))) {
                url.replace(prefix.size(), len, *replacement);
                return true;
            }
        }
    }
    return false;
}

} // namespace

std::optional<Account> xtreamAccount(const QString& baseUrl, const QString& username, const QString& password)
{
    if (username.isEmpty() || password.isEmpty() || username == QLatin1String("__m3u__"))
        return std::nullopt;
    QString base = baseUrl;
    // The path prefix adds its own slash after the base, so one left here would double it and
    // never match.
    if (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    // The password is kept twice, as given and percent-encoded, since a URL may need either
    // spelling.
    return Account{base, username, password, QString::fromLatin1(QUrl::toPercentEncoding(password))};
}

std::optional<Account> m3uAccount(const QString& playlistUrl)
{
    const QUrl u(playlistUrl);
    const QUrlQuery query(u);
    const auto [at, len] = passwordValue(playlistUrl);
    if (!u.isValid() || u.host().isEmpty() || at < 0 || len == 0 ||
        !query.hasQueryItem(QStringLiteral("username")))
        return std::nullopt;
    // Cut from the text itself rather than read through QUrlQuery, so the URL's exact spelling can
    // be put back later.
    const QString raw = playlistUrl.mid(at, len);
    const QString base = u.adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment |
                                    QUrl::RemoveUserInfo)
                             .toString();
    return Account{base, query.queryItemValue(QStringLiteral("username"), QUrl::FullyDecoded),
                   QUrl::fromPercentEncoding(raw.toUtf8()), raw};
}

QString toStored(const QString& url, const QList<Account>& accounts)
{
    QString out = url;
    // The current segment is not compared with the account's password, so an outdated one is
    // replaced too.
    if (swapPathPassword(out, accounts, [](const Account&, const QString&) { return std::optional(kPlaceholder); }))
        return out;
    const auto [at, len] = passwordValue(out);
    if (at >= 0 && queryOwner(out, accounts))
        out.replace(at, len, kPlaceholder);
    return out;
}

QString restore(const QString& url, const QList<Account>& accounts)
{
    if (!isUnresolved(url))
        return url;
    QString out = url;
    if (swapPathPassword(out, accounts, [](const Account& a, const QString& current) {
            // Only a segment that is exactly the placeholder is filled in; a real password stays
            // as it is.
            return current == kPlaceholder ? std::optional(a.pathPassword) : std::nullopt;
        }))
        return out;
    const auto [at, len] = passwordValue(out);
    // The owner is looked up only when the whole value is the placeholder, not when it merely
    // contains it.
    if (at >= 0 && out.mid(at, len) == kPlaceholder)
        if (const Account* owner = queryOwner(out, accounts))
            out.replace(at, len, owner->queryPassword);
    return out;
}

bool isUnresolved(const QString& url) { return url.contains(kPlaceholder); }

QString unresolvedMessage()
{
    return QStringLiteral("This item belongs to a playlist that is no longer stored. Add the playlist again "
                          "to play it.");
}

QCoro::Task<QList<Account>> accounts()
{
    auto& s = sourceState();
    // Without a source the list is empty, and restore() then leaves placeholders in place.
    if (!s.source)
        co_return QList<Account>{};
    co_return co_await s.source();
}

void setAccountSource(std::function<QCoro::Task<QList<Account>>()> source)
{
    sourceState().source = std::move(source);
}

} // namespace stored_url
