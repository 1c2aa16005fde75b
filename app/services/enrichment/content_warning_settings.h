// What the viewer chose about community content warnings: shown or not, and what to highlight.
#pragma once

#include "content_warning_service.h"

#include <QCoroTask>
#include <QStringList>

enum class ContentFilterMode { off, family, kidSafe, custom };

struct ContentWarningSettings {
    bool show = true;
    ContentFilterMode mode = ContentFilterMode::off;
    QStringList customCategories;

    // "content_warning_show", "content_warning_mode" (clamped to the modes), "content_warning_custom".
    static QCoro::Task<ContentWarningSettings> load();
    // Writes the three back in that order; false when a write failed.
    QCoro::Task<bool> save() const;
    bool shouldHighlight(const ContentWarning& warning) const;
    QStringList modeCategories() const;
};
