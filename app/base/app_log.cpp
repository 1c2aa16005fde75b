#include "app_log.h"

#include "app_paths.h"
#include "limits.h"
#include "version.h"

#include <QCoroFuture>
#include <QFile>
#include <QRegularExpression>
#include <QTime>
#include <QUrl>
#include <QtConcurrent>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <mutex>
#include <thread>

namespace {
// Lines kept for the file while init has not opened it yet; beyond this the oldest go.
constexpr qsizetype kPendingCap = 10000;

enum class FileState { NotYet, Open, Off };

struct LogState {
    std::mutex mutex;
    std::condition_variable wake;    // the writer: lines or a new file
    std::condition_variable written; // flush(): the writer caught up
    QStringList buf;
    std::deque<QByteArray> queue; // encoded lines, each ending in "\n"
    FileState fileState = FileState::NotYet;
    std::FILE* file = nullptr;
    QString path;
    bool initStarted = false;
    bool writerBusy = false;
    bool writerStarted = false;
};

LogState& state()
{
    static auto* s = new LogState; // never destroyed: the writer may still run at exit
    return *s;
}

void writerLoop()
{
    auto& s = state();
    std::unique_lock lock(s.mutex);
    for (;;) {
        s.wake.wait(lock, [&] { return s.fileState == FileState::Open && !s.queue.empty(); });
        std::deque<QByteArray> batch;
        batch.swap(s.queue);
        std::FILE* f = s.file;
        s.writerBusy = true;
        lock.unlock();
        for (const QByteArray& line : batch) {
            // A failed write is dropped: the log never gets in the way of the app.
            if (std::fwrite(line.constData(), 1, size_t(line.size()), f) == size_t(line.size()))
                std::fflush(f);
        }
        lock.lock();
        s.writerBusy = false;
        s.written.notify_all();
    }
}

// Call with the mutex held.
void enqueueLocked(LogState& s, const QString& line, bool front)
{
    if (s.fileState == FileState::Off)
        return;
    QByteArray bytes = line.toUtf8();
    bytes.append('\n');
    if (front)
        s.queue.push_front(std::move(bytes));
    else
        s.queue.push_back(std::move(bytes));
    if (s.fileState == FileState::NotYet && qsizetype(s.queue.size()) > kPendingCap)
        s.queue.pop_front();
    if (!s.writerStarted) {
        s.writerStarted = true;
        std::thread(writerLoop).detach();
    }
    s.wake.notify_one();
}

struct Credentials {
    QString username;
    QString password;
    bool operator==(const Credentials&) const = default;
};

struct HiddenState {
    std::mutex mutex;
    QList<Credentials> list;
};

HiddenState& hidden()
{
    static auto* h = new HiddenState;
    return *h;
}

// Masks every pair of consecutive path segments of `url` that decode to one of `known`.
QString maskKnownPairs(const QString& url, const QList<Credentials>& known)
{
    const qsizetype scheme = url.indexOf(QLatin1String("://"));
    const qsizetype pathStart = url.indexOf(QLatin1Char('/'), scheme + 3);
    if (pathStart < 0)
        return url;
    qsizetype pathEnd = url.size();
    for (const QChar stop : {QLatin1Char('?'), QLatin1Char('#')}) {
        const qsizetype at = url.indexOf(stop, pathStart);
        if (at >= 0 && at < pathEnd)
            pathEnd = at;
    }
    QStringList segments = url.mid(pathStart + 1, pathEnd - pathStart - 1).split(QLatin1Char('/'));
    bool changed = false;
    for (qsizetype i = 0; i + 1 < segments.size(); ++i) {
        const Credentials here{QUrl::fromPercentEncoding(segments[i].toUtf8()),
                               QUrl::fromPercentEncoding(segments[i + 1].toUtf8())};
        if (!known.contains(here))
            continue;
        segments[i] = segments[i + 1] = QStringLiteral("***");
        changed = true;
        ++i;
    }
    if (!changed)
        return url;
    return url.left(pathStart + 1) + segments.join(QLatin1Char('/')) + url.mid(pathEnd);
}

// A line past kLogLineBytes is cut and says so: one huge stored value would otherwise land in the
// file at every start. Masked before the cut so no credential is split past recognition, and cut
// to a text value's bound before the mask so it never scans megabytes.
QString buildLine(const QString& tag, const QString& message)
{
    const QString head =
        QTime::currentTime().toString(QStringLiteral("HH:mm:ss")) + QStringLiteral(" [") + tag + QStringLiteral("] ");
    const bool huge = message.size() > limits::kTextBytes;
    QString line = head + AppLog::maskUrl(huge ? message.left(limits::kTextBytes) : message);
    if (!huge && line.size() * 3 <= limits::kLogLineBytes)
        return line;
    if (!huge && line.toUtf8().size() <= limits::kLogLineBytes)
        return line;
    const QString mark = QStringLiteral(" [line cut: %1 characters]").arg(message.size());
    return limits::cutUtf8(line, limits::kLogLineBytes - mark.toUtf8().size()) + mark;
}

void emitLine(const QString& line, bool fileFront = false)
{
    const QByteArray console = line.toUtf8() + '\n';
    // Straight to stderr, not through Qt's message handler: a handler that forwards toolkit
    // messages into the log must not see the log's own lines again.
    std::fwrite(console.constData(), 1, size_t(console.size()), stderr);

    auto& s = state();
    std::lock_guard lock(s.mutex);
    s.buf.append(line);
    if (s.buf.size() > AppLog::kMemoryLines)
        s.buf.remove(0, s.buf.size() - AppLog::kMemoryLines);
    enqueueLocked(s, line, fileFront);
}

// Runs off the UI thread: rotation and opening touch the disk.
std::FILE* openLogFile(const QString& path)
{
    try {
        namespace fs = std::filesystem;
        const fs::path p(QFile::encodeName(path).toStdString());
        std::error_code ec;
        const auto size = fs::file_size(p, ec);
        if (!ec && size > std::uintmax_t(AppLog::kRotateAboveBytes)) {
            fs::path old = p;
            old += ".1";
            fs::rename(p, old, ec); // replaces an older ".1"; on failure we go on with this file
            if (!ec)
                fs::permissions(old, fs::perms::owner_read | fs::perms::owner_write, ec);
        }
        // Lines carry titles and addresses of the user's own accounts: the owner's alone, like the
        // preferences, also for a file an older version created more open.
        const int fd = ::open(p.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, S_IRUSR | S_IWUSR);
        if (fd < 0)
            return nullptr;
        ::fchmod(fd, S_IRUSR | S_IWUSR); // best effort: a file system without modes still logs
        std::FILE* f = ::fdopen(fd, "ab");
        if (!f)
            ::close(fd);
        return f;
    } catch (...) {
        return nullptr;
    }
}
} // namespace

