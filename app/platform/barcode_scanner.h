// Reads QR codes from camera frames (ZXing over Qt Multimedia): the first code with a text is
// taken, once.
#pragma once

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QVideoSink>
#include <QtQml/qqmlregistration.h>

class BarcodeScanner : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QVideoSink* videoSink READ videoSink WRITE setVideoSink NOTIFY videoSinkChanged)
    Q_PROPERTY(bool done READ done NOTIFY detected)
public:
    using QObject::QObject;

    QVideoSink* videoSink() const { return sink_; }
    void setVideoSink(QVideoSink* sink);
    bool done() const { return done_; }

    // The texts of the QR codes in the image, in the order found.
    static QStringList decode(const QImage& image);
    // What a detection does: takes the first non-empty text unless one was taken before.
    Q_INVOKABLE bool offer(const QStringList& texts);

Q_SIGNALS:
    void videoSinkChanged();
    void detected(const QString& text);

private:
    void onFrame();

    QPointer<QVideoSink> sink_;
    bool done_ = false;
    int frames_ = 0;
};
