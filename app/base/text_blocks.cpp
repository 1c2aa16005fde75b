#include "text_blocks.h"

#include "memory_hint.h"

#include <QStringDecoder>
#include <QUtf8StringView>

namespace {

// Texts longer than this get their own allocation, so a block is not left mostly empty.
constexpr qsizetype kLongText = TextBlocks::kBlockUnits / 16;

// Every text takes at least two units (one and its null), so a block never holds more.
constexpr int kMostTexts = int(TextBlocks::kBlockUnits / 2);

} // namespace

TextBlocks::~TextBlocks() { retire(); }

// The block was counted once for this maker and once for each text it could still hold; what
// it did not make is given back. The last text alive frees the block.
void TextBlocks::retire()
{
    if (!block_)
        return;
    const int unused = kMostTexts - made_ + 1;
    if (block_->ref_.fetchAndSubOrdered(unused) == unused)
        QTypedArrayData<char16_t>::deallocate(block_);
    block_ = nullptr;
    next_ = end_ = nullptr;
}

bool TextBlocks::room(qsizetype units)
{
    if (end_ - next_ >= units)
        return true;
    retire();
    auto [header, data] = QTypedArrayData<char16_t>::allocate(kBlockUnits);
    if (!data)
        return false;
    // One atomic add for all the texts the block can hold, rather than one per text made.
    header->ref_.fetchAndAddRelaxed(kMostTexts);
    block_ = header;
    made_ = 0;
    next_ = data;
    end_ = data + kBlockUnits;
    memory_hint::prefault(data, size_t(kBlockUnits) * sizeof(char16_t));
    return true;
}

QByteArrayView TextBlocks::capped(QByteArrayView utf8)
{
    if (utf8.size() <= kMaxTextBytes)
        return utf8;
    qsizetype end = kMaxTextBytes;
    while (end > 0 && (uchar(utf8[end]) & 0xC0) == 0x80) // not inside a character
        --end;
    return utf8.first(end);
}

QString TextBlocks::fromUtf8(QByteArrayView whole)
{
    const QByteArrayView utf8 = capped(whole);
    const qsizetype n = utf8.size();
    // UTF-8 never takes fewer bytes than UTF-16 takes units; one more for the terminating null,
    // which QString keeps after its text.
    if (n == 0 || n > kLongText || !room(n + 1))
        return QString::fromUtf8(utf8);
    const uchar* in = reinterpret_cast<const uchar*>(utf8.data());
    char16_t* out = next_;
    // Both loops without an early exit, so the compiler makes them vector loops: most texts of a
    // list are ASCII.
    uchar high = 0;
    for (qsizetype i = 0; i < n; ++i)
        high |= in[i];
    if (high < 0x80) {
        for (qsizetype i = 0; i < n; ++i)
            out[i] = in[i];
        out += n;
    } else {
        // Invalid bytes are left to QString::fromUtf8, whose replacements are the ones to match.
        if (!QUtf8StringView(utf8).isValidUtf8())
            return QString::fromUtf8(utf8);
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        out = reinterpret_cast<char16_t*>(decoder.appendToBuffer(reinterpret_cast<QChar*>(out), utf8));
    }
    const qsizetype size = out - next_;
    *out++ = u'\0';
    ++made_;
    QString text(QString::DataPointer(static_cast<QTypedArrayData<char16_t>*>(block_), next_, size));
    next_ = out;
    return text;
}
