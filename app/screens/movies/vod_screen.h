// The Movies tab's state: categories behind the parental gate, paged movies, sorts and searches.
#pragma once

#include "models/catalogue_records.h"
#include "services/provider/xtream_service.h"
#include "vod_category_model.h"
#include "vod_movie_model.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

class VodScreenState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(XtreamService* service READ service WRITE setService NOTIFY serviceChanged)
    Q_PROPERTY(bool tvLayout MEMBER tvLayout_ NOTIFY changed)
    Q_PROPERTY(VodCategoryModel* categories READ categories CONSTANT)
    Q_PROPERTY(VodMovieModel* movies READ movies CONSTANT)
    Q_PROPERTY(QString selectedCategoryId READ selectedCategoryId NOTIFY changed)
    Q_PROPERTY(bool loadingCategories READ loadingCategories NOTIFY changed)
    Q_PROPERTY(bool loadingMovies READ loadingMovies NOTIFY changed)
    Q_PROPERTY(bool loadingMore READ loadingMore NOTIFY changed)
    Q_PROPERTY(bool hasMore READ hasMore NOTIFY changed)
    Q_PROPERTY(QString searchQuery READ searchQuery NOTIFY changed)
    Q_PROPERTY(int focusedIndex READ focusedIndex WRITE setFocusedIndex NOTIFY changed)
    Q_PROPERTY(QString sortBy READ sortBy NOTIFY changed)
    Q_PROPERTY(bool sortAsc READ sortAsc NOTIFY changed)
    Q_PROPERTY(qint64 totalCount READ totalCount NOTIFY changed)
    Q_PROPERTY(QString countText READ countText NOTIFY changed)
public:
    static constexpr int kPageSize = 300;
    static inline const QString kAllId = QStringLiteral("__all__");

    explicit VodScreenState(QObject* parent = nullptr);

    XtreamService* service() const { return service_.get(); }
    void setService(XtreamService* service);
    VodCategoryModel* categories() { return &categories_; }
    VodMovieModel* movies() { return &movies_; }
    QString selectedCategoryId() const { return selected_ ? selected_->id : QString(); }
    bool loadingCategories() const { return loadingCategories_; }
    bool loadingMovies() const { return loadingMovies_; }
    bool loadingMore() const { return loadingMore_; }
    bool hasMore() const { return hasMore_; }
    const QString& searchQuery() const { return searchQuery_; }
    int focusedIndex() const { return focusedIndex_; }
    void setFocusedIndex(int index);
    const QString& sortBy() const { return sortBy_; }
    bool sortAsc() const { return sortAsc_; }
    qint64 totalCount() const { return totalCount_; }
    qint64 loadedCount() const { return loadedCount_; }
    QString countText() const;

    Q_INVOKABLE void initState();            // loads the panel and selects the all-movies row
    Q_INVOKABLE void selectCategory(int row); // a panel row chosen
    Q_INVOKABLE void loadMore();             // the grid is near its end
    Q_INVOKABLE void sort(const QString& key);
    Q_INVOKABLE void filterStreams(const QString& query);
    Q_INVOKABLE void showDetails(int index);
    Q_INVOKABLE void playVod(int index);

    static QString movieNormKey(const QString& title);
    static Category allMoviesRow();

Q_SIGNALS:
    void serviceChanged();
    void changed();
    void searchCleared();            // the field is emptied by a category choice
    void initialFocusRequested();    // the panel is filled: focus its first row

private:
    QCoro::Task<void> _loadCategories();
    QCoro::Task<void> _selectCategory(Category category);
    QCoro::Task<void> _startPaged();
    QCoro::Task<void> _loadMore();
    QCoro::Task<QList<VodStream>> _coldFetchAll();
    QCoro::Task<void> _filterStreams(QString query);
    QCoro::Task<void> _showDetails(VodStream movie);
    QCoro::Task<void> _playVod(VodStream movie);
    std::optional<VodStream> movieAt(int index) const;
    quint64 bump() { return ++generation_; }
    bool current(quint64 generation) const { return generation == generation_; }
    // The person search's extra movies for `query`, appended after the database's results.
    QCoro::Task<void> personSearch(QString query, quint64 generation);

    std::shared_ptr<XtreamService> service_;
    bool tvLayout_ = true;
    VodCategoryModel categories_;
    VodMovieModel movies_;
    std::optional<Category> selected_;
    bool loadingCategories_ = true;
    bool loadingMovies_ = false;
    QString searchQuery_;
    int focusedIndex_ = -1;
    QString sortBy_ = QStringLiteral("name");
    bool sortAsc_ = true;
    qint64 loadedCount_ = 0; // rows read from the database: the offset of the next page
    bool loadingMore_ = false;
    bool hasMore_ = false;
    qint64 totalCount_ = 0;
    // Bumped whenever what the grid lists changes (selection, sort, query); an answer applies
    // only under the generation it was asked for.
    quint64 generation_ = 0;
    bool started_ = false;
};
