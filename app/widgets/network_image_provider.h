// The Image provider behind TvNetworkImage: hands requests to ImageLoader on the UI thread.
#pragma once

#include <QImage>
#include <QMutex>
#include <QQuickAsyncImageProvider>
#include <QQuickImageResponse>

// Image asks for "image://quendal-net/<id>" with sourceSize.width as the decode width.
class NetworkImageProvider : public QQuickAsyncImageProvider {
public:
    QQuickImageResponse* requestImageResponse(const QString& id, const QSize& requestedSize) override;
};

// Lives on the toolkit's image-reader thread; the answer arrives from the UI thread queued.
class NetworkImageResponse : public QQuickImageResponse {
    Q_OBJECT
public:
    NetworkImageResponse(const QString& id, int decodeWidth);
    QQuickTextureFactory* textureFactory() const override;
    QString errorString() const override;

private:
    void deliver(const QImage& image, const QString& error);

    mutable QMutex mutex_;
    QImage image_;
    QString error_;
};

// Made on the reader thread and moved to the UI thread, where it runs the load. A response that
// is gone by then simply misses the answer (its queued connection went with it).
class NetworkImageRelay : public QObject {
    Q_OBJECT
public:
    NetworkImageRelay(const QString& id, int decodeWidth) : id_(id), decodeWidth_(decodeWidth) {}
    Q_INVOKABLE void start();

Q_SIGNALS:
    void done(const QImage& image, const QString& error);

private:
    QString id_;
    int decodeWidth_;
};
