// The system clipboard's text.
#pragma once

#include <QString>

namespace clipboard {

void setText(const QString& text);
QString text();

} // namespace clipboard
