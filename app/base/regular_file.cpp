#include "regular_file.h"

#include "memory_hint.h"

#include <QFile>
#include <QScopeGuard>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

regular_file::Read regular_file::read(const QString& path, qint64 maxBytes)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return {std::nullopt, qt_error_string(errno)};
    const auto closeFd = qScopeGuard([fd] { ::close(fd); });
    struct stat st = {};
    if (::fstat(fd, &st) != 0)
        return {std::nullopt, qt_error_string(errno)};
    if (!S_ISREG(st.st_mode))
        return {std::nullopt, QStringLiteral("%1 is not a regular file").arg(path)};
    if (st.st_size > maxBytes)
        return {std::nullopt, QStringLiteral("%1 is larger than %2 MiB, too large for a playlist")
                                  .arg(path)
                                  .arg(maxBytes / (1024 * 1024))};
    // What the file held when it was opened: one that grows meanwhile cannot pass the cap.
    QByteArray bytes(qsizetype(st.st_size), Qt::Uninitialized);
    memory_hint::largePages(bytes.data(), size_t(bytes.size()));
    qsizetype got = 0;
    while (got < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.data() + got, size_t(bytes.size() - got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return {std::nullopt, qt_error_string(errno)};
        if (n == 0)
            break;
        got += n;
    }
    bytes.truncate(got);
    return {std::move(bytes), QString()};
}
