#include "service/upstream_sources.h"

namespace enrich {

// Until the upstream clients are built in, only the offline sources answer.
std::shared_ptr<TitleSource> makeTmdbSource(const Config&) { return nullptr; }

std::shared_ptr<WarningsSource> makeWarningsApiSource(const Config&) { return nullptr; }

} // namespace enrich
