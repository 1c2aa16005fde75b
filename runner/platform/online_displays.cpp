/*
 * Lists the connected displays from the status files under root_, and separately sorts a connector
 * name into built-in, external or unknown by its type. The screens' own names are used only when
 * no status file could be opened.
 */
#include "online_displays.h"

#include "screens.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

namespace {

// Connector names without their index ("HDMI-A-1" -> "HDMI-A", "eDP1" -> "eDP", "DP-1-2" -> "DP").
QString connectorType(const QString& name)
{
    static const QRegularExpression index(QStringLiteral("(-?\\d+)+$"));
    return QString(name).remove(index);
}

bool isOneOf(const QString& type, std::initializer_list<const char*> names)
{
    // The whole type has to match, case aside: a substring test would find "DP" in "eDP" and call
    // a laptop's panel external.
    for (const char* n : names)
        if (type.compare(QLatin1String(n), Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

} // namespace

online_displays::Kind online_displays::kind(const QString& connector)
{
    const QString type = connectorType(connector.trimmed());
    if (isOneOf(type, {"eDP", "LVDS", "DSI"}))
        return Kind::BuiltIn;
    if (isOneOf(type, {"DP", "DisplayPort", "HDMI", "HDMI-A", "HDMI-B", "DVI", "DVI-I", "DVI-D", "DVI-A", "DFP", "VGA",
                       "CRT", "TV", "Composite", "SVIDEO", "S-video", "Component", "DIN", "USB"}))
        return Kind::External;
    return Kind::Unknown;
}

SysfsDisplays::SysfsDisplays(const Screens* fallback, QString root) : fallback_(fallback), root_(std::move(root)) {}

QStringList SysfsDisplays::connected() const
{
    static const QRegularExpression cardConnector(QStringLiteral("^card\\d+-(.+)$"));
    QStringList online;
    bool anyConnector = false;
    const auto entries = QDir(root_).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::System, QDir::Name);
    for (const QString& entry : entries) {
        const auto m = cardConnector.match(entry);
        // "card0" has no connector part and is skipped; "card0-HDMI-A-1" gives "HDMI-A-1".
        if (!m.hasMatch())
            continue;
        QFile status(root_ + QLatin1Char('/') + entry + QStringLiteral("/status"));
        if (!status.open(QIODevice::ReadOnly))
            continue;
        // Set whatever the status says, so connectors that are all unplugged give an empty list
        // and not the fallback.
        anyConnector = true;
        // Compared whole after trimming the newline, since "disconnected" also contains
        // "connected".
        if (status.readAll().trimmed() == "connected")
            online.append(m.captured(1));
    }
    if (anyConnector || !fallback_)
        return online;
    for (const ScreenInfo& s : fallback_->list())
        online.append(s.name);
    return online;
}
