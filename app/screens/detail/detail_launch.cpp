/*
 * Turns a DetailRequest into the property map of the detail page and pushes that page.
 */
#include "detail_launch.h"

#include "services/provider/xtream_service.h"
#include "services/ui/screen_urls.h"
#include "services/ui/ui_host.h"

#include <QUrl>

namespace {

// The keys are the property names the page is given. The service travels as a raw pointer, null if
// it has gone by then.
QVariantMap properties(const DetailRequest& r)
{
    return {{QStringLiteral("title"), r.title},
            {QStringLiteral("streamUrl"), r.streamUrl},
            {QStringLiteral("cover"), r.cover},
            {QStringLiteral("resumePositionMs"), r.resumePositionMs},
            {QStringLiteral("seriesId"), r.seriesId},
            {QStringLiteral("rawName"), r.rawName},
            {QStringLiteral("service"), QVariant::fromValue(r.service.data())}};
}

} // namespace

namespace detail_launch {

// Taken by value, so the coroutine owns the request while suspended.
QCoro::Task<void> open(DetailRequest request)
{
    co_await UiHost::push(QUrl(screen_url::kDetailScreen), properties(request));
}

} // namespace detail_launch
