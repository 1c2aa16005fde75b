// Title metadata and filmographies from TMDB's API v3: search by title, year and type, look-up by
// TMDB id or by IMDb id (find), with credits, certification, images and external ids appended.
#pragma once

#include "source.h"
#include "upstream/token_bucket.h"

#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace enrich::upstream {

namespace tmdb {
struct Candidate;
struct Context;
} // namespace tmdb

struct TmdbSettings {
    std::string baseUrl = "https://api.themoviedb.org/3";
    // Used as it is when set (e.g. a demo serving its own pictures); else /configuration's
    // images.secure_base_url, asked once.
    std::string imageBaseUrl;
    std::string token;  // read-access token, sent as "Authorization: Bearer ..."; preferred
    std::string apiKey; // v3 key, sent as the "api_key" query parameter only when there is no token
    double requestsPerSecond = 40; // TMDB asks clients to stay around 40 a second
    double burst = 20;
    size_t maxBodyBytes = 4u << 20;
};

// A Failed part carries its reason in fields["error"], with the credential masked.
class TmdbSource final : public TitleSource {
public:
    explicit TmdbSource(TmdbSettings settings);

    const char* name() const override { return "tmdb"; }
    Part lookup(const TitleQuery& query, Deadline deadline) override;
    Part person(const PersonQuery& query, Deadline deadline) override;

private:
    struct Reply {
        Outcome outcome = Outcome::Failed;
        std::string body;
        std::string error;
    };

    Reply get(const std::string& path, const std::vector<std::pair<std::string, std::string>>& query,
              Deadline deadline);
    Reply imageBase(Deadline deadline, std::string& base);
    // alternatives: its alternative and translated titles too, into the part's names.
    Part details(const std::string& type, long long id, tmdb::Context& context, Deadline deadline,
                 bool alternatives = false);
    Part byTmdbId(const TitleQuery& query, tmdb::Context& context, Deadline deadline);
    Part byAlternativeTitle(const std::vector<tmdb::Candidate>& hits, const std::string& wanted, int year,
                            tmdb::Context& context, Deadline deadline);
    Reply search(const std::string& type, const TitleQuery& query, const std::string& language, bool withYear,
                 std::vector<tmdb::Candidate>& out, Deadline deadline);
    Part failed(const std::string& error) const;

    const TmdbSettings settings_;
    TokenBucket bucket_;
    std::mutex imageMutex_;
    std::string imageBase_; // "" until known
};

} // namespace enrich::upstream
