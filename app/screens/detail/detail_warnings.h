// The detail page's content-warning line and advisory sheet: the topics a rating flags, the
// colours of certifications and topic chips, and what the line and the sheet show.
#pragma once

#include "models/content_rating.h"

#include <QColor>
#include <QStringList>
#include <QVariantMap>

#include <optional>

namespace detail_warnings {

QColor certColor(const QString& certification);
QColor advisoryColor(const QString& chip);
// The topic chips a rating flags, in their fixed order.
QStringList topics(const ContentRating& rating);

// The tag line for the view: {kind: "none"} when warnings are switched off, {kind: "text"} for
// "Content rating unavailable", else {kind: "line", text, color, chips: [{label, color}],
// chevron, activatable}.
QVariantMap tagLine(bool show, const std::optional<ContentRating>& rating, const QString& certification);

// The advisory sheet: {age, color, groups: [{emoji, label, reports}]}, at most eight groups.
QVariantMap advisory(const ContentRating& rating);

} // namespace detail_warnings
