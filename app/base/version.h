// The version text written at every start and shown in settings and diagnostics.
#pragma once

#include <QString>

class AppVersion {
public:
    static QString version();   // "1.4.0"
    static int buildNumber();   // 11
    static QString platform();  // "linux": this build's entry in the version document
    static QString versionLine(); // "Quendal v1.4.0 (build 11)"
    static QString notes();       // this build's release notes, ending in "."
    static QString full();        // the version line, " — ", then the notes
};
