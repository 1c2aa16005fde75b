// The native side of the window channel: full screen, the external display and the built-in output.
#pragma once

#include "method_channel.h"
#include "platform/audio_output.h"
#include "platform/online_displays.h"
#include "platform/screens.h"

#include <QPointer>
#include <QWindow>

#include <memory>

class WindowChannel {
public:
    static inline const QString kName = QStringLiteral("com.quendal.app/window");

    struct Platform {
        std::shared_ptr<Screens> screens;
        std::shared_ptr<OnlineDisplays> displays;
        std::shared_ptr<AudioOutput> audio;
    };
    static Platform linuxPlatform();

    // The handler keeps only a guarded pointer: it never keeps the window alive, and once the
    // window is gone every call answers false.
    static void install(quendal::embedding::MethodChannel* channel, QWindow* window, Platform platform);

    WindowChannel(QWindow* window, Platform platform);
    void handle(const QString& method, const QVariant& args, const quendal::embedding::MethodReply& reply);

private:
    bool externalDisplayOnline() const;
    QVariant externalDisplayInfo(QWindow* window) const;
    QString fullscreenOnExternal(QWindow* window, bool fullscreen);
    int externalTarget(QWindow* window, const QList<ScreenInfo>& screens) const;

    QPointer<QWindow> window_;
    Platform platform_;
};
