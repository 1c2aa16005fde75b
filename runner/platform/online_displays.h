// Which displays are connected, read from the kernel's DRM connectors, and which of them are built in.
#pragma once

#include <QString>
#include <QStringList>

class Screens;

namespace online_displays {

enum class Kind { BuiltIn, External, Unknown };

// The kind of a connector from its name as DRM or the windowing system spell it: "eDP-1",
// "LVDS1", "HDMI-A-1", "DisplayPort-0", "DP-1-2". Names that say nothing of the link (a virtual
// machine's "Virtual-1", Xvfb's "screen") are Unknown.
Kind kind(const QString& connector);

} // namespace online_displays

class OnlineDisplays {
public:
    virtual ~OnlineDisplays() = default;
    virtual QStringList connected() const = 0; // connector names of the displays that are on line
};

// /sys/class/drm/card*-<connector>/status; when the kernel lists no connectors at all (no KMS
// driver, a remote or virtual X server) the screens' own names stand in for them.
class SysfsDisplays : public OnlineDisplays {
public:
    explicit SysfsDisplays(const Screens* fallback, QString root = QStringLiteral("/sys/class/drm"));
    QStringList connected() const override;

private:
    const Screens* fallback_;
    QString root_;
};
