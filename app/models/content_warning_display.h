// How community content warnings are shown: display category, emoji, age colours and vote shares.
#pragma once

#include "content_rating.h"

#include <QColor>
#include <QList>
#include <QString>

#include <utility>

namespace content_warning_display {

QString displayCategory(const ContentWarning& warning);
QString emoji(const QString& displayCategory);
QColor ageColor(const QString& badgeText);

// The flagged warnings grouped by display category, in the order each category first occurs.
using Group = std::pair<QString, QList<ContentWarning>>;
QList<Group> groups(const QList<ContentWarning>& flagged);

// yes / (yes + no) as a whole percentage, halves away from zero; 0 without votes.
int agreePercent(const ContentWarning& warning);
double agreeShare(const ContentWarning& warning); // 0..1, 0 without votes
QString agreeText(const ContentWarning& warning); // "70% agree  (10 votes)"

} // namespace content_warning_display
