// The saved-content screen's state: every saved or saving title with live progress, speed and
// time left, the storage used against the limit, and the controls of each item.
#pragma once

#include "downloads_list_model.h"

#include "services/downloads/download_item.h"

#include <QCoroTask>
#include <QHash>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

class XtreamService;

class DownloadsScreenState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // What the player is handed when a saved item plays.
    Q_PROPERTY(XtreamService* service READ service WRITE setService NOTIFY serviceChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
    // "" while the stored list reads; otherwise the line the empty state shows.
    Q_PROPERTY(QString listError READ listError NOTIFY loadingChanged)
    Q_PROPERTY(DownloadsListModel* items READ items CONSTANT)
    Q_PROPERTY(QString storageText READ storageText NOTIFY storageChanged)
    Q_PROPERTY(double storageFraction READ storageFraction NOTIFY storageChanged)
    Q_PROPERTY(bool storageNearlyFull READ storageNearlyFull NOTIFY storageChanged)
    Q_PROPERTY(QString speedText READ speedText NOTIFY speedChanged) // "" while nothing moves
public:
    explicit DownloadsScreenState(QObject* parent = nullptr);
    ~DownloadsScreenState() override;

    XtreamService* service() const;
    void setService(XtreamService* s);
    bool loading() const { return loading_; }
    QString listError() const { return listError_; }
    DownloadsListModel* items() { return &model_; }
    QString storageText() const;
    double storageFraction() const;
    bool storageNearlyFull() const { return storageFraction() > 0.9; }
    QString speedText() const;
    double speedOf(const QString& id) const { return speed_.value(id, 0); }

    Q_INVOKABLE void initState(); // loads and subscribes to the broadcast
    Q_INVOKABLE void dispose();   // ends the subscription
    Q_INVOKABLE void reload();
    Q_INVOKABLE void pause(const QString& id);
    Q_INVOKABLE void cancel(const QString& id);
    Q_INVOKABLE void resume(const QString& id);
    Q_INVOKABLE void restart(const QString& id);
    Q_INVOKABLE void retry(const QString& id);
    Q_INVOKABLE void play(const QString& id);
    Q_INVOKABLE void remove(const QString& id);
    Q_INVOKABLE void clearAll();

    QCoro::Task<void> retryDownload(QString id);
    QCoro::Task<void> restartDownload(QString id);
    QCoro::Task<void> deleteDownload(QString id);
    QCoro::Task<void> deleteAllDownloads();
    QCoro::Task<void> playDownload(QString id);
    void onProgress(const DownloadProgress& event);

Q_SIGNALS:
    void serviceChanged();
    void loadingChanged();
    void storageChanged();
    void speedChanged();

private:
    QCoro::Task<void> _load();
    DownloadRow rowFor(const DownloadItem& item) const;
    void refreshRow(const QString& id);
    std::optional<DownloadItem> itemOf(const QString& id) const;
    void forget(const QString& id);
    // Runs a manager call, then reloads; a refusal shows in a snack bar.
    QCoro::Task<void> thenLoad(QCoro::Task<void> call, bool showRefusal);

    struct Sample {
        qint64 bytes = 0;
        qint64 atMs = 0;
    };

    QPointer<XtreamService> service_;
    DownloadsListModel model_;
    qint64 used_ = 0;
    qint64 limit_ = 2'147'483'648;
    bool loading_ = true;
    QString listError_;
    quint64 loadGeneration_ = 0;
    QHash<QString, DownloadProgress> latest_;
    QHash<QString, QString> waiting_;
    QHash<QString, Sample> samples_;
    QHash<QString, double> speed_;
    QMetaObject::Connection subscription_;
};