void AppLog::d(const QString& tag, const QString& message)
{
    try {
        emitLine(buildLine(tag, message));
    } catch (...) {
        // Logging never throws to its caller.
    }
}

void AppLog::crash(const QString& tag, const QString& error, const QString& stack)
{
    d(tag, QStringLiteral("CRASH: ") + error);
    if (!stack.isEmpty())
        d(tag, stack.split(QLatin1Char('\n')).mid(0, kStackLines).join(QLatin1Char('\n')));
    flush(std::chrono::seconds(1));
}

QCoro::Task<void> AppLog::init()
{
    auto& s = state();
    {
        std::lock_guard lock(s.mutex);
        if (s.initStarted)
            co_return;
        s.initStarted = true;
    }
    QString path;
    std::FILE* file = nullptr;
    try {
        path = AppPaths::supportDir() + QStringLiteral("/quendal.log");
        QFuture<std::FILE*> opening = QtConcurrent::run(openLogFile, path);
        file = co_await opening;
    } catch (...) {
        file = nullptr;
    }
    const QString startLine = buildLine(QStringLiteral("log"), QStringLiteral("=== app start: ") + AppVersion::full() +
                                                                   QStringLiteral(" ==="));
    {
        std::lock_guard lock(s.mutex);
        if (file) {
            s.file = file;
            s.path = path;
            s.fileState = FileState::Open;
        } else {
            s.fileState = FileState::Off;
            s.queue.clear();
        }
    }
    // The start line heads this run in the file, before what was logged while it opened.
    emitLine(startLine, true);
}

