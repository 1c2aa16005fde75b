// The connection diagnostics' account row: the provider's answer to the account request read as
// a JSON object, then the account rules' state and text, shortened as the row shows failures.
#include "fuzz_input.h"

#include "services/diagnostics/diagnostics_service.h"

using namespace fuzz_input;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QString failure;
    const auto doc = DiagnosticsService::accountJson(raw(data, size), failure);
    if (!doc) {
        check(failure == QLatin1String("the answer is not valid UTF-8") ||
                  failure == QLatin1String("the answer is nested too deeply") ||
                  failure == QLatin1String("the answer is not a JSON object"),
              "a refused answer says why", failure);
        check(DiagnosticsService::shortFailure(failure) == failure, "the reasons are short");
        return 0;
    }
    check(doc->is_object(), "an account answer is an object");
    DiagCheck row;
    row.ms = 7;
    DiagnosticsService::accountRules(row, *doc);
    check(row.state == CheckState::pass || row.state == CheckState::warn || row.state == CheckState::fail,
          "the rules end the row", row.detail);
    check(!row.detail.isEmpty(), "an ended row says why");
    check(row.state != CheckState::pass || row.detail.endsWith(QLatin1String(" (7ms)")), "a passed row gives its time",
          row.detail);
    // The expiry is a calendar day or "?".
    const auto info = doc->find("user_info");
    const auto& user = info != doc->end() && info->is_object() ? *info : *doc;
    if (const auto exp = user.find("exp_date"); exp != user.end()) {
        const QString day = DiagnosticsService::expDate(*exp);
        check(day == QLatin1String("?") ||
                  (day.size() == 10 && day.at(4) == QLatin1Char('-') && day.at(7) == QLatin1Char('-')),
              "an expiry is a day", day);
    }
    const QString shortened = DiagnosticsService::shortFailure(row.detail);
    check(shortened.size() <= DiagnosticsService::kShortLength + 1, "a short text is short", shortened);
    return 0;
}
