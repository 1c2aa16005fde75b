#include "db_search_index.h"

#include "search_fold.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <algorithm>
#include <cstring>
#include <numeric>
#include <unordered_map>

namespace {

const char* const kNames[] = {"live", "movies", "series"};

// LENGTH() of a text: characters up to the first NUL.
int sqlLength(const std::string& s)
{
    int n = 0;
    for (char c : s) {
        if (c == '\0')
            break;
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80)
            ++n;
    }
    return n;
}

std::string utf8(const QString& s) { return s.toStdString(); }

// A row can hold a needle only if it has every adjacent byte pair of it: a miss, the slowest
// search, then skips most rows without reading their text.
DbSearchIndex::PairBits pairBits(const char* p, size_t n)
{
    DbSearchIndex::PairBits bits;
    for (size_t i = 1; i < n; ++i) {
        const uint32_t pair = uint32_t(static_cast<unsigned char>(p[i - 1])) << 8 | static_cast<unsigned char>(p[i]);
        const uint32_t bit = (pair * 0x9E3779B1u) >> 25;
        (bit < 64 ? bits.low : bits.high) |= uint64_t(1) << (bit & 63);
    }
    return bits;
}

// Whether the text holds the needle; rows are short, so this beats a library search's set-up.
bool holds(const char* text, size_t length, const std::string& needle)
{
    const size_t m = needle.size();
    if (m == 0)
        return true;
    if (m > length)
        return false;
    const char* p = text;
    const char* const last = text + (length - m);
    while (p <= last) {
        p = static_cast<const char*>(std::memchr(p, needle[0], size_t(last - p) + 1));
        if (!p)
            return false;
        if (std::memcmp(p + 1, needle.data() + 1, m - 1) == 0)
            return true;
        ++p;
    }
    return false;
}

} // namespace

bool DbSearchIndex::indexes(const QString& table)
{
    return std::any_of(std::begin(kNames), std::end(kNames), [&](const char* n) { return table == QLatin1String(n); });
}

DbSearchIndex::Table* DbSearchIndex::table(const QString& name)
{
    for (size_t i = 0; i < tables_.size(); ++i)
        if (name == QLatin1String(kNames[i]))
            return &tables_[i];
    return nullptr;
}

const DbSearchIndex::Table* DbSearchIndex::table(const QString& name) const
{
    return const_cast<DbSearchIndex*>(this)->table(name);
}

void DbSearchIndex::beginWrite(const QString& name)
{
    if (Table* t = table(name)) {
        ++t->writers;
        t->ready = false;
    }
}

void DbSearchIndex::endWrite(const QString& name)
{
    if (Table* t = table(name)) {
        --t->writers;
        t->ready = false;
    }
}

void DbSearchIndex::invalidateAll()
{
    for (Table& t : tables_)
        t.ready = false;
}

void DbSearchIndex::refresh(SQLite::Database& db, const QString& name)
{
    Table* t = table(name);
    if (!t || t->ready || t->writers > 0)
        return;
    struct Row {
        qint64 rowid;
        int length;
        std::string spaced;
        QString category;
    };
    std::vector<Row> rows;
    // A million rows name a few hundred categories: one text each, shared by its rows.
    std::unordered_map<std::string, QString> categories;
    SQLite::Statement q(db, "SELECT rowid, clean_name, category_id FROM " + utf8(name));
    while (q.executeStep()) {
        const SQLite::Column c = q.getColumn(1);
        const SQLite::Column category = q.getColumn(2);
        const std::string stored(c.getText(), size_t(c.getBytes()));
        auto [shared, added] = categories.try_emplace(std::string(category.getText(), size_t(category.getBytes())));
        if (added)
            shared->second = QString::fromUtf8(category.getText(), category.getBytes());
        Row r{q.getColumn(0).getInt64(), sqlLength(stored), {}, shared->second};
        search_fold::foldUtf8(stored.data(), stored.size(), r.spaced); // as the statement's search_fold()
        rows.push_back(std::move(r));
    }
    std::sort(rows.begin(), rows.end(),
              [](const Row& a, const Row& b) { return a.length != b.length ? a.length < b.length : a.rowid < b.rowid; });

    Table fresh;
    fresh.rowids.reserve(rows.size());
    fresh.spaced.starts.reserve(rows.size() + 1);
    fresh.compact.starts.reserve(rows.size() + 1);
    fresh.spaced.pairs.reserve(rows.size());
    fresh.compact.pairs.reserve(rows.size());
    std::string compact;
    for (Row& r : rows) {
        fresh.rowids.push_back(r.rowid);
        fresh.categories.push_back(std::move(r.category));
        compact.clear();
        for (char c : r.spaced)
            if (c != ' ' && c != '-' && c != '.' && c != ':' && c != '\'')
                compact += c;
        fresh.compact.append(compact);
        std::replace(r.spaced.begin(), r.spaced.end(), '-', ' ');
        fresh.spaced.append(r.spaced);
    }
    fresh.spaced.starts.push_back(uint32_t(fresh.spaced.text.size()));
    fresh.compact.starts.push_back(uint32_t(fresh.compact.text.size()));
    fresh.ready = true;
    *t = std::move(fresh);
}

