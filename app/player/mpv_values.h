// libmpv's values as the player reads them: nodes become QVariants (maps, lists, text, numbers).
#pragma once

#include <QVariant>

struct mpv_node;
struct mpv_event_property;

namespace mpv_values {

QVariant fromNode(const mpv_node& node);
// An observed property's new value; invalid when it has none (the property is unavailable).
QVariant fromProperty(const mpv_event_property& property);
// A flag as libmpv reports it: a node flag, or the text "yes".
bool isYes(const QVariant& value);

} // namespace mpv_values
