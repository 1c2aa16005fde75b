// The one way a screen opens a title's detail page (home rows, favourites, continue watching,
// search hits, the page's own actor sheet).
#pragma once

#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <QVariantMap>

class XtreamService;

struct DetailRequest {
    QString title;
    QString streamUrl; // "" for a series opened as a whole
    QString cover;
    qint64 resumePositionMs = 0;
    qint64 seriesId = 0;
    QString rawName; // the provider's name; "" when the opener has none
    QPointer<XtreamService> service;
};

namespace detail_launch {

// Pushes the page on the root navigator and completes when it has been popped.
QCoro::Task<void> open(DetailRequest request);

} // namespace detail_launch
