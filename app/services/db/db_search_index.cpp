#include "db_search_index.h"

#include "search_fold.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <QThread>
#include <QThreadPool>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <numeric>
#include <unordered_map>

namespace {

const char* const kNames[] = {"live", "movies", "series"};
// Threads besides the caller's that scan slices of a table.
constexpr int kHelpers = 3;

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
// Bytes up to `readable` may be read past the row's end (they are the rows after it).
bool holds(const char* text, size_t length, const std::string& needle, const char* readable)
{
    const size_t m = needle.size();
    if (m == 0)
        return true;
    if (m > length)
        return false;
    const size_t last = length - m; // the last position the needle may start at
#if defined(__SSE2__)
    if (m >= 2) {
        // 16 positions at a time: where the needle's first two bytes are, then the rest.
        const __m128i first = _mm_set1_epi8(needle[0]), second = _mm_set1_epi8(needle[1]);
        size_t at = 0;
        for (; at <= last; at += 16) {
            const char* p = text + at;
            if (p + 17 > readable)
                break; // the scalar loop below ends the row
            const __m128i both =
                _mm_and_si128(_mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), first),
                              _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 1)), second));
            unsigned mask = unsigned(_mm_movemask_epi8(both));
            if (last - at < 15)
                mask &= (2u << (last - at)) - 1;
            for (; mask; mask &= mask - 1) {
                const int i = __builtin_ctz(mask);
                if (std::memcmp(p + i + 2, needle.data() + 2, m - 2) == 0)
                    return true;
            }
            if (last - at < 16)
                return false;
        }
        for (; at <= last; ++at) // only when the row ends the readable text
            if (text[at] == needle[0] && std::memcmp(text + at + 1, needle.data() + 1, m - 1) == 0)
                return true;
        return false;
    }
#endif
    const char* p = text;
    const char* const end = text + last;
    while (p <= end) {
        p = static_cast<const char*>(std::memchr(p, needle[0], size_t(end - p) + 1));
        if (!p)
            return false;
        if (std::memcmp(p + 1, needle.data() + 1, m - 1) == 0)
            return true;
        ++p;
    }
    return false;
}

} // namespace

DbSearchIndex::DbSearchIndex() = default;
DbSearchIndex::~DbSearchIndex() = default; // the pool waits for its threads

bool DbSearchIndex::indexes(const QString& table) { return slot(table) < std::size(kNames); }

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
    std::sort(refs.begin(), refs.end(), [](const Ref& a, const Ref& b) {
        return a.length != b.length ? a.length < b.length : a.rowid < b.rowid;
    });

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

bool DbSearchIndex::Names::rowHas(size_t row, const std::string& needle) const
{
    const size_t begin = starts[row];
    return holds(text.data() + begin, starts[row + 1] - 1 - begin, needle, text.data() + text.size());
}

void DbSearchIndex::inSlices(size_t slices, const std::function<void(size_t)>& scanOne) const
{
    // Helpers may start after the work is done; they then only find no slice left, so what they
    // share outlives this call, and `scanOne` is reached only for a slice that is still to do.
    struct Run {
        std::atomic<size_t> next{0};
        std::mutex mutex;
        std::condition_variable allDone;
        size_t done = 0;
        std::function<void(size_t)> scanOne;
    };
    auto run = std::make_shared<Run>();
    run->scanOne = scanOne;
    auto work = [run, slices] {
        for (size_t i; (i = run->next.fetch_add(1)) < slices;) {
            run->scanOne(i);
            std::lock_guard lock(run->mutex);
            if (++run->done == slices)
                run->allDone.notify_all();
        }
    };
    if (!pool_) {
        pool_ = std::make_unique<QThreadPool>();
        // The pool's idle expiry stays: helpers live while someone types and end after a pause.
        pool_->setMaxThreadCount(std::clamp(QThread::idealThreadCount() - 1, 1, kHelpers));
    }
    for (int h = 0; h < pool_->maxThreadCount(); ++h)
        pool_->start(work);
    work();
    std::unique_lock lock(run->mutex);
    run->allDone.wait(lock, [&] { return run->done == slices; });
}

std::optional<std::vector<qint64>> DbSearchIndex::search(const QString& name, const db_sql::TokenTerms& terms,
                                                         int limit, const QStringList& hiddenCategories) const
{
    auto each = searchEach(name, {terms}, limit, hiddenCategories);
    if (!each)
        return std::nullopt;
    return std::move(each->front());
}

