// The screens the window can be shown on, behind an interface so the window channel can be tested.
#pragma once

#include <QList>
#include <QRect>
#include <QString>

class QWindow;

struct ScreenInfo {
    QString name;  // the windowing system's output name, e.g. "eDP-1" or "HDMI-A-1"
    QString model; // the monitor's own name when it reports one
    QRect geometry;          // logical pixels
    QRect availableGeometry; // without panels and docks
    qreal devicePixelRatio = 1.0;

    QString label() const { return model.isEmpty() ? name : model; }
};

class Screens {
public:
    virtual ~Screens() = default;
    virtual QList<ScreenInfo> list() const = 0;
    virtual int primary() const = 0;                          // index in list(), -1 when none
    virtual int windowScreen(const QWindow* window) const = 0; // index in list(), -1 when none
    // Asks for the window on the screen's available area; false when the windowing system does not
    // let programs place their windows.
    virtual bool place(QWindow* window, int index) = 0;
};

// QScreen and QWindow of the running QGuiApplication.
class QtScreens : public Screens {
public:
    QList<ScreenInfo> list() const override;
    int primary() const override;
    int windowScreen(const QWindow* window) const override;
    bool place(QWindow* window, int index) override;
};
