#include "m3u_parser.h"

#include "base/memory_hint.h"
#include "base/read_in_parts.h"
#include "base/regular_file.h"
#include "base/text_blocks.h"
#include "models/catalogue_records.h"

#include <QHash>
#include <QUrl>
#include <QUrlQuery>
#include <QUtf8StringView>

#include <algorithm>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

namespace {

bool isAsciiSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

bool isKeyChar(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

constexpr QByteArrayView kBom("\xEF\xBB\xBF");

bool isContinuation(char c) { return (uchar(c) & 0xC0) == 0x80; }

// Whether a sequence of UTF-8 may encode a blank outside ASCII: all of them lie below U+10000, in
// two or three bytes. A wrong yes only costs the slow path of trimLine, never its answer.
bool mayBeWideBlank(QByteArrayView seq)
{
    char32_t c = 0;
    if (seq.size() == 2 && (uchar(seq[0]) & 0xE0) == 0xC0 && isContinuation(seq[1]))
        c = char32_t(uchar(seq[0]) & 0x1F) << 6 | char32_t(uchar(seq[1]) & 0x3F);
    else if (seq.size() == 3 && (uchar(seq[0]) & 0xF0) == 0xE0 && isContinuation(seq[1]) && isContinuation(seq[2]))
        c = char32_t(uchar(seq[0]) & 0x0F) << 12 | char32_t(uchar(seq[1]) & 0x3F) << 6 | char32_t(uchar(seq[2]) & 0x3F);
    else
        return false;
    return QChar::isSpace(c);
}

// Whether the text begins or ends with a character outside ASCII that QString::trimmed would take.
bool wideBlankAtAnEnd(QByteArrayView t)
{
    const uchar first = uchar(t.front());
    if (first >= 0x80 && mayBeWideBlank(t.first(std::min<qsizetype>(t.size(), first >= 0xE0 ? 3 : 2))))
        return true;
    if (uchar(t.back()) < 0x80)
        return false;
    qsizetype start = t.size() - 1;
    while (start > 0 && t.size() - start < 3 && isContinuation(t[start]))
        --start;
    return mayBeWideBlank(t.sliced(start));
}

QByteArrayView asciiTrimmed(QByteArrayView t)
{
    qsizetype b = 0, e = t.size();
    while (b < e && isAsciiSpace(t[b]))
        ++b;
    while (e > b && isAsciiSpace(t[e - 1]))
        --e;
    return t.sliced(b, e - b);
}

// A byte-order mark counts as a blank at a line's ends: files joined into one leave the second's
// mark at the head of a line, where it must not hide the "#" of a comment or an "#EXTINF:", nor
// stand alone as an entry's URL (which then reads as empty).
bool isLineBlank(QChar c) { return c.isSpace() || c == QChar(0xFEFF); }

// Trims a line as QString::trimmed would, marks included; the rare line with a mark or a blank
// outside ASCII at an end takes the slow path through QString.
QByteArrayView trimLine(QByteArrayView line, QByteArray& scratch)
{
    line = asciiTrimmed(line);
    // Nearly every line begins and ends in ASCII, where neither a wide blank nor a mark can be.
    if (line.isEmpty() || (uchar(line.front()) < 0x80 && uchar(line.back()) < 0x80) ||
        !(wideBlankAtAnEnd(line) || line.startsWith(kBom) || line.endsWith(kBom)))
        return line;
    const QString wide = QString::fromUtf8(line);
    qsizetype b = 0, e = wide.size();
    while (b < e && isLineBlank(wide[b]))
        ++b;
    while (e > b && isLineBlank(wide[e - 1]))
        --e;
    scratch = QStringView(wide).sliced(b, e - b).toUtf8();
    return scratch;
}

QString text(QByteArrayView v) { return QString::fromUtf8(TextBlocks::capped(v)); }

// As text(title).trimmed(), which it is for the rare title with a blank outside ASCII at an end
// or a byte-order mark first (QString drops one only at the very start of what it reads).
QString titleText(QByteArrayView title, TextBlocks& texts)
{
    const QByteArrayView t = asciiTrimmed(title);
    if (!t.isEmpty() && (t.startsWith(kBom) || wideBlankAtAnEnd(t)))
        return text(title).trimmed();
    return texts.fromUtf8(t);
}

// One text per distinct group title in a playlist, with its country: a playlist of 200,000 entries
// has a few hundred groups, and the two strings per entry were a third of what its parse allocated.
class Groups {
public:
    struct Group {
        QString title;
        QString country;
    };

    const Group& of(QByteArrayView bytes)
    {
        if (bytes.isEmpty()) { // made afresh: an absent title stays a null string, an empty one empty
            empty_ = made(bytes);
            return empty_;
        }
        if (last_ && last_->first == bytes)
            return last_->second;
        auto it = byBytes_.find(QByteArray::fromRawData(bytes.data(), bytes.size()));
        if (it == byBytes_.end())
            it = byBytes_.insert(bytes.toByteArray(), made(bytes));
        last_.emplace(it.key(), it.value());
        return last_->second;
    }

private:
    static Group made(QByteArrayView bytes)
    {
        Group g;
        g.title = text(bytes);
        g.country = M3uParser::groupCountry(g.title);
        return g;
    }

    QHash<QByteArray, Group> byBytes_;
    Group empty_;
    std::optional<std::pair<QByteArray, Group>> last_;
};

// A comparison of known length, which the compiler makes a few loads instead of a call.
template <size_t N>
bool isKey(QByteArrayView key, const char (&name)[N])
{
    return key.size() == qsizetype(N - 1) && std::memcmp(key.data(), name, N - 1) == 0;
}

struct Attributes {
    QByteArrayView groupTitle, tvgLogo, tvgId;
    qsizetype lastEnd = -1; // just past the closing quote of the last attribute
};

// key="value" pairs anywhere in the line: a key of ASCII word characters and hyphens, a value
// without quotes; a later duplicate wins.
Attributes scanAttributes(QByteArrayView line)
{
    Attributes a;
    qsizetype cur = 0;
    const qsizetype n = line.size();
    while (cur < n) {
        const char* base = line.data();
        const void* hit = std::memchr(base + cur, '=', size_t(n - cur));
        if (!hit)
            break;
        const qsizetype eq = static_cast<const char*>(hit) - base;
        if (eq + 1 >= n || line[eq + 1] != '"') {
            cur = eq + 1;
            continue;
        }
        qsizetype ks = eq;
        while (ks > cur && isKeyChar(line[ks - 1]))
            --ks;
        if (ks == eq) {
            cur = eq + 1;
            continue;
        }
        const void* close = std::memchr(base + eq + 2, '"', size_t(n - eq - 2));
        if (!close)
            break; // no closing quote anywhere: nothing further can match
        const qsizetype ve = static_cast<const char*>(close) - base;
        const QByteArrayView key = line.sliced(ks, eq - ks);
        const QByteArrayView value = line.sliced(eq + 2, ve - eq - 2);
        if (isKey(key, "group-title"))
            a.groupTitle = value;
        else if (isKey(key, "tvg-logo"))
            a.tvgLogo = value;
        else if (isKey(key, "tvg-id"))
            a.tvgId = value;
        a.lastEnd = ve + 1;
        cur = ve + 1;
    }
    return a;
}

// The title follows the first comma after the attributes (after the duration when there are
// none), so commas inside a title survive; without such a comma it is the rest of the line.
QByteArrayView titleOf(QByteArrayView line, qsizetype lastAttributeEnd)
{
    qsizetype from = lastAttributeEnd;
    if (from < 0) {
        from = qsizetype(std::strlen("#EXTINF:"));
        while (from < line.size() && isAsciiSpace(line[from]))
            ++from;
        while (from < line.size() && line[from] != ',' && !isAsciiSpace(line[from]))
            ++from;
    }
    const QByteArrayView rest = line.sliced(from);
    const qsizetype comma = rest.indexOf(',');
    return comma < 0 ? rest : rest.sliced(comma + 1);
}

bool isExtinf(QByteArrayView line) { return isKey(line.first(std::min<qsizetype>(line.size(), 8)), "#EXTINF:"); }

} // namespace

QList<M3uChannel> M3uParser::parse(const QString& text) { return parseUtf8(text.toUtf8()); }

struct M3uReader::State {
    QList<M3uChannel> out;
    QByteArray scratch;
    QByteArrayView pending; // the "#EXTINF:" line waiting for its URL
    QByteArray pendingCopy;
    Groups groups;
    TextBlocks texts;
    bool atStart = true;
};

M3uReader::M3uReader() : d_(std::make_unique<State>()) {}

M3uReader::~M3uReader() = default;

void M3uReader::expect(qsizetype entries)
{
    // Sized once: growing a list of 200,000 entries copies it and touches fresh pages at each step,
    // which is most of what the first parse in a process pays.
    QList<M3uChannel>& out = d_->out;
    if (entries <= out.capacity())
        return;
    out.reserve(entries);
    memory_hint::largePages(out.data(), size_t(out.capacity()) * sizeof(M3uChannel));
}

void M3uReader::add(QByteArrayView all)
{
    State& s = *d_;
    if (s.atStart && all.startsWith(kBom))
        all = all.sliced(kBom.size());
    s.atStart = false;
    qsizetype pos = 0;
    const qsizetype n = all.size();
    while (pos < n) {
        const void* nl = std::memchr(all.data() + pos, '\n', size_t(n - pos));
        const qsizetype end = nl ? static_cast<const char*>(nl) - all.data() : n;
        QByteArrayView line = trimLine(all.sliced(pos, end - pos), s.scratch);
        pos = end + 1;
        if (line.isEmpty())
            continue;
        if (line.front() == '#') {
            if (s.pending.isEmpty() && isExtinf(line)) {
                // Kept by copy only when it came from the scratch buffer, which the next line reuses.
                if (line.data() == s.scratch.constData()) {
                    s.pendingCopy = s.scratch;
                    s.pending = s.pendingCopy;
                } else {
                    s.pending = line;
                }
            }
            continue;
        }
        if (s.pending.isEmpty())
            continue;
        const Attributes attrs = scanAttributes(s.pending);
        M3uChannel ch;
        ch.title = titleText(titleOf(s.pending, attrs.lastEnd), s.texts);
        ch.url = s.texts.fromUtf8(line);
        const Groups::Group& group = s.groups.of(attrs.groupTitle);
        ch.groupTitle = group.title;
        ch.tvgLogo = s.texts.fromUtf8(attrs.tvgLogo);
        ch.tvgId = s.texts.fromUtf8(attrs.tvgId);
        ch.country = group.country;
        s.out.append(std::move(ch));
        s.pending = {};
    }
    // The next piece lives in other memory: a line still waiting for its URL goes with it.
    if (!s.pending.isEmpty() && s.pending.data() != s.pendingCopy.constData()) {
        s.pendingCopy = s.pending.toByteArray();
        s.pending = s.pendingCopy;
    }
}

QList<M3uChannel> M3uReader::take() { return std::exchange(d_->out, {}); }

namespace {

QList<M3uChannel> readWhole(QByteArrayView text)
{
    M3uReader reader;
    reader.expect(qsizetype(text.count("#EXTINF:")));
    reader.add(text);
    return reader.take();
}

// Where a part may begin from `from` on: just past a line that, trimmed, is neither empty nor a
// comment, after which the reader waits for no URL whatever came before; so parts read alone give
// the entries of the whole. Not at a byte-order mark, which only the text's own start drops.
qsizetype partStart(QByteArrayView all, qsizetype from, QByteArray& scratch)
{
    const qsizetype n = all.size();
    qsizetype at = all.indexOf('\n', from);
    while (at >= 0 && at + 1 < n) {
        const qsizetype begin = at + 1;
        const qsizetype nl = all.indexOf('\n', begin);
        const qsizetype end = nl < 0 ? n : nl;
        const QByteArrayView line = trimLine(all.sliced(begin, end - begin), scratch);
        if (end < n && !line.isEmpty() && line.front() != '#' && !all.sliced(end + 1).startsWith(kBom))
            return end + 1;
        at = nl;
    }
    return n;
}

} // namespace

QList<M3uChannel> M3uParser::parseUtf8(QByteArrayView all)
{
    const int parts = read_in_parts::partsFor(all.size());
    return parts > 1 ? parseUtf8InParts(all, parts) : readWhole(all);
}

QList<M3uChannel> M3uParser::parseUtf8InParts(QByteArrayView all, int parts)
{
    std::vector<QByteArrayView> pieces;
    QByteArray scratch;
    qsizetype begin = 0;
    for (int i = 1; i < parts && begin < all.size(); ++i) {
        const qsizetype end = partStart(all, std::max(begin, all.size() / parts * i), scratch);
        pieces.push_back(all.sliced(begin, end - begin));
        begin = end;
    }
    if (begin < all.size() || pieces.empty())
        pieces.push_back(all.sliced(begin));
    if (pieces.size() == 1)
        return readWhole(pieces.front());

    std::vector<QList<M3uChannel>> read(pieces.size());
    read_in_parts::runEach(pieces.size(), [&](size_t i) { read[i] = readWhole(pieces[i]); });

    qsizetype size = 0;
    for (const QList<M3uChannel>& part : read)
        size += part.size();
    QList<M3uChannel> out;
    out.reserve(size);
    memory_hint::largePages(out.data(), size_t(out.capacity()) * sizeof(M3uChannel));
    for (QList<M3uChannel>& part : read)
        out.append(std::exchange(part, {})); // moved, and the part's own array freed at once
    return out;
}

M3uParser::File M3uParser::parseFile(const QString& path)
{
    File file;
    M3uReader reader;
    bool first = true, header = false, text = true;
    const QString error = regular_file::readLines(path, [&](QByteArrayView piece, qint64 fileBytes) {
        // Pieces end at a line's end, so no character is cut in two.
        if (!QUtf8StringView(piece).isValidUtf8()) {
            text = false;
            return false;
        }
        if (first) {
            first = false;
            header = hasHeader(piece);
            // Sized from the first piece: a provider's entries spread evenly through its playlist.
            const double count = double(piece.count("#EXTINF:"));
            reader.expect(qsizetype(
                piece.size() == fileBytes ? count : count * double(fileBytes) / double(piece.size()) * 1.05 + 64));
        }
        // Without the header the rest is still read through: text that is not UTF-8 is the error
        // to give, as for any file.
        if (header)
            reader.add(piece);
        return true;
    });
    if (!error.isEmpty()) {
        file.error = error;
    } else if (!text) {
        file.error = QStringLiteral("%1 is not valid UTF-8 text").arg(path);
        file.badContent = true;
    } else if (!header) {
        file.error = QStringLiteral("Not a valid M3U playlist");
        file.badContent = true;
    } else {
        file.entries = reader.take();
    }
    return file;
}

bool M3uParser::hasHeader(QByteArrayView t)
{
    if (t.startsWith(kBom))
        t = t.sliced(kBom.size());
    QString head = QString::fromUtf8(t.first(std::min<qsizetype>(t.size(), 4096)));
    qsizetype i = 0;
    while (i < head.size() && (head[i].isSpace() || head[i] == QChar(0xFEFF)))
        ++i;
    return QStringView(head).sliced(i).startsWith(QLatin1String("#EXTM3U"));
}

PlaylistType M3uParser::detectType(const QString& raw)
{
    const QString t = raw.trimmed();
    if (t.contains(QLatin1String("get.php")) || t.contains(QLatin1String("player_api.php")) ||
        t.contains(QLatin1String("xmltv.php")))
        return PlaylistType::xtreamUrl;
    if (t.startsWith(QLatin1String("#EXTM3U")))
        return PlaylistType::m3uContent;
    if (t.endsWith(QLatin1String(".m3u")) || t.endsWith(QLatin1String(".m3u8")) ||
        t.contains(QLatin1String("type=m3u")))
        return PlaylistType::m3uUrl;
    if (t.startsWith(QLatin1String("http://")) || t.startsWith(QLatin1String("https://")))
        return PlaylistType::m3uUrl;
    return PlaylistType::unknown;
}

QString M3uParser::groupCountry(const QString& g) { return Category::parseCategoryName(g).country; }

std::optional<XtreamConfig> M3uParser::parseXtreamUrl(const QString& text)
{
    const QUrl url(text.trimmed(), QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty() || url.scheme().isEmpty())
        return std::nullopt;
    const QUrlQuery query(url);
    if (!query.hasQueryItem(QStringLiteral("username")) || !query.hasQueryItem(QStringLiteral("password")))
        return std::nullopt;
    XtreamConfig c;
    c.name = url.host();
    const QString host = url.host(QUrl::FullyEncoded);
    // An IPv6 address keeps its brackets, or the port could not be told from it.
    c.server = url.scheme() + QStringLiteral("://") +
               (host.contains(QLatin1Char(':')) ? QLatin1Char('[') + host + QLatin1Char(']') : host);
    const int defaultPort = url.scheme() == QLatin1String("https")  ? 443
                            : url.scheme() == QLatin1String("http") ? 80
                                                                    : -1;
    if (url.port() != -1 && url.port() != defaultPort)
        c.server += QLatin1Char(':') + QString::number(url.port());
    // "+" in a query is a blank only in forms; providers' links mean it literally, so decode the
    // percent escapes alone.
    c.username =
        QUrl::fromPercentEncoding(query.queryItemValue(QStringLiteral("username"), QUrl::FullyEncoded).toUtf8());
    c.password =
        QUrl::fromPercentEncoding(query.queryItemValue(QStringLiteral("password"), QUrl::FullyEncoded).toUtf8());
    return c;
}
