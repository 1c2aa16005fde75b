// "/metrics": the service's counters, Prometheus text format.
#include "routes/route.h"

namespace enrich {

namespace {

Reading read(const QueryItems&, const RouteContext& context)
{
    return Reading{HttpResponse{200, context.metrics(), "text/plain; version=0.0.4; charset=utf-8"}, {}, {}};
}

} // namespace

extern const Route kMetricsRoute{.path = "/metrics", .read = read};

} // namespace enrich
