/*
 * Walks the window's item tree into a JSON list and writes it to a file whenever the text differs
 * from the last one written. A timer owned by the window drives it: each tick takes a snapshot,
 * which visit() fills from the content item downwards, and writeIfChanged() compares it with the
 * bytes kept from earlier ticks. The ordered JSON type keeps keys in insertion order, so an
 * unchanged window gives identical bytes.
 */
#include "ui_dump.h"

#include "base/app_log.h"
#include "base/log_tags.h"

#include <QFile>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSaveFile>
#include <QTimer>

#include <nlohmann/json.hpp>

#include <cmath>
#include <memory>
#include <optional>

using Json = nlohmann::ordered_json;

namespace {

constexpr int kIntervalMs = 300;

// What the player screen's session tells about playback, read by property name: a service does
// not include a screen.
constexpr const char* kPlayerScreen = "playerScreen";
// These are the property names of the session object and also the keys in the JSON, so renaming a
// property there changes what the reader gets. A name the session lacks is written as an empty
// string.
constexpr const char* kPlayerFields[] = {"positionMs", "durationMs", "playing",     "loading",
                                         "hasError",   "isLive",     "currentTitle"};

std::string s(const QString& q) { return q.toStdString(); }

Json valueOf(const QVariant& v)
{
    switch (v.typeId()) {
    case QMetaType::Bool: return v.toBool();
    case QMetaType::Int:
    case QMetaType::LongLong: return v.toLongLong();
    case QMetaType::Double: return v.toDouble();
    default: return s(AppLog::maskUrl(v.toString()));
    }
}

// A secret field shows its echo (dots), never what was typed.
std::optional<QString> shownText(const QQuickItem* item)
{
    // An echoMode other than 0 (TextInput.Normal) also marks a field as secret. Items without
    // these properties give an invalid variant, which reads as false and 0.
    const bool secret = item->property("secret").toBool() || item->property("echoMode").toInt() != 0;
    const QVariant v = item->property(secret ? "displayText" : "text");
    // An item without a string property of that name gets no "text" key, whereas an empty field
    // gets "".
    if (v.typeId() != QMetaType::QString)
        return std::nullopt;
    return AppLog::maskUrl(v.toString());
}

void visit(QQuickItem* item, double opacity, const QRectF& clip, const QString& path, Json& out)
{
    if (!item->isVisible())
        return;
    // Opacity multiplies down the tree: 0.5 inside 0.5 is 0.25. One fully transparent ancestor
    // drops its whole subtree.
    opacity *= item->opacity();
    if (opacity <= 0.0)
        return;
    const QRectF rect = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
    const QRectF shown = rect.intersected(clip);
    const QString name = item->objectName();
    QString childPath = path;
    if (!name.isEmpty()) {
        // Unnamed items add nothing to the path, so a named item below them follows its nearest
        // named ancestor, as in "playerScreen/title".
        childPath = path.isEmpty() ? name : path + QLatin1Char('/') + name;
        if (!shown.isEmpty()) {
            Json e = {{"name", s(name)},
                      {"path", s(childPath)},
                      {"x", std::lround(shown.x())},
                      {"y", std::lround(shown.y())},
                      {"w", std::lround(shown.width())},
                      {"h", std::lround(shown.height())},
                      {"visible", true},
                      {"enabled", item->isEnabled()},
                      {"activeFocus", item->hasActiveFocus()}};
            if (const auto text = shownText(item))
                e["text"] = s(*text);
            if (name == QLatin1String(kPlayerScreen)) {
                if (const auto* session = item->property("session").value<QObject*>()) {
                    Json player = Json::object();
                    for (const char* field : kPlayerFields)
                        player[field] = valueOf(session->property(field));
                    e["player"] = std::move(player);
                }
            }
            out.push_back(std::move(e));
        }
    }
    // Only an item that clips narrows the area for its children. Without clipping a child may
    // stick out of its parent, so it is still visited when the parent itself is not shown.
    const QRectF inner = item->clip() ? clip.intersected(rect) : clip;
    for (QQuickItem* child : item->childItems())
        visit(child, opacity, inner, childPath, out);
}

void writeIfChanged(const QString& path, const QByteArray& bytes, QByteArray& last)
{
    if (bytes == last && QFile::exists(path))
        return;
    QSaveFile f(path);
    // The bytes are remembered only after a successful commit, so a failed write is tried again on
    // the next tick.
    if (f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size() && f.commit())
        last = bytes;
}

} // namespace

QByteArray UiDump::snapshot(QQuickWindow* window)
{
    Json items = Json::array();
    if (window && window->contentItem())
        visit(window->contentItem(), 1.0, QRectF(0, 0, window->width(), window->height()), QString(), items);
    return QByteArray::fromStdString(items.dump());
}

void UiDump::startIfWanted(QQuickWindow* window)
{
    const QString path = qEnvironmentVariable("QUENDAL_UI_DUMP");
    if (path.isEmpty() || !window)
        return;
    AppLog::d(log_tag::kUiDump, QStringLiteral("writing the window's items to %1").arg(path));
    // Real time, not Clock: the reader outside runs on the wall clock.
    auto* timer = new QTimer(window);
    // Shared by the copies of the callback, so the last written bytes outlive a single tick.
    auto last = std::make_shared<QByteArray>();
    QObject::connect(timer, &QTimer::timeout, window, [window = QPointer<QQuickWindow>(window), path, last] {
        if (window)
            writeIfChanged(path, snapshot(window), *last);
    });
    timer->start(kIntervalMs);
}
