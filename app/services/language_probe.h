// The stream-language probe: which audio and subtitle languages a stream carries.
#pragma once

#include <QCoroTask>

// Until the probe lands, none ever runs, so there is nothing to cancel.
class LanguageProbe {
public:
    // Forgets and disposes of a running probe's engine; never fails.
    static QCoro::Task<void> cancelActive();
};
