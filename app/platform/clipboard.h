// The system clipboard's text.
#pragma once

#include <QString>

namespace clipboard {

void setText(const QString& text);
void clear();
QString text();

} // namespace clipboard
