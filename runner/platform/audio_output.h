// The system's audio outputs and the choice of the built-in one, behind an interface for tests.
#pragma once

#include <QList>
#include <QString>

#include <functional>

struct SinkInfo {
    QString name;        // the sound server's id for the sink
    QString description; // what people see, e.g. "Built-in Audio Analog Stereo"
    QString formFactor;  // "device.form_factor"
    QString bus;         // "device.bus"
    QString profile;     // "device.profile.name", e.g. "analog-stereo" or "hdmi-stereo"
    QString port;        // the active port's name, e.g. "analog-output-speaker"
    QString portDescription;
    bool portIsHdmi = false; // the server typed the active port as HDMI
    bool hasOutput = true;   // has channels and its active port is not unplugged
};

namespace sink_choice {

// The sink that plays through the machine's own speakers or jack: a sink typed "internal" first,
// else a PCI one; never USB or Bluetooth, and never one that sends its sound to a monitor over
// HDMI or DisplayPort, whatever it is called. -1 when there is none.
int builtin(const QList<SinkInfo>& sinks);

} // namespace sink_choice

class AudioOutput {
public:
    using Choose = std::function<int(const QList<SinkInfo>&)>;
    virtual ~AudioOutput() = default;
    // Lists the sinks, makes the one `choose` picks the default output and calls `done` on the
    // calling thread with whether that worked. Never blocks the caller.
    virtual void makeDefault(Choose choose, std::function<void(bool)> done) = 0;
};
