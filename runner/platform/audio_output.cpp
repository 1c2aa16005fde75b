/*
 * Picks the built-in sink in two passes over the list, by form factor and then by bus; both passes
 * skip unusable sinks and take the first match in list order.
 */
#include "audio_output.h"

namespace {

bool mentionsMonitorLink(const QString& text)
{
    return text.contains(QLatin1String("hdmi"), Qt::CaseInsensitive) ||
           text.contains(QLatin1String("displayport"), Qt::CaseInsensitive);
}

bool usable(const SinkInfo& s)
{
    if (!s.hasOutput || s.bus == QLatin1String("usb") || s.bus == QLatin1String("bluetooth"))
        return false;
    // The port type alone does not decide: a sink with portIsHdmi false and the profile
    // "hdmi-stereo" is still refused, by its text.
    return !(s.portIsHdmi || mentionsMonitorLink(s.port) || mentionsMonitorLink(s.portDescription) ||
             mentionsMonitorLink(s.profile));
}

int firstWhere(const QList<SinkInfo>& sinks, const std::function<bool(const SinkInfo&)>& pred)
{
    for (int i = 0; i < sinks.size(); ++i)
        if (usable(sinks.at(i)) && pred(sinks.at(i)))
            return i;
    return -1;
}

} // namespace

int sink_choice::builtin(const QList<SinkInfo>& sinks)
{
    const int internal = firstWhere(sinks, [](const SinkInfo& s) { return s.formFactor == QLatin1String("internal"); });
    if (internal >= 0)
        return internal;
    return firstWhere(sinks, [](const SinkInfo& s) { return s.bus == QLatin1String("pci"); });
}
