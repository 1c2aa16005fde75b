// The service's routes, in the order "/metrics" lists them. A new route is a file beside this one
// that defines its Route, and its line in the table (declared above it, as C++ needs).
#include "routes/route.h"

namespace enrich {

extern const Route kEnrichRoute, kPersonRoute, kWarningsRoute, kRuntimeRoute, kVersionRoute, kHealthRoute,
    kMetricsRoute;

std::span<const Route* const> routeTable()
{
    static const Route* const table[] = {
        &kEnrichRoute, // enrich.cpp
        &kPersonRoute, // person.cpp
        &kWarningsRoute, // warnings.cpp
        &kRuntimeRoute, // documents.cpp
        &kVersionRoute, // documents.cpp
        &kHealthRoute, // health.cpp
        &kMetricsRoute, // metrics.cpp
    };
    return table;
}

} // namespace enrich
