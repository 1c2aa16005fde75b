#include "theme.h"

// Built once on first use and never freed: they live as long as the process.
const QList<AppShadow>& AppTheme::glowShadow()
{
    static const auto* list = new QList<AppShadow>{{QColor(0x00, 0xE5, 0xFF, 51), {0, 0}, 24, -2}};
    return *list;
}

const QList<AppShadow>& AppTheme::subtleShadow()
{
    static const auto* list = new QList<AppShadow>{{QColor::fromRgbF(0, 0, 0, 0.2f), {0, 4}, 8, 0}};
    return *list;
}

const QList<AppShadow>& AppTheme::cardShadow()
{
    static const auto* list = new QList<AppShadow>{{QColor::fromRgbF(0, 0, 0, 0.4f), {0, 8}, 16, 0}};
    return *list;
}

AppGlassDecoration AppTheme::glassDecoration(qreal radius)
{
    return {glassFill(), glassBorder(), 0.5, radius, subtleShadow()};
}
