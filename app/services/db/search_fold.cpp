#include "search_fold.h"

#include <SQLiteCpp/Database.h>
#include <sqlite3.h>

#include <QChar>

#include <algorithm>
#include <array>
#include <optional>

namespace {

// Latin-1 letters, Latin Extended-A and -B, and Latin Extended Additional (Vietnamese and the
// rest): what a folded letter becomes, built once from Unicode's own decompositions.
constexpr char32_t kLowFirst = 0xC0, kLowEnd = 0x250, kHighFirst = 0x1E00, kHighEnd = 0x1F00;

struct LatinTable {
    std::array<std::optional<std::string>, kLowEnd - kLowFirst> low;
    std::array<std::optional<std::string>, kHighEnd - kHighFirst> high;
};

// Letters that are not a base letter with a mark, so no decomposition gives their plain form.
const char* special(char32_t lower)
{
    switch (lower) {
    case 0xDF: return "ss";  // ß
    case 0xE6: return "ae";  // æ
    case 0x153: return "oe"; // œ
    case 0xF8:
        return "o";   // ø
    // NOLINTNEXTLINE(bugprone-branch-clone): a table, where two letters fold alike
    case 0xF0: return "d";   // ð
    case 0x111: return "d";  // đ
    case 0xFE: return "th";  // þ
    case 0x127: return "h";  // ħ
    case 0x131: return "i";  // dotless ı
    case 0x142: return "l";  // ł
    case 0x167: return "t";  // ŧ
    default: return nullptr;
    }
}

std::optional<std::string> foldedLetter(char32_t cp)
{
    if (!QChar::isLetter(cp))
        return std::nullopt;
    const char32_t lower = QChar::toLower(cp);
    if (const char* s = special(lower))
        return std::string(s);
    std::string plain;
    for (QChar c : QString::fromUcs4(&lower, 1).normalized(QString::NormalizationForm_KD)) {
        const char16_t u = c.unicode();
        if ((u >= u'a' && u <= u'z') || (u >= u'0' && u <= u'9'))
            plain += char(u);
        else if (u >= u'A' && u <= u'Z')
            plain += char(u - u'A' + u'a');
    }
    if (plain.empty())
        return std::nullopt;
    return plain;
}

const LatinTable& latinTable()
{
    static const LatinTable* table = [] {
        auto* t = new LatinTable;
        for (char32_t cp = kLowFirst; cp < kLowEnd; ++cp)
            t->low[cp - kLowFirst] = foldedLetter(cp);
        for (char32_t cp = kHighFirst; cp < kHighEnd; ++cp)
            t->high[cp - kHighFirst] = foldedLetter(cp);
        return t;
    }();
    return *table;
}

const std::optional<std::string>* latin(char32_t cp)
{
    if (cp >= kLowFirst && cp < kLowEnd)
        return &latinTable().low[cp - kLowFirst];
    if (cp >= kHighFirst && cp < kHighEnd)
        return &latinTable().high[cp - kHighFirst];
    return nullptr;
}

void appendUtf8(std::string& out, char32_t cp)
{
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xC0 | (cp >> 6));
        out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += char(0xE0 | (cp >> 12));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    } else {
        out += char(0xF0 | (cp >> 18));
        out += char(0x80 | ((cp >> 12) & 0x3F));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
}

// The code point at p (n bytes left) and its length; length 0 when the bytes are not UTF-8.
std::pair<char32_t, size_t> decode(const unsigned char* p, size_t n)
{
    const unsigned char b = p[0];
    const size_t len = b >= 0xF8 ? 0 : b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC2 ? 2 : 0;
    if (len == 0 || len > n)
        return {0, 0};
    char32_t cp = b & (0x7F >> len);
    for (size_t i = 1; i < len; ++i) {
        if ((p[i] & 0xC0) != 0x80)
            return {0, 0};
        cp = cp << 6 | (p[i] & 0x3F);
    }
    const bool overlong = (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000);
    if (overlong || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return {0, 0};
    return {cp, len};
}

void sqlFold(sqlite3_context* context, int, sqlite3_value** args)
{
    if (sqlite3_value_type(args[0]) == SQLITE_NULL) {
        sqlite3_result_null(context);
        return;
    }
    const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(args[0]));
    const int bytes = sqlite3_value_bytes(args[0]);
    // A statement folds every row of a table per keystroke; most names are plain ASCII, and the
    // stored clean names are lower case already: those come back as they are, copied once.
    const bool plain = std::all_of(text, text + bytes, [](char c) {
        const auto b = static_cast<unsigned char>(c);
        return b < 0x80 && (b < 'A' || b > 'Z');
    });
    if (plain) {
        sqlite3_result_value(context, args[0]);
        return;
    }
    std::string out;
    search_fold::foldUtf8(text, size_t(bytes), out);
    sqlite3_result_text(context, out.data(), int(out.size()), SQLITE_TRANSIENT);
}

} // namespace

namespace search_fold {

void foldUtf8(const char* text, size_t bytes, std::string& out)
{
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    out.reserve(out.size() + bytes);
    bool afterLatin = false; // a combining accent goes with the Latin letter it follows
    for (size_t i = 0; i < bytes;) {
        const unsigned char b = p[i];
        if (b < 0x80) {
            const bool upper = b >= 'A' && b <= 'Z';
            out += char(upper ? b - 'A' + 'a' : b);
            afterLatin = upper || (b >= 'a' && b <= 'z');
            ++i;
            continue;
        }
        const auto [cp, len] = decode(p + i, bytes - i);
        if (len == 0) {
            out += char(b);
            afterLatin = false;
            ++i;
            continue;
        }
        if (cp >= 0x300 && cp <= 0x36F && afterLatin) {
            i += len;
            continue;
        }
        const std::optional<std::string>* folded = latin(cp);
        if (folded && *folded) {
            out += **folded;
            afterLatin = true;
        } else {
            const char32_t lower = QChar::toLower(cp);
            if (lower == cp)
                out.append(text + i, len);
            else
                appendUtf8(out, lower);
            afterLatin = folded != nullptr; // a Latin letter kept as it is (no plain form)
        }
        i += len;
    }
}

QString fold(const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    std::string out;
    foldUtf8(bytes.constData(), size_t(bytes.size()), out);
    return QString::fromUtf8(out.data(), qsizetype(out.size()));
}

void registerSql(SQLite::Database& db) { db.createFunction(kSqlFunction, 1, true, nullptr, &sqlFold); }

} // namespace search_fold
