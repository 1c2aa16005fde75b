/*
 * Keeps all settings as one JSON object in memory, backed by one file. Getters and setters reach
 * it through data(), which compares the file's stamp with the one last seen and reads the file
 * again when they differ. A setter changes the object and then write() replaces the whole file.
 * When a write fails, the object is marked as not loaded, so the next call returns to what the
 * disk holds. This state is shared by the whole process and has no lock, so calls must not
 * overlap.
 */
#include "preferences.h"

#include "app_log.h"
#include "app_paths.h"
#include "base/log_tags.h"
#include "base/pref_keys.h"
#include "clock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>
#include <cmath>

#include <nlohmann/json.hpp>
#include <sys/stat.h>

using json = nlohmann::ordered_json;

namespace {

// Tells whether the file is still the one last read. A file renamed over it has another inode, so
// the change shows even when size and time are equal.
struct FileStamp {
    bool exists = false;
    qint64 size = 0;
    qint64 mtimeNs = 0;
    quint64 inode = 0;
    bool operator==(const FileStamp&) const = default;
};

struct Store {
    QString path;
    json data = json::object();
    bool loaded = false;
    FileStamp stamp;
    QString loadError;
    QString lastError;
    std::optional<QString> resetUnseen; // where the unreadable file went ("" nowhere), until taken
    // False while a file we could not read is still in place: writing would wipe it.
    bool writable = true;
};

// Allocated once and never freed, so it can still be used while static objects are destroyed at
// exit.
Store& store()
{
    static auto* s = new Store;
    return *s;
}

// A stat that fails for whatever reason gives the default stamp, which data() takes as no file.
FileStamp stampOf(const QString& path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return {};
    return {true, qint64(st.st_size), qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec, quint64(st.st_ino)};
}

QString path()
{
    auto& s = store();
    if (s.path.isEmpty())
        s.path = AppPaths::supportDir() + QStringLiteral("/preferences.json");
    return s.path;
}

// Keeps an unreadable file under a name of its own (never over an earlier one) so nothing is lost.
void moveAside(const QString& file, const QString& why)
{
    auto& s = store();
    const QString stem = file + QStringLiteral(".corrupt-") + Clock::now().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString aside = stem;
    for (int n = 2; QFile::exists(aside); ++n)
        aside = stem + QLatin1Char('-') + QString::number(n);
    // The outcome decides what follows: after a move, writes may create a new file; otherwise
    // write() refuses until data() has loaded again.
    s.writable = QFile::rename(file, aside);
    s.resetUnseen = s.writable ? aside : QString();
    s.loadError = s.writable ? QStringLiteral("The settings file could not be read (%1); it was kept as %2 and "
                                              "settings start empty.")
                                   .arg(why, aside)
                             : QStringLiteral("The settings file could not be read (%1) and could not be moved "
                                              "aside; settings are not saved until it is fixed.")
                                   .arg(why);
    AppLog::d(log_tag::kPrefs, s.loadError);
}

// Reloads the in-memory copy when the file changed behind it (another process, a restore).
json& data()
{
    auto& s = store();
    const QString p = path();
    // Taken before the read: if the file is replaced meanwhile, its stamp no longer matches and
    // the next call reads again.
    const FileStamp now = stampOf(p);
    if (s.loaded && now == s.stamp)
        return s.data;
    s.loaded = true;
    s.stamp = now;
    s.data = json::object();
    s.writable = true;
    if (!now.exists)
        return s.data;
    QFile f(p);
    if (!f.open(QIODevice::ReadOnly)) {
        moveAside(p, f.errorString());
        // Stamps what is there now, either nothing or the file that would not move, so that later
        // reads do not repeat the attempt on every call.
        s.stamp = stampOf(p);
        return s.data;
    }
    const QByteArray bytes = f.readAll();
    f.close();
    // With exceptions turned off, bad input comes back as a discarded value. An empty file counts
    // as bad input too.
    json parsed = json::parse(bytes.constData(), bytes.constData() + bytes.size(), nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object()) {
        moveAside(p, parsed.is_discarded() ? QStringLiteral("not valid JSON") : QStringLiteral("not an object"));
        s.stamp = stampOf(p);
        return s.data;
    }
    s.data = std::move(parsed);
    return s.data;
}

bool failWrite(const QString& why)
{
    auto& s = store();
    s.lastError = QStringLiteral("Could not write settings: %1").arg(why);
    AppLog::d(log_tag::kPrefs, s.lastError);
    // The object may already hold the change that did not reach the disk; without this, getters
    // would go on returning it.
    s.loaded = false; // re-read what is really on disk next time
    return false;
}

// Writes s.data as it stands without looking at the file again, so callers fetch data() first and
// change that.
bool write()
{
    auto& s = store();
    if (!s.writable)
        return failWrite(s.loadError);
    const QString p = path();
    // Bytes that are not valid UTF-8 become replacement characters; the default handler would
    // throw.
    const std::string text = s.data.dump(1, ' ', false, json::error_handler_t::replace);
    QDir().mkpath(QFileInfo(p).absolutePath());
    QSaveFile f(p);
    if (!f.open(QIODevice::WriteOnly))
        return failWrite(f.errorString());
    // Owner-only before any byte is written; the rename keeps the mode.
    if (!f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        f.cancelWriting();
        return failWrite(f.errorString());
    }
    f.write(text.data(), qint64(text.size()));
    // commit() also fails when the write before it did, so that result needs no check. It renames
    // a finished temporary file into place, and until then the old settings stay whole.
    if (!f.commit())
        return failWrite(f.errorString());
    // Without the new stamp, the next data() would take our own write for a change from outside
    // and parse the file again.
    s.stamp = stampOf(p);
    s.lastError.clear();
    return true;
}

// The pointer leads into the shared object and holds only until the next reload or change, so the
// getters copy the value out at once.
const json* find(const QString& key)
{
    const json& d = data();
    const auto it = d.find(key.toStdString());
    return it == d.end() ? nullptr : &*it;
}

template <typename V>
bool put(const QString& key, V&& value)
{
    // Starting from a current copy keeps the keys that another process has written since our last
    // read.
    json& d = data();
    d[key.toStdString()] = std::forward<V>(value);
    return write();
}

QString qs(const std::string& s) { return QString::fromStdString(s); }

// A buffer size of 500 becomes 64 and a skip of -5 becomes 5; keys without a range pass unchanged.
qint64 clampInt(const QString& key, qint64 value)
{
    const pref::Range* r = pref::rangeOf(key);
    return r ? std::clamp(value, qint64(r->min), qint64(r->max)) : value;
}

double clampReal(const QString& key, double value)
{
    const pref::Range* r = pref::rangeOf(key);
    return r && std::isfinite(value) ? std::clamp(value, r->min, r->max) : value;
}

} // namespace

