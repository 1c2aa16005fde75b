// The Live tab's state: category panel, channel lists, parental gate, favourites, search, playback.
#pragma once

#include "live_category_model.h"
#include "live_channel_model.h"
#include "models/catalogue_records.h"
#include "models/epg_program.h"
#include "models/favorite_item.h"
#include "services/provider/name_search.h"
#include "services/provider/xtream_service.h"

#include <QCoroTask>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <vector>

class LiveScreenState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(XtreamService* service READ service WRITE setService NOTIFY serviceChanged)
    Q_PROPERTY(LiveCategoryModel* categories READ categories CONSTANT)
    Q_PROPERTY(LiveChannelModel* channels READ channels CONSTANT)
    Q_PROPERTY(bool loadingCategories READ loadingCategories NOTIFY loadingCategoriesChanged)
    Q_PROPERTY(bool loadingStreams READ loadingStreams NOTIFY loadingStreamsChanged)
    Q_PROPERTY(QString searchQuery READ searchQuery NOTIFY searchQueryChanged)
    Q_PROPERTY(QString selectedCategoryId READ selectedCategoryId NOTIFY selectedCategoryChanged)
    Q_PROPERTY(int focusedIndex READ focusedIndex WRITE setFocusedIndex NOTIFY focusedIndexChanged)
public:
    static constexpr const char* kAll = "__all__";
    static constexpr const char* kFavorites = "__favorites__";
    static constexpr int kBatch = 5; // provider requests in flight for all channels

    explicit LiveScreenState(QObject* parent = nullptr);
    ~LiveScreenState() override;

    XtreamService* service() const { return service_; }
    void setService(XtreamService* service);
    LiveCategoryModel* categories() { return &categories_; }
    LiveChannelModel* channels() { return &filtered_; }
    bool loadingCategories() const { return loadingCategories_; }
    bool loadingStreams() const { return loadingStreams_; }
    const QString& searchQuery() const { return searchQuery_; }
    QString selectedCategoryId() const { return selected_ ? selected_->id : QString(); }
    int focusedIndex() const { return focusedIndex_; }
    void setFocusedIndex(int index);

    // The view's calls; each starts its step without waiting.
    Q_INVOKABLE void initState(); // loadFavorites and loadCategories side by side
    Q_INVOKABLE void selectCategory(int row);
    Q_INVOKABLE void filterStreams(const QString& text) { _filterStreams(text); }
    Q_INVOKABLE void toggleFavorite(int row);
    Q_INVOKABLE void playStream(int row);
    Q_INVOKABLE QString currentNowTitle(qint64 streamId) const;
    // A tile with this channel is shown (true) or gone (false): its programme on air is fetched
    // while it is shown, once per channel for the life of the tab.
    Q_INVOKABLE void setNowShown(qint64 streamId, bool shown);

    // The steps, for the view's calls above and for tests.
    QCoro::Task<> loadFavorites();
    QCoro::Task<> loadCategories();
    QCoro::Task<> showCategory(Category category);
    QCoro::Task<> toggleFavoriteOf(LiveStream channel);

    // What the steps hold.
    const QList<LiveStream>& streams() const { return streams_; }
    const QList<LiveStream>& filtered() const { return filtered_.rows(); }
    const QList<LiveStream>& allStreams() const { return allStreams_; }
    bool allLoaded() const { return allLoaded_; }
    const QSet<qint64>& favoriteIds() const { return favoriteIds_; }
    void setNowPrograms(qint64 streamId, QList<EpgProgram> programs);

    static Category favoritesCategory();
    static Category allCategory();
    static LiveStream fromFavorite(const FavoriteItem& item);
    FavoriteItem toFavorite(const LiveStream& channel) const;

Q_SIGNALS:
    void serviceChanged();
    void loadingCategoriesChanged();
    void loadingStreamsChanged();
    void searchQueryChanged();
    void selectedCategoryChanged();
    void focusedIndexChanged();
    // _requestInitialFocus: the view focuses the first panel row after the next frame.
    void initialFocusRequested();

private:
    QCoro::Task<> _loadAllStreams();
    void _filterStreams(const QString& text);
    QCoro::Task<> _playStream(LiveStream channel);
    std::shared_ptr<XtreamService> keepService() const;
    void setLoadingCategories(bool on);
    void setLoadingStreams(bool on);
    void select(const Category& category);
    // _streams and _filtered become `list` (the whole list: the search text is left as it is).
    void showStreams(QList<LiveStream> list, bool isAll);
    // Channels added at the end of _streams; the shown list takes those the search keeps.
    void appendStreams(const QList<LiveStream>& more);
    void applyShown(std::vector<int> shown);
    QCoro::Task<QList<LiveStream>> favouriteChannels();
    QCoro::Task<QList<LiveStream>> categoryChannels(QString categoryId);
    QCoro::Task<> fetchAllFromProvider();
    void pumpNow();
    QCoro::Task<> fetchNow(qint64 streamId);

    QPointer<XtreamService> service_;
    LiveCategoryModel categories_;
    LiveChannelModel filtered_;
    QList<LiveStream> streams_;
    std::vector<int> shown_; // indices into streams_ of the rows of filtered_
    name_search::KeyCache keys_;
    std::optional<Category> selected_;
    quint64 generation_ = 0; // bumped by every selection that passes the gate
    bool streamsAreAll_ = false; // streams_ mirrors allStreams_
    bool loadingCategories_ = true;
    bool loadingStreams_ = false;
    QString searchQuery_;
    int focusedIndex_ = -1;
    QSet<qint64> favoriteIds_;
    QHash<qint64, QList<EpgProgram>> nowPrograms_;
    QList<LiveStream> allStreams_;
    bool allLoaded_ = false;
    bool allLoading_ = false;
    // The now-playing fetches: channels on screen not asked yet, and those asked.
    QList<qint64> nowWanted_;
    QSet<qint64> nowAsked_;
    int nowInFlight_ = 0;
};
