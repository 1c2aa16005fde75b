// What a running process holds, read from /proc: memory, descriptors and threads, and what is
// new since an earlier reading.
#pragma once

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <optional>

#include <unistd.h>

namespace proc_probe {

// What the process holds now, from /proc.
struct Usage {
    double rssMib = 0;
    double anonMib = 0, fileMib = 0, shmemMib = 0;
    int fds = 0;
    int threads = 0;
};

inline Usage usageOf(qint64 pid)
{
    Usage u;
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (status.open(QIODevice::ReadOnly)) {
        const QString s = QString::fromLatin1(status.readAll());
        const auto kib = [&s](const char* field) {
            const QRegularExpression re(QStringLiteral("%1:\\s+(\\d+) kB").arg(QLatin1String(field)));
            return re.match(s).captured(1).toDouble() / 1024.0;
        };
        u.rssMib = kib("VmRSS");
        u.anonMib = kib("RssAnon");
        u.fileMib = kib("RssFile");
        u.shmemMib = kib("RssShmem");
        static const QRegularExpression threads(QStringLiteral("Threads:\\s+(\\d+)"));
        u.threads = threads.match(s).captured(1).toInt();
    }
    u.fds = int(QDir(QStringLiteral("/proc/%1/fd").arg(pid)).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).size());
    return u;
}

// What each descriptor points at (a socket's inode, a file, a pipe) and each thread's name, to
// tell what is there at the end that was not at the baseline.
inline QStringList fdTargets(qint64 pid)
{
    QStringList out;
    const QDir dir(QStringLiteral("/proc/%1/fd").arg(pid));
    for (const QString& fd : dir.entryList(QDir::NoDotAndDotDot | QDir::AllEntries)) {
        char target[4096];
        const ssize_t n = ::readlink(QFile::encodeName(dir.filePath(fd)).constData(), target, sizeof target);
        out << (n > 0 ? QString::fromLocal8Bit(target, int(n)) : QStringLiteral("?"));
    }
    out.sort();
    return out;
}

inline QStringList threadNames(qint64 pid)
{
    QStringList out;
    const QDir dir(QStringLiteral("/proc/%1/task").arg(pid));
    for (const QString& tid : dir.entryList(QDir::NoDotAndDotDot | QDir::Dirs)) {
        QFile comm(dir.filePath(tid + QStringLiteral("/comm")));
        if (comm.open(QIODevice::ReadOnly))
            out << QString::fromUtf8(comm.readAll()).trimmed();
    }
    out.sort();
    return out;
}

// What `now` holds beyond `before`, counted as a multiset.
inline QStringList beyond(QStringList now, const QStringList& before)
{
    for (const QString& s : before)
        now.removeOne(s);
    return now;
}

// The process under a wrapping tool: the first one below `pid` whose program is `exe`.
inline qint64 descendantRunning(qint64 pid, const QString& exe)
{
    if (QFileInfo(QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(pid))).fileName() == exe)
        return pid;
    QFile children(QStringLiteral("/proc/%1/task/%1/children").arg(pid));
    if (!children.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& child : children.readAll().split(' '))
        if (const qint64 c = child.trimmed().toLongLong(); c > 0)
            if (const qint64 found = descendantRunning(c, exe))
                return found;
    return 0;
}

// The decoded-image cache's bytes in the running app, read through gdb (the app's library exports
// ImageCache); none when gdb is missing or cannot attach. The cache lives on the UI thread and
// gdb makes the call on the main thread, which it has stopped.
inline std::optional<double> imageCacheMib(qint64 pid)
{
    QProcess gdb;
    gdb.start(QStringLiteral("gdb"), {QStringLiteral("-p"), QString::number(pid), QStringLiteral("-batch"),
                                      QStringLiteral("-nx"), QStringLiteral("-ex"),
                                      QStringLiteral("printf \"image_cache_bytes=%ld\\n\", "
                                                     "(long)'ImageCache::usedBytes'()")});
    if (!gdb.waitForFinished(60000))
        return std::nullopt;
    static const QRegularExpression bytes(QStringLiteral("image_cache_bytes=(\\d+)"));
    const auto m = bytes.match(QString::fromLocal8Bit(gdb.readAllStandardOutput()));
    if (!m.hasMatch())
        return std::nullopt;
    return m.captured(1).toDouble() / (1024.0 * 1024.0);
}

} // namespace proc_probe
