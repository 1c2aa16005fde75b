// What the real program shows, read from its window dump (QUENDAL_UI_DUMP), and the xdotool
// calls that drive it from outside: shared by the journey test and the soak benchmark.
#pragma once

#include <QFile>
#include <QList>
#include <QProcess>
#include <QRect>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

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

inline QString str(const Json& j, const char* key)
{
    const auto it = j.find(key);
    return it != j.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
}

inline qint64 num(const Json& j, const char* key)
{
    const auto it = j.find(key);
    return it != j.end() && it->is_number() ? it->get<qint64>() : 0;
}

inline bool flag(const Json& j, const char* key)
{
    const auto it = j.find(key);
    return it != j.end() && it->is_boolean() && it->get<bool>();
}

struct UiItem {
    QString name;
    QString path;
    QString text;
    QRect rect;
    bool focus = false;
    Json player;
};

// Every item of the dump at `path`; none while there is no dump or it is being replaced.
inline QList<UiItem> readDump(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = f.readAll();
    const Json list = Json::parse(bytes.constBegin(), bytes.constEnd(), nullptr, false);
    QList<UiItem> items;
    if (!list.is_array())
        return items;
    for (const Json& e : list) {
        UiItem it;
        it.name = str(e, "name");
        it.path = str(e, "path");
        it.text = str(e, "text");
        it.rect = QRect(int(num(e, "x")), int(num(e, "y")), int(num(e, "w")), int(num(e, "h")));
        it.focus = flag(e, "activeFocus");
        if (e.contains("player"))
            it.player = e["player"];
        items.append(it);
    }
    return items;
}

// The items whose path ends in `pattern`, a regular expression over whole names.
inline QList<UiItem> matching(const QList<UiItem>& items, const QString& pattern)
{
    const QRegularExpression re(QStringLiteral("(^|/)%1$").arg(pattern));
    QList<UiItem> out;
    for (const UiItem& it : items) {
        if (re.match(it.path).hasMatch())
            out.append(it);
    }
    return out;
}

} // namespace ui_dump_reader
