// The player's queue: the items of the opening (episodes, channels), the one playing, and the
// moves between them. The screen hears of a move before and after the index changes.
#pragma once

#include "models/player_item.h"

#include <QList>
#include <QObject>
#include <QVariantList>

class PlayerQueue : public QObject {
    Q_OBJECT

public:
    explicit PlayerQueue(QObject* parent = nullptr) : QObject(parent) {}

    void start(QList<PlayerItem> items, int index);
    const QList<PlayerItem>& items() const { return items_; }
    int index() const { return index_; }
    bool hasCurrent() const { return index_ >= 0 && index_ < items_.size(); }
    const PlayerItem& current() const { return items_.at(index_); } // only with hasCurrent()
    bool hasPrevious() const { return index_ > 0; }
    bool hasNext() const { return index_ < items_.size() - 1; }
    QString nextTitle() const;
    bool advancing() const { return advancing_; }
    int dismissedNextIndex() const { return dismissedNextIndex_; }
    bool nextDismissed() const { return index_ == dismissedNextIndex_; }
    void dismissNext() { dismissedNextIndex_ = index_; }

    // Nothing while a move to the next item is under 2 s old: an end of file and a key together
    // skip one item, not two.
    void playNext();
    void playPrev();
    // The episode list keeps a dismissed next-episode card dismissed.
    void moveTo(int index, bool resetDismissed = true);

    static QVariantList toVariant(const QList<PlayerItem>& items);
    static QList<PlayerItem> fromVariant(const QVariantList& list);

Q_SIGNALS:
    // The index is still the item left's; `finishing` when it is left for the next one in line.
    void leaving(int index, bool finishing);
    void moved(int index);

private:
    void move(int index, bool resetDismissed, bool finishing);

    QList<PlayerItem> items_;
    int index_ = 0;
    int dismissedNextIndex_ = -1;
    bool advancing_ = false;
};
