#include "qr_code_item.h"

#include "platform/qr_code.h"

#include <QPainter>
#include <QQuickWindow>

QrCodeItem::QrCodeItem(QQuickItem* parent) : QQuickPaintedItem(parent) {}

void QrCodeItem::setText(const QString& text)
{
    if (text_ == text)
        return;
    text_ = text;
    Q_EMIT textChanged();
    update();
}

void QrCodeItem::paint(QPainter* painter)
{
    // Device pixels, so each module stays a whole number of them on a scaled screen.
    const qreal dpr = window() ? window()->effectiveDevicePixelRatio() : 1.0;
    const int side = int(qMin(width(), height()) * dpr);
    if (side <= 0 || text_.isEmpty())
        return;
    QImage image = qr_code::render(text_, side);
    image.setDevicePixelRatio(dpr);
    painter->drawImage(QPointF((width() - side / dpr) / 2, (height() - side / dpr) / 2), image);
}
