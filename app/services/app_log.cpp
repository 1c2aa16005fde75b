/*
 * Formats each message as one timestamped entry, keeps it in a list shared by the whole process
 * and prints it; crash reports take the same path.
 */
#include "app_log.h"

#include <QDebug>
#include <QTime>

// Stand-in until the file log lands: console only, same line format, same masking entry point.
namespace {
QStringList& memory()
{
    static auto* l = new QStringList;
    return *l;
}
} // namespace

void AppLog::d(const QString& tag, const QString& message)
{
    const QString line = QTime::currentTime().toString(QStringLiteral("HH:mm:ss")) + QStringLiteral(" [") + tag +
                         QStringLiteral("] ") + maskUrl(message);
    auto& m = memory();
    m.append(line);
    // Drops the oldest entries first, so the 801st pushes out the first. A crash with its stack
    // counts as one entry.
    while (m.size() > 800)
        m.removeFirst();
    qInfo().noquote() << line;
}

void AppLog::crash(const QString& tag, const QString& error, const QString& stack)
{
    d(tag, error + (stack.isEmpty() ? QString() : QStringLiteral("\n") + stack));
}

QString AppLog::maskUrl(const QString& text) { return text; }

QStringList AppLog::lines() { return memory(); }
