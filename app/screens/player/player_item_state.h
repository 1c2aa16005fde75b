// What the library knows of the playing item: saved for offline viewing, saving now, paused, and
// whether it is a favourite. Looked up at opening, then kept current by the download events and
// the menus' own changes.
#pragma once

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

struct DownloadProgress;

class PlayerItemState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the player screen owns it")
    Q_PROPERTY(bool isFavorite READ isFavorite NOTIFY changed)
    Q_PROPERTY(bool downloadSaved READ downloadSaved NOTIFY changed)
    Q_PROPERTY(bool downloadActive READ downloadActive NOTIFY changed)
    Q_PROPERTY(bool downloadPaused READ downloadPaused NOTIFY changed)
    Q_PROPERTY(double downloadProgress READ downloadProgress NOTIFY changed)

public:
    explicit PlayerItemState(QObject* parent = nullptr) : QObject(parent) {}

    QCoro::Task<void> checkDownload(QString url);
    QCoro::Task<void> checkFavorite(qint64 id, QString kind);
    // One event of the download stream, for the item whose play URL is `url`.
    void onDownloadEvent(const DownloadProgress& event, const QString& url);
    void setFavorite(bool favorite);
    void markSaving(); // a start or a resume was asked for
    void close() { closed_ = true; } // late answers change nothing from here on

    bool isFavorite() const { return isFavorite_; }
    bool downloadSaved() const { return downloadSaved_; }
    bool downloadActive() const { return downloadActive_; }
    bool downloadPaused() const { return downloadPaused_; }
    double downloadProgress() const { return downloadProgress_; }

Q_SIGNALS:
    void changed();

private:
    void redraw();

    bool isFavorite_ = false;
    bool downloadSaved_ = false, downloadActive_ = false, downloadPaused_ = false;
    double downloadProgress_ = 0;
    bool closed_ = false;
};
