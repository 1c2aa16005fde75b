// The home shell's catalogue load: the provider's six sections into the database, the account
// check, the daily re-sync and the refresh button, with the progress texts and featured rows.
#pragma once

#include "models/catalogue_records.h"
#include "models/user_info.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>

class XtreamService;

class CatalogueSync : public QObject {
    Q_OBJECT
public:
    static constexpr int kFeaturedLive = 30;
    static constexpr int kFeaturedMovies = 50;
    static constexpr int kFeaturedSeries = 50;
    static constexpr qint64 kStaleAfterMs = 24LL * 60 * 60 * 1000;
    static constexpr std::chrono::seconds kCheckAfter{5}; // the file's quick check, after the first rows

    // How a sync run went: sections that reached the database, and the first failure's text.
    struct Outcome {
        int succeeded = 0;
        int failed = 0;
        QString firstError;
    };

    CatalogueSync(std::shared_ptr<XtreamService> service, QString playlistName, QObject* parent = nullptr);
    ~CatalogueSync() override;

    // A new service for the same shell: the featured rows empty; the caller starts loadAll.
    void setService(std::shared_ptr<XtreamService> service);
    const std::shared_ptr<XtreamService>& service() const { return service_; }

    bool loading() const { return loading_; }
    QString statusText() const { return statusText_; }
    bool statusIsError() const { return statusIsError_; }
    bool refreshing() const { return refreshing_; }
    // The start-up load ended with nothing to show and an error: the page offers to try again.
    bool canRetry() const;
    const std::optional<UserInfo>& userInfo() const { return userInfo_; }
    const QList<LiveStream>& featuredLive() const { return featuredLive_; }
    const QList<VodStream>& featuredMovies() const { return featuredMovies_; }
    const QList<SeriesInfo>& featuredSeries() const { return featuredSeries_; }
    bool hasFeatured() const;

    // None of these fails outward: a failure is logged and, where the user asked, shown.
    QCoro::Task<> loadAll();
    // One run of the six sections. Runs are single-flight: a call while one runs waits for it and
    // shares its outcome.
    QCoro::Task<Outcome> syncInitialCatalog();
    QCoro::Task<> refreshCatalog();

    static QString friendlySyncError(const QString& prefix, const QString& error);
    static QString maskedUser(const QString& user); // "ab***"; "" for ""

Q_SIGNALS:
    void statusChanged(); // loading, status text, error flag, refreshing
    void userInfoChanged();
    void featuredLiveChanged();
    void featuredMoviesChanged();
    void featuredSeriesChanged();
    void homeFocusWanted(); // the start-up load has ended

private:
    struct Run;

    QCoro::Task<> _loadAccountInfo();
    QCoro::Task<> _loadFeaturedFromDb();
    QCoro::Task<> _refreshIfStale();
    QCoro::Task<> _syncRebuilt(); // the damaged catalogue file was replaced by an empty one
    QCoro::Task<> _syncInBackground(QString what); // a run, then the featured rows; failures logged

    void setStatus(std::optional<bool> loading, std::optional<QString> text, std::optional<bool> isError);
    void setRefreshing(bool on);
    void setFeaturedLive(QList<LiveStream> rows);
    void setFeaturedMovies(QList<VodStream> rows);
    void setFeaturedSeries(QList<SeriesInfo> rows);
    QCoro::Task<Outcome> syncRun();

    std::shared_ptr<XtreamService> service_;
    QString playlistName_;
    bool loading_ = true;
    QString statusText_;
    bool statusIsError_ = false;
    bool refreshing_ = false;
    std::optional<UserInfo> userInfo_;
    QList<LiveStream> featuredLive_;
    QList<VodStream> featuredMovies_;
    QList<SeriesInfo> featuredSeries_;
    std::shared_ptr<Run> running_;
};
