#include "widgets/text_spacing.h"

#include <QTextBlock>
#include <QTextBlockFormat>
#include <QTextCursor>
#include <QTextDocument>

void TextSpacing::setLineHeight(QQuickTextDocument* document, qreal factor) const
{
    QTextDocument* doc = document ? document->textDocument() : nullptr;
    if (!doc)
        return;
    // A change of format is a change of text to the item, which calls this again: only a document
    // that is not yet spaced is touched, so the second call ends it.
    const qreal percent = factor * 100;
    bool spaced = true;
    for (QTextBlock b = doc->begin(); spaced && b.isValid(); b = b.next()) {
        const QTextBlockFormat f = b.blockFormat();
        spaced = f.lineHeightType() == QTextBlockFormat::ProportionalHeight && qFuzzyCompare(f.lineHeight(), percent);
    }
    if (spaced)
        return;
    QTextCursor cursor(doc);
    cursor.select(QTextCursor::Document);
    QTextBlockFormat format;
    format.setLineHeight(percent, QTextBlockFormat::ProportionalHeight);
    cursor.mergeBlockFormat(format);
}
