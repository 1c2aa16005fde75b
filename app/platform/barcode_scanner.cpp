/*
 * Passes every fifth camera frame through decode and offer until one text is taken; from then on
 * done_ makes onFrame and offer return at once, and nothing here resets it. decode keeps no state
 * and works on any single image.
 */
#include "barcode_scanner.h"

#include <QVideoFrame>

#define ZX_USE_UTF8 1 // texts as UTF-8; the wide form is going away
#include <ZXing/ReadBarcode.h>

void BarcodeScanner::setVideoSink(QVideoSink* sink)
{
    if (sink_ == sink)
        return;
    // The old sink must be cut off, or its signals would still trigger onFrame.
    if (sink_)
        disconnect(sink_, nullptr, this, nullptr);
    sink_ = sink;
    if (sink_)
        connect(sink_, &QVideoSink::videoFrameChanged, this, &BarcodeScanner::onFrame);
    Q_EMIT videoSinkChanged();
}

QStringList BarcodeScanner::decode(const QImage& image)
{
    QStringList out;
    if (image.isNull())
        return out;
    const QImage gray = image.convertToFormat(QImage::Format_Grayscale8);
    // The view only borrows gray's pixels, so gray must outlive it. Rows are padded to four bytes,
    // 101 pixels taking 104, hence the explicit line length.
    const ZXing::ImageView view(gray.constBits(), gray.width(), gray.height(), ZXing::ImageFormat::Lum,
                                int(gray.bytesPerLine()));
    ZXing::DecodeHints hints;
    hints.setFormats(ZXing::BarcodeFormat::QRCode);
    for (const ZXing::Result& r : ZXing::ReadBarcodes(view, hints)) {
        if (r.isValid())
            out.append(QString::fromStdString(r.text()));
    }
    return out;
}

bool BarcodeScanner::offer(const QStringList& texts)
{
    if (done_)
        return false;
    for (const QString& text : texts) {
        if (!text.isEmpty()) {
            // Set before the signal, so that a handler reading done or calling offer again already
            // sees the end.
            done_ = true;
            Q_EMIT detected(text);
            return true;
        }
    }
    return false;
}

void BarcodeScanner::onFrame()
{
    // A few frames a second are plenty for a code held still.
    if (done_ || !sink_ || (frames_++ % 5) != 0)
        return;
    offer(decode(sink_->videoFrame().toImage()));
}
