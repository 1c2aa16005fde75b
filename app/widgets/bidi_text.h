// Provider texts mix scripts ("[AR] رياضة 3 4K"). Each is laid out by its own first strong
// character; in a left-to-right one, European digits right after Arabic or Hebrew letters would
// join the right-to-left run and swap places with what follows ("[AR] 4 3 رياضةK"). A left-to-
// right mark before such digits keeps every part in the order it was written.
#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace bidi_text {
QString logical(const QString& text);
} // namespace bidi_text

class BidiText : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    using QObject::QObject;

    Q_INVOKABLE QString logical(const QString& text) const { return bidi_text::logical(text); }
};
