// New versions of Quendal: whether one is offered, the build the user skipped, and opening the offer.
#pragma once

#include <QByteArray>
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

class UpdateService {
public:
    // The version document of the enrichment service's built-in address ("/v1/version", 8 s), read
    // for this build's platform. Never fails: no network, a bad document or no newer build give none.
    static QCoro::Task<std::optional<UpdateInfo>> check();
    static QCoro::Task<bool> isSkipped(int build); // "update_skip_build" (absent: -1) >= build
    static QCoro::Task<> skip(int build);
    static QCoro::Task<bool> launch(UpdateInfo info); // false when the URL does not parse

    // The offer a version document makes to the installed version and build, if any.
    static std::optional<UpdateInfo> offer(const QByteArray& document, const QString& installedVersion,
                                           int installedBuild);
    // Whether version a is greater than b, by their first three numeric parts.
    static bool semverGreater(const QString& a, const QString& b);
};
