/*
 * Keeps the category rows and grows them only at the end, announcing the new rows to the view and
 * then the new count. Reads go through at(), which answers null for a row out of range, so such an
 * index gives an empty value.
 */
#include "live_category_model.h"

LiveCategoryModel::LiveCategoryModel(QObject* parent) : QAbstractListModel(parent) {}

int LiveCategoryModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(rows_.size()); }

const Category* LiveCategoryModel::at(int row) const
{
    return row >= 0 && row < rows_.size() ? &rows_.at(row) : nullptr;
}

QVariant LiveCategoryModel::data(const QModelIndex& index, int role) const
{
    const Category* c = index.isValid() ? at(index.row()) : nullptr;
    if (!c)
        return {};
    switch (role) {
    case CategoryIdRole: return c->id;
    case Qt::DisplayRole:
    case NameRole: return displayName(*c);
    case BadgeRole: return c->country;
    default: return {};
    }
}

QHash<int, QByteArray> LiveCategoryModel::roleNames() const
{
    return {{CategoryIdRole, "categoryId"}, {NameRole, "name"}, {BadgeRole, "badge"}};
}

void LiveCategoryModel::append(QList<Category> categories)
{
    if (categories.isEmpty())
        return;
    // The last row is inclusive: two rows plus three new ones give 2 to 4.
    beginInsertRows({}, count(), count() + int(categories.size()) - 1);
    rows_.append(std::move(categories));
    endInsertRows();
    Q_EMIT countChanged();
}
