// QR codes at error-correction level L (libqrencode), drawn with whole-pixel modules.
#pragma once

#include <QImage>
#include <QString>

#include <vector>

namespace qr_code {

// The modules of the code for the UTF-8 text, row by row (true: dark); empty when it cannot be made.
struct Matrix {
    int size = 0;
    std::vector<bool> dark;
    bool at(int x, int y) const { return dark[size_t(y) * size_t(size) + size_t(x)]; }
};
Matrix encode(const QString& text);

// The code drawn into a square of `side` pixels: each module the same whole number of pixels,
// centred, dark on white.
QImage render(const QString& text, int side);

} // namespace qr_code
