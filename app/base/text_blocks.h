// Many short texts made from UTF-8 into a few shared blocks of memory.
#pragma once

#include "base/limits.h"

#include <QByteArrayView>
#include <QString>

// A parse of a large list makes millions of short texts that live and die together. Each made
// here is an ordinary QString, but it shares its block with its neighbours: one allocation per
// block instead of one per text, and the block's pages are mapped in one request instead of one
// fault per page (a fault costs the first parse of a process more than the parse itself).
// A text that is changed later is copied out first, as any shared QString is; a block is freed
// with the last text that uses it, so one text kept alone keeps its 60 KiB. Not thread-safe: one
// maker per parse; the texts themselves go to any thread, as QStrings do.
class TextBlocks {
public:
    TextBlocks() = default;
    TextBlocks(const TextBlocks&) = delete;
    TextBlocks& operator=(const TextBlocks&) = delete;
    ~TextBlocks();

    // The same text as QString::fromUtf8(capped(utf8)), null and empty alike.
    QString fromUtf8(QByteArrayView utf8);

    // A provider's text field kept to the stored-text bound as held (two bytes per UTF-16 unit), cut
    // before its first character that would pass it: a name of megabytes is no name, and ten
    // thousand of them would hold gigabytes.
    static constexpr qsizetype kMaxTextBytes = limits::kTextBytes / 2;
    static QByteArrayView capped(QByteArrayView utf8);

    // In UTF-16 units, the terminating nulls included. With its header a block stays under
    // 64 KiB, the size from which each free makes glibc sweep its lists of small free chunks.
    static constexpr qsizetype kBlockUnits = 30 * 1024;

private:
    bool room(qsizetype units);
    void retire();

    QArrayData* block_ = nullptr; // the block texts are made in now
    int made_ = 0;                // texts made in it
    char16_t* next_ = nullptr;
    char16_t* end_ = nullptr;
};
