// The default audio output through the PulseAudio protocol (PipeWire speaks it too), off the UI thread.
#pragma once

#include "audio_output.h"

class PulseAudioOutput : public AudioOutput {
public:
    // Every call gives up after `timeoutMs`, counted from the call, and then answers false.
    explicit PulseAudioOutput(int timeoutMs = 2000) : timeoutMs_(timeoutMs) {}
    void makeDefault(Choose choose, std::function<void(bool)> done) override;

    // The whole exchange on the calling thread; makeDefault runs it on a pool thread.
    static bool makeDefaultBlocking(const Choose& choose, int timeoutMs);

private:
    int timeoutMs_;
};
