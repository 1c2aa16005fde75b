// The movie dialog's state: metadata, warnings and languages as they arrive, and the Record button.
#pragma once

#include "models/catalogue_records.h"
#include "services/downloads/download_service.h"
#include "services/enrichment/content_warning_service.h"
#include "services/enrichment/content_warning_settings.h"
#include "services/enrichment/imdb_service.h"
#include "services/enrichment/language_probe.h"
#include "services/provider/xtream_service.h"

#include <QCoroTask>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <optional>

// Backs the movie dialog: QML sets the stream, url and service inputs, calls initState(), and then
// reads everything back through bound properties. Look-up results sit in optional members, so a
// getter can answer before its data has arrived. The display properties fed by those results share
// the changed() signal, so one emit after several members are updated refreshes their bindings
// together. The coroutines behind the look-ups and the Record button are private; the view reaches
// them only through the invokable methods.
class MovieDetailDialogState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // Inputs, set by the dialog before initState().
    Q_PROPERTY(QVariantMap stream READ streamMap WRITE setStreamMap NOTIFY inputsChanged)
    Q_PROPERTY(QString url MEMBER url_ NOTIFY inputsChanged)
    Q_PROPERTY(XtreamService* service READ service WRITE setService NOTIFY inputsChanged)
    // What the view shows.
    Q_PROPERTY(QString title READ title NOTIFY inputsChanged)
    Q_PROPERTY(QStringList versionChips READ versionChips NOTIFY inputsChanged)
    Q_PROPERTY(QString posterUrl READ posterUrl NOTIFY changed)
    Q_PROPERTY(bool hasImdb READ hasImdb NOTIFY changed)
    Q_PROPERTY(QString certification READ certification NOTIFY changed)
    Q_PROPERTY(QColor certColor READ certColor NOTIFY changed)
    Q_PROPERTY(bool probingLanguages READ probingLanguages NOTIFY changed)
    Q_PROPERTY(QString languagesText READ languagesText NOTIFY changed)
    Q_PROPERTY(bool languagesEnglish READ languagesEnglish NOTIFY changed)
    Q_PROPERTY(QVariantMap ratings READ ratings NOTIFY changed)
    Q_PROPERTY(QStringList facts READ facts NOTIFY changed)
    Q_PROPERTY(QString overview READ overview NOTIFY changed)
    Q_PROPERTY(QString director READ director NOTIFY changed)
    Q_PROPERTY(QVariantList cast READ cast NOTIFY changed)
    Q_PROPERTY(QVariantMap warnings READ warnings NOTIFY changed)
    Q_PROPERTY(QString recordState READ recordState NOTIFY changed)
    Q_PROPERTY(QString recordLabel READ recordLabel NOTIFY changed)
    Q_PROPERTY(double downloadProgress READ downloadProgress NOTIFY changed)
    Q_PROPERTY(QString downloadMessage READ downloadMessage NOTIFY changed)
    Q_PROPERTY(bool statusBarShown READ statusBarShown NOTIFY changed)
    Q_PROPERTY(bool covered READ covered NOTIFY coveredChanged)
public:
    static constexpr int kMaxCast = 12;

    explicit MovieDetailDialogState(QObject* parent = nullptr);
    ~MovieDetailDialogState() override;

    // Static, so the Movies tab can pack a movie into the dialog's properties before a dialog
    // exists; setStreamMap() unpacks it again with streamFromMap(). A field has to be handled in
    // both directions or it is lost on the way.
    static QVariantMap streamToMap(const VodStream& movie);
    static VodStream streamFromMap(const QVariantMap& map);

    void setStream(VodStream movie);
    const VodStream& stream() const { return stream_; }
    QVariantMap streamMap() const { return streamToMap(stream_); }
    void setStreamMap(const QVariantMap& map) { setStream(streamFromMap(map)); }
    // For C++ callers. QML writes url_ directly through the MEMBER property, so logic added to
    // this setter would not run for them.
    void setUrl(const QString& url) { url_ = url; }
    XtreamService* service() const { return service_.data(); }
    void setService(XtreamService* service) { service_ = service; }

    QString title() const;
    QStringList versionChips() const;
    QString posterUrl() const;
    bool hasImdb() const { return imdb_.has_value(); }
    QString certification() const { return imdb_ ? imdb_->certification : QString(); }
    // Without metadata this is a default QColor, which is invalid; hasImdb tells the view whether
    // the colour means anything.
    QColor certColor() const { return imdb_ ? imdb_->certColor() : QColor(); }
    bool probingLanguages() const { return probingLanguages_; }
    QString languagesText() const;
    bool languagesEnglish() const;
    QVariantMap ratings() const;
    QStringList facts() const;
    QString overview() const;
    QString director() const;
    QVariantList cast() const;
    QVariantMap warnings() const;
    QString recordState() const; // "saved", "recording", "paused" or "idle"
    QString recordLabel() const;
    double downloadProgress() const { return downloadProgress_; }
    // QML sees the same empty string for no message and for an empty one; statusBarShown() still
    // tells them apart, because it tests the optional itself.
    QString downloadMessage() const { return downloadMessage_.value_or(QString()); }
    // A message alone keeps the bar up: with downloading_ and downloadPaused_ both false, it stays
    // until downloadMessage_ is reset.
    bool statusBarShown() const { return downloading_ || downloadPaused_ || downloadMessage_.has_value(); }
    bool covered() const { return covered_; }

    Q_INVOKABLE void initState(); // the three look-ups and the progress subscription; once
    Q_INVOKABLE void dispose();   // stops following the progress broadcast
    Q_INVOKABLE void recordAction(); // the Record button: the action its state offers
    Q_INVOKABLE void showWarningDetail(int chip);
    Q_INVOKABLE void manageRecordings();

    void onProgress(const DownloadProgress& event);

    const std::optional<ContentRating>& rating() const { return rating_; }

Q_SIGNALS:
    void inputsChanged();
    void changed();
    void coveredChanged();

private:
    QCoro::Task<void> _fetchImdb();
    QCoro::Task<void> _probeLanguages();
    QCoro::Task<void> _checkDownloadStatus();
    QCoro::Task<void> _startDownload();
    QCoro::Task<void> _resumeDownload();
    QCoro::Task<void> _pauseDownload();
    // Parameters are taken by value because a coroutine copies them into its frame; references
    // could dangle once it suspends.
    QCoro::Task<void> _showWarningDetail(QString category, QList<ContentWarning> group);
    // Worked out from url_ on each call, so url_ must be set before a download is looked up, and
    // changing it points the dialog at another download.
    QString downloadId() const { return DownloadService::idFromUrl(url_); }
    QList<ContentWarning> flagged() const;

    VodStream stream_;
    QString url_;
    // Not an owner: the pointer turns null when the service is destroyed, so test it before use,
    // also after a co_await.
    QPointer<XtreamService> service_;
    std::optional<ImdbInfo> imdb_;
    std::optional<StreamLanguages> languages_;
    // Starts true so that a view bound before the probe has run shows it as pending, not as
    // finished without a result.
    bool probingLanguages_ = true;
    std::optional<ContentRating> rating_;
    std::optional<ContentWarningSettings> cwSettings_;
    bool downloaded_ = false;
    bool downloading_ = false;
    bool downloadPaused_ = false;
    double downloadProgress_ = 0;
    std::optional<QString> downloadMessage_;
    // Destroying a QMetaObject::Connection does not disconnect it, so the handles are kept for an
    // explicit disconnect.
    QMetaObject::Connection progressSub_;
    QMetaObject::Connection jobLeftSub_;
    bool started_ = false;
    bool covered_ = false;
};
