// Driving the real program from outside: a helper program's output and xdotool, shared by the
// journey test and the soak benchmark beside the window dump's reader.
#pragma once

#include "ui_dump_file.h"

#include <QProcess>
#include <QString>
#include <QStringList>

namespace ui_dump_reader {

using Json = nlohmann::json;

// The program's standard output, or nothing when it did not end in time.
inline QString run(const QString& program, const QStringList& args, int timeoutMs = 20000)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(timeoutMs))
        return {};
    return QString::fromLocal8Bit(p.readAllStandardOutput());
}

inline void xdotool(const QStringList& args) { run(QStringLiteral("xdotool"), args); }

} // namespace ui_dump_reader
