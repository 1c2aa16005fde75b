// Posters and logos from http/https: disk cache, decoding at a reduced width, the decoded cache.
#pragma once

#include <QCoroTask>
#include <QImage>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <functional>

class QQmlEngine;
class QJSEngine;

struct LoadedImage {
    QImage image;
    QString error; // empty when the image loaded
    bool ok() const { return error.isEmpty(); }
};

// The QML singleton "ImageLoader" turns an address into a source for Image through our provider;
// the first use on an engine installs that provider.
class ImageLoader : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    static constexpr int kDefaultDecodeWidth = 240;
    static inline const QString kProviderId = QStringLiteral("quendal-net");

    static ImageLoader* create(QQmlEngine* engine, QJSEngine*);
    static void install(QQmlEngine* engine);

    // Memory first, then the disk cache, then the network; one fetch serves every caller that
    // asks for the same address and width meanwhile. `decodeWidth` <= 0 keeps the full width.
    static QCoro::Task<LoadedImage> load(QUrl url, int decodeWidth = kDefaultDecodeWidth);
    static void fetch(const QUrl& url, int decodeWidth, std::function<void(const LoadedImage&)> done);

    static QString diskCacheDir();
    static QString cacheKey(const QUrl& url, int decodeWidth);

    // "image://quendal-net/<address, base64url>" for Image.source.
    Q_INVOKABLE QUrl source(const QString& url) const;
    static QUrl urlFromProviderId(const QString& id);

private:
    ImageLoader() = default;
};
