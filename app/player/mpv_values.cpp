/*
 * Copies libmpv's values into QVariants: fromProperty unwraps an observed node and fromNode walks
 * it, calling itself for array and map entries. Text and containers are copied, so a result
 * outlives the event it came from; the node's memory stays with the caller.
 */
#include "mpv_values.h"

#include <QVariantList>
#include <QVariantMap>

#include <mpv/client.h>

namespace mpv_values {

QVariant fromNode(const mpv_node& n)
{
    switch (n.format) {
    case MPV_FORMAT_STRING:
    case MPV_FORMAT_OSD_STRING: return QString::fromUtf8(n.u.string);
    case MPV_FORMAT_FLAG: return bool(n.u.flag);
    case MPV_FORMAT_INT64: return qlonglong(n.u.int64);
    case MPV_FORMAT_DOUBLE: return n.u.double_;
    case MPV_FORMAT_NODE_ARRAY: {
        QVariantList list;
        for (int i = 0; i < n.u.list->num; ++i)
            list.append(fromNode(n.u.list->values[i]));
        return list;
    }
    case MPV_FORMAT_NODE_MAP: {
        QVariantMap map;
        for (int i = 0; i < n.u.list->num; ++i)
            map.insert(QString::fromUtf8(n.u.list->keys[i]), fromNode(n.u.list->values[i]));
        return map;
    }
    // MPV_FORMAT_NONE and byte arrays end here as invalid values; inside a list they still take
    // their place, so indexes match libmpv's.
    default: return {};
    }
}

QVariant fromProperty(const mpv_event_property& p)
{
    // Only node format is read, so a property observed in another format comes out invalid, just
    // like an unavailable one.
    if (p.format == MPV_FORMAT_NODE && p.data)
        return fromNode(*static_cast<mpv_node*>(p.data));
    return {};
}

bool isYes(const QVariant& v)
{
    return v.typeId() == QMetaType::Bool ? v.toBool() : v.toString() == QLatin1String("yes");
}

} // namespace mpv_values
