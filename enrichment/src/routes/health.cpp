// "/health": 200 while the service runs.
#include "routes/route.h"

namespace enrich {

namespace {

Reading read(const QueryItems&, const RouteContext&)
{
    return Reading{HttpResponse{200, R"({"status":"ok"})"}, {}, {}};
}

} // namespace

extern const Route kHealthRoute{.path = "/health", .read = read};

} // namespace enrich
