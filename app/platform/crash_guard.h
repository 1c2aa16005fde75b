// Sends every error that nothing else caught, and the UI toolkit's own error reports, to the log.
#pragma once

#include "base/log_tags.h"

#include <QString>
#include <QtGlobal>

#include <exception>

namespace crash_guard {

inline const QString kUncaughtTag = log_tag::kUncaught;
inline const QString kToolkitTag = log_tag::kQt;

// std::terminate (an exception that escaped a slot, an event handler, a thread or a noexcept
// function, or a plain terminate) logs the error and its stack as a crash, then ends the process
// as before. Errors escaping detached tasks never get here: async::detached logs them itself.
void installTerminateHandler();

// Every Qt message still reaches the console as Qt would print it; script errors of the QML code
// and Qt's critical and fatal messages are also logged as crashes under kToolkitTag, the QML
// code's other warnings as plain lines under "qml".
void installToolkitHook();

bool isToolkitError(QtMsgType type, const QMessageLogContext& context, const QString& message);
bool isQmlWarning(QtMsgType type, const QMessageLogContext& context, const QString& message);
QString describe(std::exception_ptr error); // "type: what()" for people
QString stackTrace(int skipFrames = 0);     // the calling thread's frames, one a line, demangled

} // namespace crash_guard
