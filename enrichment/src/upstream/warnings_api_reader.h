// The upstream warnings API's answer read into the "/v1/warnings" object the app takes.
#pragma once

#include "source.h"

#include <optional>
#include <string_view>

namespace enrich::upstream::warnings_api {

// {"title", "item_id", "answered", "warnings": [{"category", "topic", "yes", "no"}]} with every
// value of its kind; nothing when the body is not a JSON object or "item_id" is no number.
// Warnings that are not objects are dropped, a missing category reads "Other", votes below 0
// read 0, and "answered" is the number of topics with votes when the API does not say.
std::optional<Json> read(std::string_view body);

// Whether a read answer rates the title at all (the app treats an item id of 0 as unrated).
bool rated(const Json& answer);

} // namespace enrich::upstream::warnings_api