std::optional<std::vector<std::vector<qint64>>> DbSearchIndex::searchEach(const QString& name,
                                                                          const std::vector<db_sql::TokenTerms>& forms,
                                                                          int limit,
                                                                          const QStringList& hiddenCategories) const
{
    return searchEach(QStringList{name}, forms, limit, hiddenCategories).front();
}

std::vector<std::optional<std::vector<std::vector<qint64>>>>
DbSearchIndex::searchEach(const QStringList& names, const std::vector<db_sql::TokenTerms>& forms, int limit,
                          const QStringList& hiddenCategories) const
{
    std::vector<const Table*> tables;
    for (const QString& name : names) {
        const Table* t = table(name);
        tables.push_back(t && t->ready && t->writers == 0 ? t : nullptr);
    }
    std::vector<std::optional<std::vector<std::vector<qint64>>>> out(tables.size());
    if (forms.empty()) {
        for (size_t j = 0; j < tables.size(); ++j)
            if (tables[j])
                out[j].emplace();
        return out;
    }

    // A row is in a form's answer when it holds all its tokens or its compact text (the clause's
    // OR); without either, when it holds the normalised text.
    struct Form {
        std::vector<std::string> tokens; // longest first
        PairBits tokenPairs;             // of every token: a row lacking one lacks a token
        std::string compact;
        PairBits compactPairs;
        std::string fallback;
        PairBits fallbackPairs;
        bool useTokens = false, useCompact = false;
    };
    std::vector<Form> wanted;
    for (const db_sql::TokenTerms& terms : forms) {
        Form f;
        for (const QString& tok : terms.tokens)
            f.tokens.push_back(utf8(tok));
        std::sort(f.tokens.begin(), f.tokens.end(), [](const auto& a, const auto& b) { return a.size() > b.size(); });
        for (const std::string& tok : f.tokens) {
            const PairBits bits = pairBits(tok.data(), tok.size());
            f.tokenPairs.low |= bits.low;
            f.tokenPairs.high |= bits.high;
        }
        f.compact = utf8(terms.compact);
        f.compactPairs = pairBits(f.compact.data(), f.compact.size());
        f.fallback = utf8(terms.normalised);
        f.fallbackPairs = pairBits(f.fallback.data(), f.fallback.size());
        f.useCompact = !f.compact.empty();
        // One token of letters and digits alone that is the compact text too: every row it is in
        // has it in its compact name as well, so the compact test alone gives the same answer.
        const bool tokenInCompact = f.tokens.size() == 1 && f.tokens[0] == f.compact;
        f.useTokens = !f.tokens.empty() && !tokenInCompact;
        wanted.push_back(std::move(f));
    }
    auto matches = [](const Table* t, size_t row, const Form& f) {
        if (f.useTokens && t->spaced.pairs[row].holds(f.tokenPairs) &&
            std::all_of(f.tokens.begin(), f.tokens.end(),
                        [&](const std::string& tok) { return t->spaced.rowHas(row, tok); }))
            return true;
        if (f.useCompact)
            return t->compact.pairs[row].holds(f.compactPairs) && t->compact.rowHas(row, f.compact);
        if (!f.useTokens)
            return t->spaced.pairs[row].holds(f.fallbackPairs) && t->spaced.rowHas(row, f.fallback);
        return false;
    };

    const size_t want = size_t(std::max(limit, 0));
    const size_t formCount = wanted.size();
    // The tables' slices, interleaved: the short names at the start of every table come first,
    // so a form found in one table soon spares the others the forms after it.
    struct Slice {
        size_t table, from, to, first; // `first`: this table's first slice
    };
    std::vector<Slice> slices;
    std::vector<std::vector<size_t>> order(tables.size()); // per table, the positions of its slices
    {
        std::vector<size_t> counts(tables.size(), 0);
        size_t most = 0;
        for (size_t j = 0; j < tables.size(); ++j)
            if (tables[j]) {
                const size_t n = tables[j]->rowids.size();
                counts[j] = std::max<size_t>(1, (n + sliceRows_ - 1) / std::max<size_t>(sliceRows_, 1));
                most = std::max(most, counts[j]);
            }
        for (size_t i = 0; i < most; ++i)
            for (size_t j = 0; j < tables.size(); ++j)
                if (i < counts[j]) {
                    const size_t n = tables[j]->rowids.size();
                    order[j].push_back(slices.size());
                    slices.push_back({j, i * n / counts[j], (i + 1) * n / counts[j], order[j].front()});
                }
    }

    // Per slice and form, its answer's rows; a form after one that found a row is not needed.
    std::vector<std::vector<std::vector<uint32_t>>> found(slices.size(), std::vector<std::vector<uint32_t>>(formCount));
    std::vector<std::atomic<bool>> sliceDone(slices.size());
    std::atomic<size_t> firstFound{formCount};
    auto note = [&](size_t form) {
        for (size_t seen = firstFound.load(); form < seen && !firstFound.compare_exchange_weak(seen, form);)
            ;
    };
    // Whether the finished slices of the table before slice p already hold every needed form's answer.
    auto coveredBefore = [&](size_t p) {
        const std::vector<size_t>& same = order[slices[p].table];
        const size_t upTo = std::min(firstFound.load() + 1, formCount);
        for (size_t f = 0; f < upTo; ++f) {
            size_t rows = 0;
            for (size_t q : same) {
                if (q == p || rows >= want)
                    break;
                if (sliceDone[q].load(std::memory_order_acquire))
                    rows += found[q][f].size();
            }
            if (rows < want)
                return false;
        }
        return true;
    };
    // What a row needs to pass any form's byte-pair test: the bits common to the forms that test
    // the spaced names (a fallback without pairs needs none), and the same for the compact ones.
    PairBits spacedNeed{~uint64_t(0), ~uint64_t(0)}, compactNeed{~uint64_t(0), ~uint64_t(0)};
    bool testSpaced = false, testCompact = false;
    for (const Form& f : wanted) {
        if (f.useTokens || !f.useCompact) {
            const PairBits& bits = f.useTokens ? f.tokenPairs : f.fallbackPairs;
            spacedNeed.low &= bits.low;
            spacedNeed.high &= bits.high;
            testSpaced = true;
        }
        if (f.useCompact) {
            compactNeed.low &= f.compactPairs.low;
            compactNeed.high &= f.compactPairs.high;
            testCompact = true;
        }
    }
    auto scan = [&](size_t p) {
        const Slice& slice = slices[p];
        const Table* t = tables[slice.table];
        const PairBits* spacedPairs = t->spaced.pairs.data();
        const PairBits* compactPairs = t->compact.pairs.data();
        std::vector<std::vector<uint32_t>>& rows = found[p];
        size_t nextCheck = slice.from;
        for (size_t row = slice.from; row < slice.to; ++row) {
            // Most rows fail every form's pair test: pass over them without the forms' loop.
            while (row < slice.to && !(testSpaced && spacedPairs[row].holds(spacedNeed)) &&
                   !(testCompact && compactPairs[row].holds(compactNeed)))
                ++row;
            if (row == slice.to)
                break;
            if (p != slice.first && row >= nextCheck) {
                if (coveredBefore(p))
                    break;
                nextCheck = row + 4096;
            }
            const size_t upTo = std::min(firstFound.load(std::memory_order_relaxed) + 1, formCount);
            bool open = false;
            int visible = -1; // whether the row's category is shown, once asked
            for (size_t f = 0; f < upTo; ++f) {
                if (rows[f].size() >= want)
                    continue;
                open = true;
                if (!matches(t, row, wanted[f]))
                    continue;
                if (visible < 0)
                    visible = hiddenCategories.isEmpty() || !hiddenCategories.contains(t->categories[row]);
                if (!visible)
                    continue;
                rows[f].push_back(uint32_t(row));
                note(f);
            }
            if (!open)
                break;
        }
        sliceDone[p].store(true, std::memory_order_release);
    };
    if (slices.size() == 1 || want == 0) {
        for (size_t p = 0; p < slices.size(); ++p)
            scan(p);
    } else if (!slices.empty()) {
        inSlices(slices.size(), scan);
    }

    const size_t answered = std::min(firstFound.load() + 1, formCount);
    for (size_t j = 0; j < tables.size(); ++j) {
        if (!tables[j])
            continue;
        std::vector<std::vector<qint64>>& each = out[j].emplace(answered);
        for (size_t f = 0; f < answered; ++f)
            for (size_t p : order[j])
                for (uint32_t row : found[p][f]) {
                    if (each[f].size() == want)
                        break;
                    each[f].push_back(tables[j]->rowids[row]);
                }
    }
    return out;
}
