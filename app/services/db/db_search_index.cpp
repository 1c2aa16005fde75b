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
int sqlLength(const char* s, size_t bytes)
{
    int n = 0;
    for (size_t i = 0; i < bytes; ++i) {
        if (s[i] == '\0')
            break;
        if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80)
            ++n;
    }
    return n;
}

// The place of a table's copy; past the end for a table without one.
size_t slot(const QString& name)
{
    for (size_t i = 0; i < std::size(kNames); ++i)
        if (name == QLatin1String(kNames[i]))
            return i;
    return std::size(kNames);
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
    return slot(table) < std::size(kNames);
}

DbSearchIndex::Table* DbSearchIndex::table(const QString& name)
{
    const size_t i = slot(name);
    return i < tables_.size() ? &tables_[i] : nullptr;
}

const DbSearchIndex::Table* DbSearchIndex::table(const QString& name) const
{
    return const_cast<DbSearchIndex*>(this)->table(name);
}

quint64 DbSearchIndex::beginWrite(const QString& name)
{
    const size_t i = slot(name);
    if (i == tables_.size())
        return 0;
    Table& t = tables_[i];
    alone_[i] = t.writers == 0;
    ++t.writers;
    t.ready = false;
    return ++writes_[i];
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
    for (quint64& w : writes_)
        ++w;
}

void DbSearchIndex::Rows::add(qint64 rowid, const char* cleanName, size_t bytes, const char* category,
                              size_t categoryBytes)
{
    rowids_.push_back(rowid);
    lengths_.push_back(sqlLength(cleanName, bytes));
    search_fold::foldUtf8(cleanName, bytes, folded_); // as the statement's search_fold()
    foldedEnds_.push_back(uint32_t(folded_.size()));
    categories_.append(category, categoryBytes);
    categoryEnds_.push_back(uint32_t(categories_.size()));
}

void DbSearchIndex::refresh(SQLite::Database& db, const QString& name)
{
    Table* t = table(name);
    if (!t || t->ready || t->writers > 0)
        return;
    std::vector<Rows> read(1);
    SQLite::Statement q(db, "SELECT rowid, clean_name, category_id FROM " + utf8(name));
    while (q.executeStep()) {
        const SQLite::Column c = q.getColumn(1);
        const SQLite::Column category = q.getColumn(2);
        read[0].add(q.getColumn(0).getInt64(), c.getText(), size_t(c.getBytes()), category.getText(),
                    size_t(category.getBytes()));
    }
    *t = build(read);
}

DbSearchIndex::Table DbSearchIndex::build(const std::vector<Rows>& parts)
{
    struct Ref {
        qint64 rowid;
        int length;
        uint32_t part, row;
    };
    std::vector<Ref> refs;
    size_t total = 0;
    for (const Rows& p : parts)
        total += p.size();
    refs.reserve(total);
    bool ascending = true;
    for (uint32_t p = 0; p < parts.size(); ++p)
        for (uint32_t r = 0; r < parts[p].size(); ++r) {
            const qint64 id = parts[p].rowids_[r];
            ascending = ascending && (refs.empty() || refs.back().rowid < id);
            refs.push_back({id, parts[p].lengths_[r], p, r});
        }
    if (!ascending) { // one row per rowid, the last written
        std::stable_sort(refs.begin(), refs.end(), [](const Ref& a, const Ref& b) { return a.rowid < b.rowid; });
        size_t kept = 0;
        for (size_t i = 0; i < refs.size(); ++i)
            if (i + 1 == refs.size() || refs[i + 1].rowid != refs[i].rowid)
                refs[kept++] = refs[i];
        refs.resize(kept);
    }
    std::sort(refs.begin(), refs.end(),
              [](const Ref& a, const Ref& b) { return a.length != b.length ? a.length < b.length : a.rowid < b.rowid; });

    auto text = [](const std::string& all, const std::vector<uint32_t>& ends, uint32_t r) {
        const uint32_t begin = r == 0 ? 0 : ends[r - 1];
        return std::string_view(all.data() + begin, ends[r] - begin);
    };
    Table fresh;
    fresh.rowids.reserve(refs.size());
    fresh.categories.reserve(refs.size());
    fresh.spaced.starts.reserve(refs.size() + 1);
    fresh.compact.starts.reserve(refs.size() + 1);
    fresh.spaced.pairs.reserve(refs.size());
    fresh.compact.pairs.reserve(refs.size());
    // A million rows name a few hundred categories: one text each, shared by its rows.
    std::unordered_map<std::string_view, QString> categories;
    std::string spaced, compact;
    for (const Ref& ref : refs) {
        const Rows& p = parts[ref.part];
        fresh.rowids.push_back(ref.rowid);
        const std::string_view category = text(p.categories_, p.categoryEnds_, ref.row);
        auto [shared, added] = categories.try_emplace(category);
        if (added)
            shared->second = QString::fromUtf8(category.data(), qsizetype(category.size()));
        fresh.categories.push_back(shared->second);
        spaced.assign(text(p.folded_, p.foldedEnds_, ref.row));
        compact.clear();
        for (char c : spaced)
            if (c != ' ' && c != '-' && c != '.' && c != ':' && c != '\'')
                compact += c;
        fresh.compact.append(compact);
        std::replace(spaced.begin(), spaced.end(), '-', ' ');
        fresh.spaced.append(spaced);
    }
    fresh.spaced.starts.push_back(uint32_t(fresh.spaced.text.size()));
    fresh.compact.starts.push_back(uint32_t(fresh.compact.text.size()));
    fresh.ready = true;
    return fresh;
}

void DbSearchIndex::install(const QString& name, quint64 write, Table copy)
{
    const size_t i = slot(name);
    if (i == tables_.size() || tables_[i].writers > 0 || writes_[i] != write || !alone_[i])
        return;
    tables_[i] = std::move(copy);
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
