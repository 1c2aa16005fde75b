/*
 * Hooks into std::terminate and Qt's message output and turns what arrives there into log entries.
 * onTerminate describes the current exception, adds the stack and hands over to the earlier
 * handler. onMessage passes a message on to the console first, then sorts it: QML warnings become
 * plain lines, toolkit errors go through report as crashes, and the rest ends there. Each install
 * function keeps the handler it replaces, which the hook then calls.
 */
#include "crash_guard.h"

#include "base/app_log.h"
#include "base/log_tags.h"

#include <QRegularExpression>
#include <QStringList>

#include <cstdio>
#include <cstdlib>
#include <cxxabi.h>
#include <execinfo.h>
#include <memory>

namespace {

std::terminate_handler previousTerminate = nullptr;
QtMessageHandler previousHandler = nullptr;
thread_local bool reporting = false; // a report that itself makes Qt complain must not loop

// The demangler allocates with malloc, so free releases its buffer. A name it cannot read, such as
// "main", comes back unchanged.
QString demangle(const char* name)
{
    int status = 0;
    std::unique_ptr<char, decltype(&std::free)> out(abi::__cxa_demangle(name, nullptr, nullptr, &status), &std::free);
    return QString::fromUtf8(status == 0 && out ? out.get() : name);
}

// backtrace_symbols gives "binary(mangled+0x1f) [0xaddr]": show the readable name where there is one.
QString readableFrame(const char* raw)
{
    const QString frame = QString::fromUtf8(raw);
    const qsizetype open = frame.indexOf(QLatin1Char('('));
    const qsizetype plus = frame.indexOf(QLatin1Char('+'), open);
    // A frame without a name, such as "lib(+0x1f)", has the plus right after the bracket and stays
    // as it is; "app(_Z3foov+0x1f)" becomes "app(foo()+0x1f)".
    if (open < 0 || plus <= open + 1)
        return frame;
    const QByteArray mangled = frame.mid(open + 1, plus - open - 1).toUtf8();
    return frame.left(open + 1) + demangle(mangled.constData()) + frame.mid(plus);
}

[[noreturn]] void onTerminate()
{
    static bool entered = false; // terminate from inside the report ends at once
    if (!entered) {
        entered = true;
        const auto error = std::current_exception();
        AppLog::crash(crash_guard::kUncaughtTag,
                      error ? crash_guard::describe(error) : QStringLiteral("terminate called without an error"),
                      crash_guard::stackTrace(1));
    }
    if (previousTerminate)
        previousTerminate();
    // Reached when there was no earlier handler or it returned; this function must not return.
    std::abort();
}

bool isQmlSource(const char* file)
{
    // A null file gives an empty array and so false; fromQml relies on this.
    const QByteArray f(file);
    return f.startsWith("qrc:") || f.startsWith("file:");
}

void report(const QString& message, const QString& where)
{
    if (reporting)
        return;
    reporting = true;
    AppLog::crash(crash_guard::kToolkitTag, message, where);
    reporting = false;
}

void onMessage(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (previousHandler)
        previousHandler(type, context, message);
    else
        std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, message)));
    if (crash_guard::isQmlWarning(type, context, message)) {
        // A warning of the UI's own code: a line of the log, not a crash.
        const QString file = QString::fromUtf8(context.file ? context.file : "");
        const bool located = file.isEmpty() || message.startsWith(file);
        AppLog::d(log_tag::kQml,
                  located ? message : QStringLiteral("%1:%2: %3").arg(file).arg(context.line).arg(message));
        return;
    }
    if (!crash_guard::isToolkitError(type, context, message))
        return;

    QString where;
    if (context.file && !isQmlSource(context.file))
        where = QStringLiteral("at %1:%2").arg(QString::fromUtf8(context.file)).arg(context.line);
    report(message, where); // the log takes lines from any thread, in order
}

} // namespace

void crash_guard::installTerminateHandler()
{
    // A second installation would save onTerminate as its own predecessor, and it would then call
    // itself without end. The flag in installToolkitHook keeps onMessage from the same loop.
    static bool installed = false;
    if (std::exchange(installed, true))
        return;
    previousTerminate = std::set_terminate(onTerminate);
}

void crash_guard::installToolkitHook()
{
    static bool installed = false;
    if (std::exchange(installed, true))
        return;
    previousHandler = qInstallMessageHandler(onMessage);
}

namespace {

bool fromQml(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (type != QtWarningMsg)
        return false;
    // One sign is enough, since a message may come without category or file and name its source
    // only in the text.
    const QByteArray category(context.category ? context.category : "");
    return category == "qml" || category == "js" || category.startsWith("qt.qml") || isQmlSource(context.file) ||
           message.startsWith(QLatin1String("qrc:")) || message.startsWith(QLatin1String("file:"));
}

// What a script throws and nothing catches: the QML engine reports it as a warning that names
// the error ("qrc:/a.qml:3: TypeError: ...").
bool namesScriptError(const QString& message)
{
    // The name must stand at the start or after ": " and be followed by a colon or the end, so
    // "Error loading a.png" is no script error.
    static const QRegularExpression error(
        QStringLiteral("(^|: )(TypeError|ReferenceError|SyntaxError|RangeError|URIError|EvalError|Error)(:|$)"));
    return error.match(message).hasMatch();
}

} // namespace

bool crash_guard::isToolkitError(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (type == QtCriticalMsg || type == QtFatalMsg)
        return true;
    return fromQml(type, context, message) && namesScriptError(message);
}

bool crash_guard::isQmlWarning(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    // For warnings this is the counterpart of isToolkitError, so no message is both.
    return fromQml(type, context, message) && !namesScriptError(message);
}

QString crash_guard::describe(std::exception_ptr error)
{
    if (!error)
        return QStringLiteral("no error");
    try {
        // Rethrowing gives access to the object behind the pointer; typeid then names its real
        // class, not just std::exception. Other thrown values have no what() to rely on, so only
        // their type is given, such as "int".
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return demangle(typeid(e).name()) + QStringLiteral(": ") + QString::fromUtf8(e.what());
    } catch (...) {
        const auto* type = abi::__cxa_current_exception_type();
        return type ? demangle(type->name()) : QStringLiteral("unknown error");
    }
}

QString crash_guard::stackTrace(int skipFrames)
{
    void* frames[64];
    const int count = backtrace(frames, 64);
    // The strings lie in one block with the array, so a single free releases all. Stacks deeper
    // than 64 frames are cut off.
    std::unique_ptr<char*, decltype(&std::free)> symbols(backtrace_symbols(frames, count), &std::free);
    if (!symbols)
        return {};
    QStringList lines;
    for (int i = 1 + skipFrames; i < count; ++i) // frame 0 is this function
        lines << readableFrame(symbols.get()[i]);
    return lines.join(QLatin1Char('\n'));
}