std::optional<QString> Preferences::getString(const QString& key)
{
    const json* v = find(key);
    if (!v || !v->is_string())
        return std::nullopt;
    return qs(v->get_ref<const std::string&>());
}

std::optional<bool> Preferences::getBool(const QString& key)
{
    const json* v = find(key);
    if (!v || !v->is_boolean())
        return std::nullopt;
    return v->get<bool>();
}

std::optional<qint64> Preferences::getInt(const QString& key)
{
    const json* v = find(key);
    if (!v || !v->is_number_integer())
        return std::nullopt;
    return clampInt(key, v->get<qint64>());
}

std::optional<double> Preferences::getDouble(const QString& key)
{
    const json* v = find(key);
    // A whole double still reads back as one, since 50.0 is stored with its ".0"; a bare 50 is an
    // integer and answers nothing here.
    if (!v || !v->is_number_float())
        return std::nullopt;
    return clampReal(key, v->get<double>());
}

std::optional<QStringList> Preferences::getStringList(const QString& key)
{
    const json* v = find(key);
    if (!v || !v->is_array())
        return std::nullopt;
    QStringList out;
    out.reserve(qsizetype(v->size()));
    for (const auto& e : *v) {
        // One element of another type voids the whole list, so callers never get a shortened one.
        if (!e.is_string())
            return std::nullopt;
        out.append(qs(e.get_ref<const std::string&>()));
    }
    return out;
}

