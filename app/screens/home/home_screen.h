// The home shell's state: the five tabs, back requests, home focus, the resume card, the update
// prompt, and the catalogue load with its featured rows.
#pragma once

#include "home_row_model.h"
#include "models/favorite_item.h"
#include "models/profile.h"
#include "models/user_info.h"
#include "models/watch_item.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <optional>

class CatalogueSync;
class XtreamService;

class HomeScreenState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(XtreamService* service READ service WRITE setService NOTIFY serviceChanged)
    Q_PROPERTY(QString playlistName READ playlistName WRITE setPlaylistName NOTIFY playlistNameChanged)
    Q_PROPERTY(int tabIndex READ tabIndex WRITE setTabIndex NOTIFY tabIndexChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY statusChanged)
    Q_PROPERTY(QString statusText READ statusText NOTIFY statusChanged)
    Q_PROPERTY(bool statusIsError READ statusIsError NOTIFY statusChanged)
    Q_PROPERTY(bool refreshing READ refreshing NOTIFY statusChanged)
    Q_PROPERTY(bool canRetry READ canRetry NOTIFY statusChanged)
    Q_PROPERTY(HomeRowModel* featuredLive READ featuredLive CONSTANT)
    Q_PROPERTY(HomeRowModel* featuredMovies READ featuredMovies CONSTANT)
    Q_PROPERTY(HomeRowModel* featuredSeries READ featuredSeries CONSTANT)
    Q_PROPERTY(HomeRowModel* history READ history CONSTANT)
    Q_PROPERTY(HomeRowModel* favorites READ favorites CONSTANT)
    Q_PROPERTY(QString resumeUrl READ resumeUrl NOTIFY resumeChanged)
    Q_PROPERTY(QString resumeName READ resumeName NOTIFY resumeChanged)
    Q_PROPERTY(bool showResume READ showResume NOTIFY resumeChanged)
    Q_PROPERTY(QString activeProfileName READ activeProfileName NOTIFY activeProfileChanged)
    Q_PROPERTY(QString activeProfileAvatar READ activeProfileAvatar NOTIFY activeProfileChanged)
    Q_PROPERTY(bool profileLoaded READ profileLoaded NOTIFY activeProfileChanged)
public:
    enum Tab { HomeTab, LiveTab, MoviesTab, SeriesTab, GuideTab };
    Q_ENUM(Tab)
    enum class BackAction { ShowedHome, ShowedHint, Exit };
    Q_ENUM(BackAction)

    static constexpr qint64 kExitHintMs = 2000;
    static constexpr qint64 kResumeCardMs = 5000;
    static constexpr qint64 kSecondFocusMs = 500;

    explicit HomeScreenState(QObject* parent = nullptr);
    ~HomeScreenState() override;

    // Called once by QML after the properties are set; later calls do nothing.
    Q_INVOKABLE void initState();

    XtreamService* service() const;
    void setService(XtreamService* service);
    QString playlistName() const { return playlistName_; }
    void setPlaylistName(const QString& name);
    int tabIndex() const { return tabIndex_; }
    void setTabIndex(int index);

    bool loading() const;
    QString statusText() const;
    bool statusIsError() const;
    bool refreshing() const;
    bool canRetry() const;
    HomeRowModel* featuredLive() const { return featuredLive_; }
    HomeRowModel* featuredMovies() const { return featuredMovies_; }
    HomeRowModel* featuredSeries() const { return featuredSeries_; }
    HomeRowModel* history() const { return history_; }
    HomeRowModel* favorites() const { return favorites_; }
    QString resumeUrl() const { return resumeUrl_.value_or(QString()); }
    QString resumeName() const { return resumeName_.value_or(QString()); }
    bool showResume() const { return showResume_; }
    bool confirmExit() const { return confirmExit_; }
    QString activeProfileName() const { return activeProfile_ ? activeProfile_->name : QString(); }
    QString activeProfileAvatar() const { return activeProfile_ ? activeProfile_->avatar : QString(); }
    bool profileLoaded() const { return activeProfile_.has_value(); }
    // What the user rows show: the collapsed, lock-filtered history and the visible favourites.
    const QList<WatchItem>& historyItems() const { return historyItems_; }
    const QList<FavoriteItem>& favoriteItems() const { return favoriteItems_; }
    std::optional<UserInfo> userInfo() const;
    CatalogueSync* sync() const { return sync_; }

    // A back request (the back key, or a tab's backRequested).
    Q_INVOKABLE BackAction handleBack();
    Q_INVOKABLE void refreshCatalog(); // the top bar's refresh button
    Q_INVOKABLE void retry(); // the start-up load again, after it ended in an error
    Q_INVOKABLE void navigate(const QUrl& screen, const QVariantMap& properties = {});
    Q_INVOKABLE void requestHomeFocus() { _requestHomeFocus(); }
    Q_INVOKABLE void dismissResume();
    // The continue-watching header's clear link: the active profile's stored history goes.
    Q_INVOKABLE void clearHistory();
    // A screen the home page opened has closed: the user rows reload and home focus returns.
    void returned();

    // With `fill`, missing thumbnails are then looked for, and the row read once more if any was found.
    QCoro::Task<> loadHistory(bool fill = true);
    QCoro::Task<> loadFavorites();
    QCoro::Task<> loadActiveProfile();

Q_SIGNALS:
    void serviceChanged();
    void playlistNameChanged();
    void tabIndexChanged();
    void statusChanged();
    void resumeChanged();
    void activeProfileChanged();
    // One focus attempt on the first home tile; the view checks that nothing else holds focus.
    void homeFocusAttempted();
    // The home route is left: the window closes, which quits.
    void exitRequested();

private:
    QCoro::Task<> _navigate(QUrl screen, QVariantMap properties);
    void _requestHomeFocus();
    QCoro::Task<> _checkResumeChannel();
    QCoro::Task<> _maybePromptUpdate();
    void attachSync();
    void focusAttempt();

    QPointer<XtreamService> service_;
    QString playlistName_;
    bool started_ = false;
    int tabIndex_ = HomeTab;
    std::optional<qint64> lastBackPress_;
    std::optional<Profile> activeProfile_;
    QList<WatchItem> historyItems_;
    QList<FavoriteItem> favoriteItems_;
    std::optional<QString> resumeUrl_;
    std::optional<QString> resumeName_;
    bool showResume_ = false;
    bool confirmExit_ = true;
    CatalogueSync* sync_ = nullptr;
    HomeRowModel* featuredLive_;
    HomeRowModel* featuredMovies_;
    HomeRowModel* featuredSeries_;
    HomeRowModel* history_;
    HomeRowModel* favorites_;
};
