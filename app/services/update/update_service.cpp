#include "update_service.h"

#include "base/preferences.h"
#include "platform/url_opener.h"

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

QCoro::Task<bool> UpdateService::launch(UpdateInfo info) { co_return UrlOpener::openExternal(info.url); }
