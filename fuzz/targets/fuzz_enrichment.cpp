// The enrichment service's answers: title metadata, a person's filmography and the content
// warnings of a title, each read from the same body, then shown as the detail screens do.
#include "fuzz_input.h"

#include "readers/json_depth.h"
#include "services/enrichment/content_warning_service.h"
#include "services/enrichment/imdb_service.h"

using namespace fuzz_input;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray body = raw(data, size);
    // Measured on the raw body before any reader runs, so that every reader below is held to the
    // same verdict. The checks go one way: a reader that accepts a body too deep fails, while one
    // that refuses a shallow body is fine.
    const bool tooDeep = json_depth::exceeds(std::string_view(body.constData(), size_t(body.size())));

    // The three readers are tried independently, with no else between them, so one body may be
    // accepted by more than one.
    if (const auto info = ImdbService::readTitle(body)) {
        check(!tooDeep, "a title answer nested past the limit is refused");
        check(!info->imdbId.isEmpty(), "a title always has an id");
        // Checked before the display texts below are built from the accepted values; those calls
        // only have to return.
        check(info->tmdbId >= 0 && info->voteCount >= 0 && info->runtimeMinutes >= 0, "counts are not negative");
        (void)info->ratingStr();
        (void)info->votesStr();
        (void)info->yearStr();
        (void)info->runtimeStr();
        (void)info->certColor();
        (void)info->castSummary();
    }
    if (const auto titles = ImdbService::readFilmography(body)) {
        check(!tooDeep, "a filmography nested past the limit is refused");
        for (const QString& t : *titles)
            check(!t.isEmpty(), "a filmography holds no empty title");
    }
    // The title passed in is fixed, so the outcome depends on the body alone.
    if (const auto rating = ContentWarningService::readAnswer(body, QStringLiteral("Asked"))) {
        check(!tooDeep, "warnings nested past the limit are refused");
        check(rating->answeredTopics >= 0, "answered topics are not negative");
        for (const ContentWarning& w : rating->warnings)
            check(w.yesVotes >= 0 && w.noVotes >= 0, "votes are not negative");
        (void)rating->ageRating();
        (void)rating->hasData();
    }
    return 0;
}
