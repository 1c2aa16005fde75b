/*
 * Steps through a list of items by index: next, previous and direct jumps end in move(), which
 * emits leaving() while the old index stands, then sets the new one and emits moved(). The range
 * checks sit in playNext() and playPrev(), so moveTo() needs a valid index from its caller. Two
 * static helpers turn the list into variants and back.
 */
#include "player_queue.h"

#include "base/clock.h"

#include <QVariantMap>

void PlayerQueue::start(QList<PlayerItem> items, int index)
{
    items_ = std::move(items);
    index_ = index;
}

QString PlayerQueue::nextTitle() const
{
    return index_ + 1 >= 0 && index_ + 1 < items_.size() ? items_.at(index_ + 1).title : QString();
}

void PlayerQueue::playNext()
{
    if (advancing_ || !hasNext())
        return;
    // Set before move(), so a slot that calls playNext() again from moved() is turned away.
    advancing_ = true;
    move(index_ + 1, true, true);
    Clock::callAfter(std::chrono::seconds(2), this, [this] { advancing_ = false; });
}

void PlayerQueue::playPrev()
{
    if (hasPrevious())
        move(index_ - 1, true, false);
}

void PlayerQueue::moveTo(int index, bool resetDismissed) { move(index, resetDismissed, false); }

void PlayerQueue::move(int index, bool resetDismissed, bool finishing)
{
    Q_EMIT leaving(index_, finishing);
    if (resetDismissed)
        dismissedNextIndex_ = -1;
    index_ = index;
    Q_EMIT moved(index);
}

QVariantList PlayerQueue::toVariant(const QList<PlayerItem>& items)
{
    QVariantList out;
    for (const auto& i : items)
        out.append(QVariantMap{{"title", i.title}, {"url", i.url}, {"icon", i.icon}, {"seriesId", i.seriesId}});
    return out;
}

QList<PlayerItem> PlayerQueue::fromVariant(const QVariantList& list)
{
    QList<PlayerItem> out;
    for (const auto& v : list) {
        const auto m = v.toMap();
        out.append(PlayerItem{m.value("title").toString(), m.value("url").toString(), m.value("icon").toString(),
                              m.value("seriesId").toLongLong()});
    }
    return out;
}
