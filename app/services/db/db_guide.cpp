// DbService: the short guide kept for the programme guide.
#include "db_service.h"

#include "db_worker.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <QCoroFuture>

#include <nlohmann/json.hpp>

#include <string>

using Json = nlohmann::ordered_json;

// Empty both for a channel with no row and for a row that no longer reads. A kept listing of `[]`
// is different: it gives a guide without programmes that still carries its fetch time.
QCoro::Task<std::optional<DbService::KeptGuide>> DbService::getKeptGuide(qint64 streamId)
{
    auto done = DbWorker::run<std::optional<KeptGuide>>([streamId](DbContext& c) -> std::optional<KeptGuide> {
        SQLite::Statement q(c.db, "SELECT fetched, listings FROM short_epg WHERE stream_id = ?");
        q.bind(1, static_cast<int64_t>(streamId));
        if (!q.executeStep())
            return std::nullopt;
        KeptGuide kept;
        kept.fetchedMs = q.getColumn(0).getInt64();
        const std::string text = q.getColumn(1).getString();
        // With exceptions turned off, broken JSON gives a discarded value, which is no array and
        // so ends at the check below.
        const Json listings = Json::parse(text, nullptr, false);
        if (!listings.is_array())
            return std::nullopt; // not ours: asked for again
        for (const Json& item : listings) {
            auto read = EpgProgram::fromShortEpg(item);
            // One programme that cannot be read gives up the whole listing, so a guide with a gap
            // is not passed off as complete.
            if (!read)
                return std::nullopt;
            kept.programmes.push_back(std::move(read).value());
        }
        return kept;
    });
    co_return co_await done;
}

QCoro::Task<> DbService::keepGuide(qint64 streamId, KeptGuide guide, quint64 generation)
{
    Json listings = Json::array();
    for (const EpgProgram& p : guide.programmes)
        listings.push_back(p.toJson());
    // Titles and descriptions travel as Base64, so the text is always valid JSON.
    std::string text = listings.dump(-1, ' ', false, Json::error_handler_t::replace);
    // The job owns its text and numbers, so it needs nothing from this coroutine's frame.
    auto done = DbWorker::run<void>([streamId, fetched = guide.fetchedMs, text = std::move(text),
                                     generation](DbContext& c) {
        // Compared when the job runs, not when it is queued, so a change in between still counts.
        if (c.generation != generation)
            return; // another playlist's catalogue since: these ids are not its channels
        // stream_id is the primary key, so a newer guide replaces the channel's row.
        SQLite::Statement q(c.db, "INSERT OR REPLACE INTO short_epg (stream_id, fetched, listings) VALUES (?, ?, ?)");
        q.bind(1, static_cast<int64_t>(streamId));
        q.bind(2, static_cast<int64_t>(fetched));
        q.bind(3, text);
        q.exec();
    });
    co_await done;
}

// The generation stays as it is: a keepGuide job that runs later with the current one still writes
// its row.
QCoro::Task<> DbService::clearEpg()
{
    auto done = DbWorker::run<void>([](DbContext& c) {
        c.db.exec("DELETE FROM short_epg");
        c.db.exec("DELETE FROM epg");
    });
    co_await done;
}
