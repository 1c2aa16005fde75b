// What a benchmark sets up before it measures: its own home folder, and title-cleaning rules
// served to RuntimeConfig from a loopback server.
#pragma once

#include "base/app_paths.h"
#include "base/preferences.h"
#include "services/provider/runtime_config.h"

#include <QHttpServer>
#include <QTemporaryDir>

class BenchHome {
public:
    BenchHome()
    {
        AppPaths::setRoot(dir_.path());
        Preferences::setFilePath(dir_.filePath(QStringLiteral("preferences.json")));
    }

    // Serves `document` as "/v1/runtime" and points RuntimeConfig at it; the rules load with load().
    void serveRules(const QByteArray& document)
    {
        server_.route(QStringLiteral("/v1/runtime"),
                      [document] { return QHttpServerResponse(QByteArrayLiteral("application/json"), document); });
        const quint16 port = server_.listen(QHostAddress::LocalHost, 0);
        Preferences::setString(QString::fromLatin1(RuntimeConfig::kBaseUrlKey),
                               QStringLiteral("http://127.0.0.1:%1").arg(port));
    }

private:
    QTemporaryDir dir_;
    QHttpServer server_;
};
