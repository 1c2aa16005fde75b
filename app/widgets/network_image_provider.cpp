/*
 * Serves image requests asynchronously: each response makes a relay, which moves to the
 * application thread, fetches through ImageLoader and sends the result back by a queued signal.
 * The response stores it under a mutex, then reports that it has finished.
 */
#include "network_image_provider.h"

#include "image_loader.h"

#include <QCoreApplication>
#include <QQuickTextureFactory>

QQuickImageResponse* NetworkImageProvider::requestImageResponse(const QString& id, const QSize& requestedSize)
{
    // Without a requested width, 0 asks for the full size.
    return new NetworkImageResponse(id, requestedSize.width() > 0 ? requestedSize.width() : 0);
}

NetworkImageResponse::NetworkImageResponse(const QString& id, int decodeWidth)
{
    auto* relay = new NetworkImageRelay(id, decodeWidth);
    connect(relay, &NetworkImageRelay::done, this, &NetworkImageResponse::deliver, Qt::QueuedConnection);
    relay->moveToThread(QCoreApplication::instance()->thread());
    // Queued after the move, so start runs on the application thread.
    QMetaObject::invokeMethod(relay, "start", Qt::QueuedConnection);
}

QQuickTextureFactory* NetworkImageResponse::textureFactory() const
{
    QMutexLocker lock(&mutex_);
    return QQuickTextureFactory::textureFactoryForImage(image_);
}

QString NetworkImageResponse::errorString() const
{
    QMutexLocker lock(&mutex_);
    return error_;
}

void NetworkImageResponse::deliver(const QImage& image, const QString& error)
{
    {
        QMutexLocker lock(&mutex_);
        image_ = image;
        error_ = error;
    }
    // Emitted outside the lock: a listener that reads the result at once would otherwise block on
    // the same mutex.
    Q_EMIT finished();
}

void NetworkImageRelay::start()
{
    const QUrl url = ImageLoader::urlFromProviderId(id_);
    ImageLoader::fetch(url, decodeWidth_, [this](const LoadedImage& result) {
        Q_EMIT done(result.image, result.error);
        deleteLater();
    });
}
