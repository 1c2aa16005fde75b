// The Qt plugin the shell loads: it only forwards to the app's entry.
#include "app_interface.h"
#include "app_main.h"

#include <QObject>
#include <QtQml/qqmlextensionplugin.h>

// Nothing here names the statically linked QML plugin otherwise; the import pulls it into the link
// so its types get registered.
Q_IMPORT_QML_PLUGIN(QuendalPlugin)

class QuendalAppPlugin : public QObject, public quendal::embedding::AppInterface {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QuendalAppInterface_iid)
    Q_INTERFACES(quendal::embedding::AppInterface)
public:
    // A compiled-in constant, so it tells which interface version the plugin was built against.
    int interfaceVersion() const override { return quendal::embedding::kAppInterfaceVersion; }
    bool start(QQmlEngine* engine, QQuickView* window, quendal::embedding::ChannelRegistry* channels,
               QString* error) override
    {
        return app_main::start(engine, window, channels, error);
    }
    // Ownership of the callback moves on to the app's entry.
    void prepareToQuit(std::function<void()> done) override { app_main::prepareToQuit(std::move(done)); }
};

#include "app_plugin.moc"
