// The Series browser's state: the category panel, the whole list of the chosen category, the
// in-memory search with its database supplement, and the sort of the poster grid.
#pragma once

#include "models/catalogue_records.h"
#include "series_grid_model.h"
#include "services/provider/name_search.h"
#include "services/provider/xtream_service.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

class SeriesScreenState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(XtreamService* service READ service WRITE setService NOTIFY serviceChanged)
    Q_PROPERTY(QVariantList categories READ categoriesVariant NOTIFY categoriesChanged)
    Q_PROPERTY(QString selectedCategoryId READ selectedCategoryId NOTIFY selectionChanged)
    Q_PROPERTY(SeriesGridModel* filtered READ filteredModel CONSTANT)
    Q_PROPERTY(bool loadingCategories READ loadingCategories NOTIFY loadingChanged)
    Q_PROPERTY(bool loadingSeries READ loadingSeries NOTIFY loadingChanged)
    Q_PROPERTY(QString sortBy READ sortBy NOTIFY sortChanged)
    Q_PROPERTY(bool sortAsc READ sortAsc NOTIFY sortChanged)
    Q_PROPERTY(int focusedIndex READ focusedIndex WRITE setFocusedIndex NOTIFY focusedIndexChanged)
public:
    static constexpr int kGridColumns = 6;
    static constexpr int kServiceBatch = 5;
    static Category allCategory(); // "__all__", shown as "ALL SERIES"

    explicit SeriesScreenState(QObject* parent = nullptr);
    ~SeriesScreenState() override;

    XtreamService* service() const { return service_.get(); }
    void setService(XtreamService* service);

    // The view's entry points; each starts its work without waiting.
    Q_INVOKABLE void initState();
    Q_INVOKABLE void selectCategory(int row);
    Q_INVOKABLE void filter(const QString& text);
    Q_INVOKABLE void sort(const QString& key);
    Q_INVOKABLE void showSeriesDetail(int index);

    QCoro::Task<> loadCategories();
    QCoro::Task<> showCategory(Category category);
    QCoro::Task<> filterSeries(QString text);
    void setFiltered(QList<SeriesInfo> list);
    // The grid's order for `sortBy` ascending; equal keys fall back to the series id.
    static bool lessThan(const SeriesInfo& a, const SeriesInfo& b, const QString& sortBy);
    static SeriesInfo fromSearchRow(const QVariantMap& row);

    const QList<Category>& categories() const { return categories_; }
    const QList<SeriesInfo>& series() const { return series_; }
    const QList<SeriesInfo>& filteredList() const { return filtered_.items(); }
    const QList<SeriesInfo>& allSeries() const { return allSeries_; }
    bool allLoaded() const { return allLoaded_; }
    QVariantList categoriesVariant() const;
    QString selectedCategoryId() const { return selected_ ? selected_->id : QString(); }
    SeriesGridModel* filteredModel() { return &filtered_; }
    bool loadingCategories() const { return loadingCategories_; }
    bool loadingSeries() const { return loadingSeries_; }
    QString sortBy() const { return sortBy_; }
    bool sortAsc() const { return sortAsc_; }
    int focusedIndex() const { return focusedIndex_; }
    void setFocusedIndex(int index);

Q_SIGNALS:
    void serviceChanged();
    void categoriesChanged();
    void selectionChanged();
    void loadingChanged();
    void sortChanged();
    void focusedIndexChanged();
    // After the panel is filled: the view gives the first row focus after the next frame.
    void initialFocusRequested();

private:
    // False when a load was already running: that load shows its list when it ends.
    QCoro::Task<bool> _loadAllSeries();
    void _applySorting();
    void _sort(const QString& key);
    bool isSelected(const QString& categoryId) const { return selected_ && selected_->id == categoryId; }
    void setLoadingSeries(bool on);
    void showList(const QList<SeriesInfo>& list); // _series and the grid, spinner off
    QCoro::Task<QList<SeriesInfo>> allFromService(std::shared_ptr<XtreamService> service);

    std::shared_ptr<XtreamService> service_;
    QList<Category> categories_;
    QList<SeriesInfo> series_;
    name_search::KeyCache keys_; // search keys of series_, made at its first search
    SeriesGridModel filtered_;
    std::optional<Category> selected_;
    bool loadingCategories_ = true;
    bool loadingSeries_ = false;
    QString searchText_;
    int focusedIndex_ = -1;
    QString sortBy_ = QStringLiteral("name");
    bool sortAsc_ = true;
    QList<SeriesInfo> allSeries_;
    bool allLoaded_ = false;
    bool allLoading_ = false;
};
