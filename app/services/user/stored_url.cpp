/*
 * Swaps the password inside a play URL for a placeholder and back, using the accounts built from
 * the stored playlists. Both directions try the path form first, through swapPathPassword(), and
 * then the "password" item of the query. They work on the URL's raw text, so everything outside
 * the password keeps its exact spelling. A URL in which no account is recognised comes back
 * unchanged.
 */
#include "stored_url.h"

#include "models/xtream_config.h"
#include "playlist_manager.h"

#include <QUrl>
#include <QUrlQuery>

#include <algorithm>
#include <array>

namespace stored_url {

namespace {

// Stored entries contain this text, so changing it would leave them unrecognised by restore() and
// isUnresolved().
const QString kPlaceholder = QStringLiteral("__password__");
const std::array<QStringView, 3> kKinds{u"live", u"movie", u"series"};

struct SourceState {
    std::function<QCoro::Task<QList<Account>>()> source;
};

SourceState& sourceState()
{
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
    qsizetype end = url.indexOf(QLatin1Char('#'), q);
    if (end < 0)
        end = url.size();
    qsizetype at = q + 1;
    while (at < end) {
        // An item ends at the next "&" or at the end of the query, whichever comes first, so a "&"
        // inside the fragment is not taken for a separator.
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
    // The path of the base plays no part here. If two accounts share origin and user name, the
    // first in the list wins.
    for (const Account& a : accounts)
        if (a.username == user && origin(QUrl(a.base)) == from)
            return &a;
    return nullptr;
}

// A path segment as {start, end}; {-1, -1} when no "/" closes it.
using Segment = std::pair<qsizetype, qsizetype>;

Segment segmentAt(const QString& url, qsizetype from)
{
    const qsizetype end = url.indexOf(QLatin1Char('/'), from);
    return end < 0 ? Segment{-1, -1} : Segment{from, end};
}

// A missing segment is passed on as {-1, -1}, so the chain of lookups needs no checks in between.
Segment segmentAfter(const QString& url, Segment previous)
{
    return previous.first < 0 ? previous : segmentAt(url, previous.second + 1);
}

// Replaces the password segment of "<base>/<kind>/<user>/<password>/<file>", or of the short
// "<base>/<user>/<password>/<file>" of panel exports, via `swap` (told which form it is). The
// user segment is compared decoded, so either spelling of a user name matches.
template <typename Swap>
bool swapPathPassword(QString& url, const QList<Account>& accounts, Swap swap)
{
    for (const Account& a : accounts) {
        const QString prefix = a.base + QLatin1Char('/');
        if (!url.startsWith(prefix))
            continue;
        const Segment first = segmentAt(url, prefix.size());
        const Segment second = segmentAfter(url, first);
        const Segment third = segmentAfter(url, second);
        const auto isUser = [&](Segment seg) {
            return seg.first >= 0 &&
                   XtreamConfig::decodeCredential(url.mid(seg.first, seg.second - seg.first)) == a.username;
        };
        const auto tryAt = [&](Segment pass, bool shortForm) {
            if (pass.first < 0 || pass.second == pass.first)
                return false;
            // An empty result from swap means the segment is not to be touched, and the search
            // goes on with the other form or the next account.
            if (auto replacement = swap(a, url.mid(pass.first, pass.second - pass.first), shortForm)) {
                url.replace(pass.first, pass.second - pass.first, *replacement);
                return true;
            }
            return false;
        };
        const QString kind = first.first < 0 ? QString() : url.mid(first.first, first.second - first.first);
        const bool isKind = std::find(kKinds.begin(), kKinds.end(), kind) != kKinds.end();
        if (isKind && isUser(second) && tryAt(third, false))
            return true;
        // Also tried when the first segment is a kind, because a user may be named "live": in
        // "/live/p/7.ts" the long form fails on "p" and the short form fits.
        if (isUser(first) && tryAt(second, true))
            return true;
    }
    return false;
}

// In the short form nothing names the segments: both must be the account's to count as its.
bool isPasswordOf(const Account& a, const QString& segment)
{
    // Compared raw first and then decoded, so another percent-encoding of the same password still
    // matches.
    return segment == a.pathPassword ||
           XtreamConfig::decodeCredential(segment) == XtreamConfig::decodeCredential(a.pathPassword);
}

} // namespace

std::optional<Account> accountOf(const XtreamConfig& config)
{
    if (config.isM3u())
        return m3uAccount(config.server);
    if (config.username.isEmpty() || config.password.isEmpty())
        return std::nullopt;
    // The same spelling as the play-URL builders write.
    const QString password = XtreamConfig::encodeCredential(config.password);
    return Account{config.baseUrl(), config.username, password, password};
}

QList<Account> accountsOf(const QList<XtreamConfig>& configs)
{
    QList<Account> out;
    for (const XtreamConfig& c : configs)
        if (auto a = accountOf(c))
            out.append(*a);
    return out;
}

std::optional<Account> m3uAccount(const QString& playlistUrl)
{
    const QUrl u(playlistUrl);
    const QUrlQuery query(u);
    const auto [at, len] = passwordValue(playlistUrl);
    // Both credentials must be in the query and the password must not be empty, or there is
    // nothing to recognise or hide.
    if (!u.isValid() || u.host().isEmpty() || at < 0 || len == 0 || !query.hasQueryItem(QStringLiteral("username")))
        return std::nullopt;
    const QString raw = playlistUrl.mid(at, len);
    const QString base =
        u.adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo).toString();
    // The panel that wrote the playlist spells the password the same way in its stream URLs.
    return Account{base, query.queryItemValue(QStringLiteral("username"), QUrl::FullyDecoded), raw, raw};
}

QString toStored(const QString& url, const QList<Account>& accounts)
{
    QString out = url;
    const auto hide = [](const Account& a, const QString& current, bool shortForm) -> std::optional<QString> {
        // The long form is hidden whatever its password is, so an outdated one is covered too. A
        // placeholder already in the short form counts as a match, which lets
        // ProfileRecords::load() convert entries that are already in stored form.
        if (shortForm && current != kPlaceholder && !isPasswordOf(a, current))
            return std::nullopt;
        return kPlaceholder;
    };
    if (swapPathPassword(out, accounts, hide))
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
    if (swapPathPassword(out, accounts, [](const Account& a, const QString& current, bool) {
            // Puts in the account's present password, so an entry saved before a password change
            // gets the new one.
            return current == kPlaceholder ? std::optional(a.pathPassword) : std::nullopt;
        }))
        return out;
    const auto [at, len] = passwordValue(out);
    // The whole value must be the placeholder; a password that merely contains it is left alone.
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
    // A source that has been set replaces the playlists entirely; the two are not merged.
    if (s.source)
        co_return co_await s.source();
    const QList<PlaylistConfig> playlists = co_await PlaylistManager::getAll();
    QList<XtreamConfig> configs;
    for (const PlaylistConfig& p : playlists)
        configs.append(p.config);
    co_return accountsOf(configs);
}

void setAccountSource(std::function<QCoro::Task<QList<Account>>()> source) { sourceState().source = std::move(source); }

} // namespace stored_url
