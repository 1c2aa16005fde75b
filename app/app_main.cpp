#include "app_main.h"

#include "services/app_log.h"
#include "services/window_service.h"
#include "version.h"

#include <QQmlEngine>
#include <QQuickView>

bool app_main::start(QQmlEngine* engine, QQuickView* window, quendal::embedding::ChannelRegistry* channels,
                     QString* error)
{
    WindowService::attach(channels->channel(WindowService::kChannel));

    engine->addImportPath(QStringLiteral("qrc:/"));
    window->setColor(QColor(0x06, 0x06, 0x13));
    window->setResizeMode(QQuickView::SizeRootObjectToView);
    window->setSource(QUrl(QStringLiteral("qrc:/Quendal/Main.qml")));
    if (window->status() == QQuickView::Error) {
        QStringList msgs;
        for (const auto& e : window->errors())
            msgs << e.toString();
        if (error)
            *error = msgs.join(QLatin1Char('\n'));
        return false;
    }
    AppLog::d(QStringLiteral("app"), QStringLiteral("=== app start: ") + AppVersion::full());
    return true;
}
