#include "cache_service.h"

#include "base/app_paths.h"
#include "base/clock.h"

#include <QCoroFuture>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QSaveFile>
#include <QtConcurrent>

#include <openssl/evp.h>

namespace {

struct CacheState {
    QMutex mutex;
    QString madeDir; // the folder already created in this process
};

CacheState& state()
{
    static auto* s = new CacheState;
    return *s;
}

// The folder is created once per process; a new application root (tests) makes a new one.
QString cacheDir()
{
    const QString dir = AppPaths::cacheDir() + QStringLiteral("/iptv_cache");
    auto& s = state();
    QMutexLocker lock(&s.mutex);
    if (s.madeDir != dir && QDir().mkpath(dir))
        s.madeDir = dir;
    return dir;
}

// 40 lower-case hex digits of the SHA-1 of the key's UTF-8 bytes: any key gives a safe file name.
QString safeKey(const QString& key)
{
    const QByteArray bytes = key.toUtf8();
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (EVP_Digest(bytes.constData(), size_t(bytes.size()), digest, &len, EVP_sha1(), nullptr) != 1)
        return {};
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(digest), int(len)).toHex());
}

QString fileFor(const QString& key)
{
    const QString name = safeKey(key);
    return name.isEmpty() ? QString() : cacheDir() + QLatin1Char('/') + name + QStringLiteral(".json");
}

// The bytes of a fresh entry.
std::optional<QByteArray> readBytes(const QString& path, qint64 nowMs)
{
    const QFileInfo info(path);
    if (path.isEmpty() || !info.isFile())
        return std::nullopt;
    if (nowMs - info.lastModified().toMSecsSinceEpoch() > CacheService::kLifetimeMs)
        return std::nullopt;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    return f.readAll();
}

std::optional<nlohmann::ordered_json> readEntry(const QString& path, qint64 nowMs)
{
    const std::optional<QByteArray> read = readBytes(path, nowMs);
    if (!read)
        return std::nullopt;
    const QByteArray& bytes = *read;
    auto value = nlohmann::ordered_json::parse(bytes.constBegin(), bytes.constEnd(), nullptr, false);
    if (value.is_discarded())
        return std::nullopt; // cut short by a crash, or written by hand
    return value;
}

void writeBytes(const QString& path, const char* data, qint64 size, const QDateTime& stamp)
{
    if (path.isEmpty())
        return;
    // Written beside and renamed over: a reader never sees half a file.
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return;
    f.write(data, size);
    if (!f.commit())
        return;
    // Freshness is the modification time; it follows the app's clock so that moved time is honoured.
    QFile written(path);
    if (written.open(QIODevice::ReadWrite))
        written.setFileTime(stamp, QFileDevice::FileModificationTime);
}

void writeEntry(const QString& path, const nlohmann::ordered_json& value, const QDateTime& stamp)
{
    std::string text;
    try {
        text = value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::strict);
    } catch (const nlohmann::json::exception&) {
        return; // a string that is not UTF-8 has no JSON form
    }
    writeBytes(path, text.data(), qint64(text.size()), stamp);
}

} // namespace

QCoro::Task<std::optional<nlohmann::ordered_json>> CacheService::get(QString key)
{
    const QString path = fileFor(key);
    const qint64 now = Clock::nowMs();
    co_return co_await QtConcurrent::run([path, now] { return readEntry(path, now); });
}

QCoro::Task<> CacheService::set(QString key, nlohmann::ordered_json value)
{
    const QString path = fileFor(key);
    const QDateTime stamp = Clock::now();
    auto write = QtConcurrent::run([path, v = std::move(value), stamp] { writeEntry(path, v, stamp); });
    co_await write;
}

QCoro::Task<std::optional<QByteArray>> CacheService::getBytes(QString key)
{
    const QString path = fileFor(key);
    const qint64 now = Clock::nowMs();
    co_return co_await QtConcurrent::run([path, now] { return readBytes(path, now); });
}

QCoro::Task<> CacheService::setBytes(QString key, QByteArray utf8)
{
    const QString path = fileFor(key);
    const QDateTime stamp = Clock::now();
    auto write = QtConcurrent::run(
        [path, bytes = std::move(utf8), stamp] { writeBytes(path, bytes.constData(), bytes.size(), stamp); });
    co_await write;
}

QCoro::Task<> CacheService::clear()
{
    const QString dir = AppPaths::cacheDir() + QStringLiteral("/iptv_cache");
    auto wipe = QtConcurrent::run([dir] {
        QDir d(dir);
        if (!d.exists())
            return;
        d.removeRecursively();
        QDir().mkpath(dir);
    });
    co_await wipe;
}
