#include "update_service.h"

#include "base/preferences.h"

#include <QDesktopServices>
#include <QUrl>

namespace {
const QString kSkipKey = QStringLiteral("update_skip_build");
}

QCoro::Task<std::optional<UpdateInfo>> UpdateService::check() { co_return std::nullopt; }

QCoro::Task<bool> UpdateService::isSkipped(int build)
{
    const qint64 skipped = Preferences::getInt(kSkipKey).value_or(-1);
    co_return skipped >= build;
}

QCoro::Task<> UpdateService::skip(int build)
{
    Preferences::setInt(kSkipKey, build);
    co_return;
}

QCoro::Task<bool> UpdateService::launch(UpdateInfo info)
{
    const QUrl url(info.url, QUrl::StrictMode);
    const bool web = url.isValid() && (url.scheme() == QLatin1String("https") || url.scheme() == QLatin1String("http"));
    if (!web)
        co_return false;
    co_return QDesktopServices::openUrl(url);
}
