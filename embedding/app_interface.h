// The one versioned interface through which the shell starts the app library.
#pragma once

#include "method_channel.h"

#include <QtPlugin>

#include <functional>

class QQmlEngine;
class QQuickView;

namespace quendal::embedding {

inline constexpr int kAppInterfaceVersion = 2;

class AppInterface {
public:
    virtual ~AppInterface() = default;
    virtual int interfaceVersion() const = 0;
    // Starts the app's UI in the shell's window; false with a message for people on failure.
    virtual bool start(QQmlEngine* engine, QQuickView* window, ChannelRegistry* channels, QString* error) = 0;
    // The user quits (window closed, SIGTERM): the app finishes its last writes (a playing
    // title's position and history), then calls `done` on the UI thread. The shell does not wait
    // for it for ever.
    virtual void prepareToQuit(std::function<void()> done) = 0;
};

} // namespace quendal::embedding

#define QuendalAppInterface_iid "com.quendal.app.AppInterface/2"
Q_DECLARE_INTERFACE(quendal::embedding::AppInterface, QuendalAppInterface_iid)
