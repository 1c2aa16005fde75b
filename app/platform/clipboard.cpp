/*
 * Wraps the GUI application's clipboard; without one, setText and clear do nothing and text gives
 * an empty string.
 */
#include "clipboard.h"

#include <QClipboard>
#include <QGuiApplication>

namespace clipboard {

void setText(const QString& text)
{
    if (QClipboard* board = QGuiApplication::clipboard())
        board->setText(text);
}

void clear()
{
    if (QClipboard* board = QGuiApplication::clipboard())
        board->clear();
}

QString text()
{
    QClipboard* board = QGuiApplication::clipboard();
    return board ? board->text() : QString();
}

} // namespace clipboard
