// The sources that ask other services over the network, made from the config. Each gives none
// when the config does not turn it on, and throws ConfigError when it is turned on wrongly (a
// credential file that others may read, say).
#pragma once

#include "service/config.h"
#include "source.h"

#include <memory>

namespace enrich {

std::shared_ptr<TitleSource> makeTmdbSource(const Config& config);
std::shared_ptr<WarningsSource> makeWarningsApiSource(const Config& config);

} // namespace enrich
