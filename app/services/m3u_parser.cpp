/*
 * Answers none for every link, without looking at the text.
 */
#include "m3u_parser.h"

std::optional<XtreamConfig> M3uParser::parseXtreamUrl(const QString&) { return std::nullopt; }
