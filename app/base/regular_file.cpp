#include "regular_file.h"

#include "memory_hint.h"

#include <QFile>
#include <QScopeGuard>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct Opened {
    int fd = -1;
    qint64 size = 0;
    QString error;
};

Opened openChecked(const QString& path, qint64 maxBytes)
{
    Opened o;
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        o.error = qt_error_string(errno);
        return o;
    }
    struct stat st = {};
    if (::fstat(fd, &st) != 0)
        o.error = qt_error_string(errno);
    else if (!S_ISREG(st.st_mode))
        o.error = QStringLiteral("%1 is not a regular file").arg(path);
    else if (st.st_size > maxBytes)
        o.error = QStringLiteral("%1 is larger than %2 MiB, too large for a playlist")
                      .arg(path)
                      .arg(maxBytes / (1024 * 1024));
    if (!o.error.isEmpty()) {
        ::close(fd);
        return o;
    }
    o.fd = fd;
    o.size = st.st_size;
    return o;
}

// Up to `want` bytes into `to`; fewer only at the end of the file. -1 on an error (errno set).
qsizetype readUpTo(int fd, char* to, qsizetype want)
{
    qsizetype got = 0;
    while (got < want) {
        const ssize_t n = ::read(fd, to + got, size_t(want - got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return -1;
        if (n == 0)
            break;
        got += n;
    }
    return got;
}

} // namespace

regular_file::Read regular_file::read(const QString& path, qint64 maxBytes)
{
    const Opened file = openChecked(path, maxBytes);
    if (file.fd < 0)
        return {std::nullopt, file.error};
    const auto closeFd = qScopeGuard([fd = file.fd] { ::close(fd); });
    // What the file held when it was opened: one that grows meanwhile cannot pass the cap.
    QByteArray bytes(qsizetype(file.size), Qt::Uninitialized);
    memory_hint::largePages(bytes.data(), size_t(bytes.size()));
    const qsizetype got = readUpTo(file.fd, bytes.data(), bytes.size());
    if (got < 0)
        return {std::nullopt, qt_error_string(errno)};
    bytes.truncate(got);
    return {std::move(bytes), QString()};
}

QString regular_file::readLines(const QString& path, const std::function<bool(QByteArrayView, qint64)>& take,
                                qint64 maxBytes)
{
    const Opened file = openChecked(path, maxBytes);
    if (file.fd < 0)
        return file.error;
    const auto closeFd = qScopeGuard([fd = file.fd] { ::close(fd); });
    // Small enough to stay in the processor's cache between its read and its parse.
    constexpr qsizetype kPiece = qsizetype(1) << 20;
    QByteArray buffer(std::min<qsizetype>(kPiece, qsizetype(file.size)), Qt::Uninitialized);
    qint64 left = file.size; // as for read(): what the file held when it was opened
    qsizetype held = 0;
    while (true) {
        const qsizetype want = qsizetype(std::min<qint64>(left, buffer.size() - held));
        const qsizetype got = readUpTo(file.fd, buffer.data() + held, want);
        if (got < 0)
            return qt_error_string(errno);
        held += got;
        left -= got;
        const bool end = got < want || left == 0;
        if (end) {
            if (held > 0)
                take(QByteArrayView(buffer.constData(), held), file.size);
            return QString();
        }
        // A full buffer goes up to its last line's end; a line longer than half of it grows it.
        const qsizetype cut = QByteArrayView(buffer.constData(), held).lastIndexOf('\n') + 1;
        if (cut < buffer.size() / 2) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        if (!take(QByteArrayView(buffer.constData(), cut), file.size))
            return QString();
        std::memmove(buffer.data(), buffer.constData() + cut, size_t(held - cut));
        held -= cut;
    }
}
