// Line spacing for selectable text: TextEdit has no lineHeight of its own.
#pragma once

#include <QObject>
#include <QQuickTextDocument>
#include <QtQml/qqmlregistration.h>

class TextSpacing : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    using QObject::QObject;

    // Every line of `document` becomes `factor` times its natural height.
    Q_INVOKABLE void setLineHeight(QQuickTextDocument* document, qreal factor) const;
};
