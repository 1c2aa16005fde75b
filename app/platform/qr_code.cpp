/*
 * Encodes text into a matrix of dark flags and paints that matrix into a square image. render()
 * calls encode() itself and leaves the image plain white when there is no code or no room for it.
 */
#include "qr_code.h"

#include <QPainter>

#include <qrencode.h>

namespace qr_code {

Matrix encode(const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    QRcode* code =
        QRcode_encodeData(int(utf8.size()), reinterpret_cast<const unsigned char*>(utf8.constData()), 0, QR_ECLEVEL_L);
    Matrix m;
    if (!code)
        return m;
    m.size = code->width;
    m.dark.resize(size_t(m.size) * size_t(m.size));
    // Only the lowest bit of libqrencode's byte says dark or light.
    for (size_t i = 0; i < m.dark.size(); ++i)
        m.dark[i] = code->data[i] & 1;
    QRcode_free(code);
    return m;
}

QImage render(const QString& text, int side)
{
    QImage image(side, side, QImage::Format_RGB32);
    image.fill(Qt::white);
    const Matrix m = encode(text);
    // A side below the matrix size would make the module width zero.
    if (m.size == 0 || side < m.size)
        return image;
    const int module = side / m.size; // whole pixels, or the code blurs when scanned off a screen
    // With side 200 and 29 modules, each is 6 pixels wide, the code takes 174, and 13 remain on
    // either side.
    const int offset = (side - module * m.size) / 2;
    QPainter p(&image);
    for (int y = 0; y < m.size; ++y) {
        for (int x = 0; x < m.size; ++x) {
            if (m.at(x, y))
                p.fillRect(offset + x * module, offset + y * module, module, module, Qt::black);
        }
    }
    return image;
}

} // namespace qr_code
