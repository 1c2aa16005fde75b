// A remote control's D-pad on the big screen: moves the focus and presses keys on the screen on
// top of a navigator, and goes back or home on it.
#pragma once

#include "focus_navigator.h"

#include <QPointer>
#include <QString>

#include <functional>

class Navigator;

class FocusDriver {
public:
    // `log` takes the lines about elements that ignored a press; empty, they are dropped.
    using Log = std::function<void(const QString&)>;
    explicit FocusDriver(Navigator* navigator, Log log = {});

    // Without a usable focus, each places it on the screen's first focusable element instead;
    // activate() then presses that element once the focus has settled.
    void move(FocusNavigator::Direction direction);
    void activate();
    void back();
    void home();

    // Whether the navigator shows a screen in a window: what a snack bar needs to be seen.
    bool hasScreen() const;

private:
    QPointer<Navigator> navigator_;
    Log log_;
};