QString AppLog::maskUrl(const QString& text)
{
    static const auto opts = QRegularExpression::CaseInsensitiveOption;
    static const QRegularExpression query(QStringLiteral("((?:username|password)=)[^&\\r\\n]+"), opts);
    // Up to the last "@" before the path, so an unencoded "@" in a password is hidden too.
    static const QRegularExpression userInfo(QStringLiteral("\\b([a-z][a-z0-9+.\\-]*://)[^/?#\\s]*@"), opts);
    static const QRegularExpression streamPath(
        QStringLiteral("(https?://[^/\\s]+(?:/[^/\\s]+)*?/(?:live|movie|series|timeshift)/)[^/\\s?#]+/[^/\\s?#]+/"),
        opts);
    if (!text.contains(QLatin1Char('=')) && !text.contains(QLatin1Char('@')) && !text.contains(QLatin1String("://")))
        return text;
    QString out = text;
    out.replace(query, QStringLiteral("\\1***"));
    out.replace(userInfo, QStringLiteral("\\1***@"));
    out.replace(streamPath, QStringLiteral("\\1***/***/"));
    QList<Credentials> known;
    {
        auto& h = hidden();
        std::lock_guard lock(h.mutex);
        known = h.list;
    }
    if (known.isEmpty())
        return out;
    static const QRegularExpression anyUrl(QStringLiteral("\\b[a-z][a-z0-9+.\\-]*://[^\\s\"'<>]+"), opts);
    QString result;
    qsizetype done = 0;
    for (auto it = anyUrl.globalMatch(out); it.hasNext();) {
        const auto m = it.next();
        result += QStringView(out).mid(done, m.capturedStart() - done);
        result += maskKnownPairs(m.captured(), known);
        done = m.capturedEnd();
    }
    result += QStringView(out).mid(done);
    return result;
}

void AppLog::hideCredentials(const QString& username, const QString& password)
{
    if (username.isEmpty() || password.isEmpty())
        return;
    auto& h = hidden();
    std::lock_guard lock(h.mutex);
    const Credentials c{username, password};
    if (!h.list.contains(c))
        h.list.append(c);
}

QStringList AppLog::lines()
{
    auto& s = state();
    std::lock_guard lock(s.mutex);
    return s.buf;
}

QString AppLog::dump() { return lines().join(QLatin1Char('\n')); }

void AppLog::clear()
{
    auto& s = state();
    std::lock_guard lock(s.mutex);
    s.buf.clear();
}

QString AppLog::filePath()
{
    auto& s = state();
    std::lock_guard lock(s.mutex);
    return s.path;
}

bool AppLog::flush(std::chrono::milliseconds wait)
{
    auto& s = state();
    std::unique_lock lock(s.mutex);
    if (s.fileState != FileState::Open)
        return false;
    return s.written.wait_for(lock, wait, [&] { return s.queue.empty() && !s.writerBusy; });
}

QCoro::Task<QString> AppLog::readFile()
{
    const QString path = filePath();
    if (path.isEmpty())
        co_return QString();
    QFuture<QString> reading = QtConcurrent::run([path] {
        flush();
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            return QString();
        return QString::fromUtf8(f.readAll());
    });
    QString text = co_await reading;
    co_return text;
}

void AppLog::resetForTests()
{
    flush();
    auto& s = state();
    std::lock_guard lock(s.mutex);
    if (s.file)
        std::fclose(s.file);
    s.file = nullptr;
    s.path.clear();
    s.fileState = FileState::NotYet;
    s.initStarted = false;
    s.queue.clear();
    s.buf.clear();
    auto& h = hidden();
    std::lock_guard hiddenLock(h.mutex);
    h.list.clear();
}