void DbSearchIndex::Names::append(const std::string& name)
{
    starts.push_back(uint32_t(text.size()));
    pairs.push_back(pairBits(name.data(), name.size()));
    text += name;
    text += '\n';
}

// The first row at or after `from` whose name holds the needle; rows() when none.
int DbSearchIndex::Names::find(const std::string& needle, size_t from, size_t& resume) const
{
    const size_t n = rows();
    if (const PairBits need = pairBits(needle.data(), needle.size()); !need.empty()) {
        for (size_t row = from; row < n; ++row) {
            if (pairs[row].holds(need) && rowHas(row, needle)) {
                resume = row + 1;
                return int(row);
            }
        }
        resume = n;
        return int(n);
    }
    size_t pos = from < n ? starts[from] : text.size();
    while (pos < text.size()) {
        const void* hit = memmem(text.data() + pos, text.size() - pos, needle.data(), needle.size());
        if (!hit)
            break;
        const size_t at = size_t(static_cast<const char*>(hit) - text.data());
        const size_t row = size_t(std::upper_bound(starts.begin(), starts.end(), uint32_t(at)) - starts.begin()) - 1;
        if (at + needle.size() <= starts[row + 1] - 1) {
            resume = row + 1;
            return int(row);
        }
        pos = at + 1; // the hit ran past the end of its row
    }
    resume = n;
    return int(n);
}

bool DbSearchIndex::Names::rowHas(size_t row, const std::string& needle) const
{
    const size_t begin = starts[row];
    return holds(text.data() + begin, starts[row + 1] - 1 - begin, needle);
}

std::optional<std::vector<qint64>> DbSearchIndex::search(const QString& name, const db_sql::TokenTerms& terms,
                                                           int limit, const QStringList& hiddenCategories) const
{
    const Table* t = table(name);
    if (!t || !t->ready || t->writers > 0)
        return std::nullopt;
    const int n = int(t->rowids.size());

    // Each part of the clause becomes a cursor over rows in answer order; the answer is their union.
    std::vector<std::string> tokens;
    for (const QString& tok : terms.tokens)
        tokens.push_back(utf8(tok));
    std::sort(tokens.begin(), tokens.end(), [](const auto& a, const auto& b) { return a.size() > b.size(); });
    const std::string compact = utf8(terms.compact);
    const std::string fallback = utf8(terms.normalised);
    const bool useCompact = !compact.empty();
    // One token of letters and digits alone that is the compact text too: every row it is in
    // has it in its compact name as well, so the compact cursor alone gives the same answer.
    const bool tokenInCompact = tokens.size() == 1 && tokens[0] == compact;
    const bool useTokens = !tokens.empty() && !tokenInCompact;

    auto nextTokenRow = [&](size_t from) {
        size_t resume = from;
        for (int row = t->spaced.find(tokens[0], from, resume); row < n; row = t->spaced.find(tokens[0], resume, resume)) {
            const bool all = std::all_of(tokens.begin() + 1, tokens.end(),
                                         [&](const std::string& tok) { return t->spaced.rowHas(size_t(row), tok); });
            if (all)
                return row;
        }
        return n;
    };
    auto nextCompactRow = [&](size_t from) {
        size_t resume = from;
        return t->compact.find(compact, from, resume);
    };
    auto nextFallbackRow = [&](size_t from) {
        size_t resume = from;
        return t->spaced.find(fallback, from, resume);
    };

    std::vector<qint64> out;
    int a = n, b = n;
    if (useTokens)
        a = nextTokenRow(0);
    if (useCompact)
        b = nextCompactRow(0);
    if (!useTokens && !useCompact)
        a = nextFallbackRow(0);
    while (int(out.size()) < limit) {
        const int row = std::min(a, b);
        if (row >= n)
            break;
        if (hiddenCategories.isEmpty() || !hiddenCategories.contains(t->categories[size_t(row)]))
            out.push_back(t->rowids[size_t(row)]);
        if (a == row)
            a = useTokens ? nextTokenRow(size_t(row) + 1) : (useCompact ? n : nextFallbackRow(size_t(row) + 1));
        if (b == row)
            b = nextCompactRow(size_t(row) + 1);
    }
    return out;
}