namespace {
json stringArray(const QStringList& value)
{
    json arr = json::array();
    for (const QString& s : value)
        arr.push_back(s.toStdString());
    return arr;
}

// JSON has no NaN or infinity: it would come back as null and the value would be lost.
bool refuseNonFinite(const QString& key, double value)
{
    if (std::isfinite(value))
        return false;
    // Sets the error directly, not through failWrite(), because nothing in memory has changed that
    // would need a reload.
    store().lastError = QStringLiteral("Could not write settings: %1 is not a finite number").arg(key);
    return true;
}
} // namespace

bool Preferences::setString(const QString& key, const QString& value) { return put(key, value.toStdString()); }
bool Preferences::setBool(const QString& key, bool value) { return put(key, value); }
bool Preferences::setInt(const QString& key, qint64 value) { return put(key, clampInt(key, value)); }
bool Preferences::setDouble(const QString& key, double value)
{
    if (refuseNonFinite(key, value))
        return false;
    return put(key, clampReal(key, value));
}

bool Preferences::setStringList(const QString& key, const QStringList& value) { return put(key, stringArray(value)); }

bool Preferences::setValues(const QList<std::pair<QString, Value>>& values)
{
    // All doubles are checked before the first assignment; refusing halfway would leave earlier
    // values in memory, and the next write would store them.
    for (const auto& [key, value] : values) {
        if (const double* d = std::get_if<double>(&value); d && refuseNonFinite(key, *d))
            return false;
    }
    json& d = data();
    for (const auto& [key, value] : values) {
        // An ordered_json object keeps its members in a vector, so adding the next key may move
        // them: the reference is used only within its own round. A key listed twice ends with its
        // last value.
        json& slot = d[key.toStdString()];
        const QString& name = key;
        std::visit(
            [&slot, &name](const auto& v) {
                using V = std::decay_t<decltype(v)>;
                if constexpr (std::is_same_v<V, QString>)
                    slot = v.toStdString();
                else if constexpr (std::is_same_v<V, QStringList>)
                    slot = stringArray(v);
                else if constexpr (std::is_same_v<V, qint64>)
                    slot = clampInt(name, v);
                else if constexpr (std::is_same_v<V, double>)
                    slot = clampReal(name, v);
                else
                    slot = v;
            },
            value);
    }
    // A failed write drops the in-memory copy, so none of the values stays behind.
    return write();
}

bool Preferences::remove(const QString& key)
{
    json& d = data();
    // A key that is absent counts as removed, and the file is not written.
    if (d.erase(key.toStdString()) == 0)
        return true;
    return write();
}

// True for a value of any type, even where the typed getters answer nothing.
bool Preferences::contains(const QString& key) { return find(key) != nullptr; }

QStringList Preferences::keys()
{
    QStringList out;
    for (const auto& [k, v] : data().items())
        out.append(qs(k));
    return out;
}

QString Preferences::loadError()
{
    // Loads first, since the message is only set while reading the file.
    data();
    return store().loadError;
}

QString Preferences::lastError() { return store().lastError; }

std::optional<QString> Preferences::takeReset()
{
    data();
    return std::exchange(store().resetUnseen, std::nullopt);
}

QString Preferences::filePath() { return path(); }

// Reads nothing yet: clearing loaded makes the next access read the new file whatever the old
// stamp says. An empty path brings back the default one.
void Preferences::setFilePath(const QString& p)
{
    auto& s = store();
    s.path = p;
    s.loaded = false;
    s.writable = true;
    s.loadError.clear();
    s.lastError.clear();
    s.resetUnseen.reset();
}
