/*
 * Offers the search hits to QML as a flat list, each role reading one value of the row's hit, and
 * swaps the whole list in replace.
 */
#include "search_results_model.h"

int SearchResultsModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(results_.size());
}

QVariant SearchResultsModel::data(const QModelIndex& index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const SearchResult& r = results_.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case TitleRole: return r.title;
    case SubtitleRole: return r.subtitle;
    case IconRole: return r.icon;
    case KindRole:
        return r.type == SearchType::live     ? QStringLiteral("live")
               : r.type == SearchType::series ? QStringLiteral("series")
                                              : QStringLiteral("movies");
    case VersionLabelRole: return r.versionLabel();
    default: return {};
    }
}

QHash<int, QByteArray> SearchResultsModel::roleNames() const
{
    return {{TitleRole, "title"},
            {SubtitleRole, "subtitle"},
            {IconRole, "icon"},
            {KindRole, "kind"},
            {VersionLabelRole, "versionLabel"}};
}

void SearchResultsModel::replace(QList<SearchResult> results)
{
    // Filtering again to the same hits sends no signal, so the view is left as it is.
    if (results == results_)
        return;
    if (!results_.isEmpty()) {
        // The row range is inclusive, hence size - 1, and an empty list has no valid range, so
        // each half is guarded. Going from 3 hits to 5 removes rows 0 to 2 and inserts 0 to 4.
        beginRemoveRows({}, 0, int(results_.size()) - 1);
        results_.clear();
        endRemoveRows();
    }
    if (!results.isEmpty()) {
        beginInsertRows({}, 0, int(results.size()) - 1);
        results_ = std::move(results);
        endInsertRows();
    }
    Q_EMIT countChanged();
}
