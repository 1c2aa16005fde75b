// New versions of Quendal: whether one is offered, the build the user skipped, and opening the offer.
#pragma once

#include <QCoroTask>
#include <QString>

#include <optional>

struct UpdateInfo {
    QString version; // offered version text
    int build = 0; // offered build number
    QString mode = QStringLiteral("sideload"); // "store" or "sideload"
    QString url;
    QString notes;
    QString currentVersion; // the installed version text
    bool isStore() const { return mode == QLatin1String("store"); }
};

// The version check against the enrichment service is not here yet: until it is, check() offers
// nothing, which is also what it gives on any failure.
class UpdateService {
public:
    static QCoro::Task<std::optional<UpdateInfo>> check();
    static QCoro::Task<bool> isSkipped(int build); // "update_skip_build" (absent: -1) >= build
    static QCoro::Task<> skip(int build);
    static QCoro::Task<bool> launch(UpdateInfo info); // false when the URL does not parse
};
