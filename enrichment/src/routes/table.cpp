// The service's routes, in the order "/metrics" lists them. A new route is a file beside this one
// that defines its Route, and one line here that declares and lists it.
#include "routes/route.h"

namespace enrich {

std::span<const Route* const> routeTable()
{
    // Each entry declares the route of its file where it lists it; one line each, kept so.
    // clang-format off
    static const Route* const table[] = {
        [] { extern const Route kEnrichRoute; return &kEnrichRoute; }(), // enrich.cpp
        [] { extern const Route kPersonRoute; return &kPersonRoute; }(), // person.cpp
        [] { extern const Route kWarningsRoute; return &kWarningsRoute; }(), // warnings.cpp
        [] { extern const Route kRuntimeRoute; return &kRuntimeRoute; }(), // documents.cpp
        [] { extern const Route kVersionRoute; return &kVersionRoute; }(), // documents.cpp
        [] { extern const Route kHealthRoute; return &kHealthRoute; }(), // health.cpp
        [] { extern const Route kMetricsRoute; return &kMetricsRoute; }(), // metrics.cpp
    };
    // clang-format on
    return table;
}

} // namespace enrich
