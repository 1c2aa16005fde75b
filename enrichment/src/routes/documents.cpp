// "/v1/runtime" and "/v1/version": the documents of the config folder, byte for byte, checked at
// start (service/documents.h); 404 when none is configured.
#include "routes/route.h"

namespace enrich {

namespace {

Reading runtime(const QueryItems&, const RouteContext& context)
{
    const std::optional<std::string>& doc = context.runtimeDocument();
    return Reading{doc ? HttpResponse{200, *doc} : errorAnswer(404, "no runtime document"), {}, {}};
}

Reading version(const QueryItems&, const RouteContext& context)
{
    const std::optional<std::string>& doc = context.versionDocument();
    return Reading{doc ? HttpResponse{200, *doc} : errorAnswer(404, "no version document"), {}, {}};
}

} // namespace

extern const Route kRuntimeRoute{.path = "/v1/runtime", .read = runtime};
extern const Route kVersionRoute{.path = "/v1/version", .read = version};

} // namespace enrich
