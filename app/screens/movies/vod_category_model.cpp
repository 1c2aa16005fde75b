/*
 * Serves a flat category list to QML by role and swaps the whole list in a single model reset.
 */
#include "vod_category_model.h"

int VodCategoryModel::rowCount(const QModelIndex& parent) const
{
    // Rows have no children, so a valid parent reports zero.
    return parent.isValid() ? 0 : int(categories_.size());
}

QVariant VodCategoryModel::data(const QModelIndex& index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Category& c = categories_.at(index.row());
    switch (role) {
    case IdRole: return c.id;
    case Qt::DisplayRole:
    case NameRole: return c.name.isEmpty() ? c.rawName : c.name;
    default: return {};
    }
}

QHash<int, QByteArray> VodCategoryModel::roleNames() const { return {{IdRole, "categoryId"}, {NameRole, "name"}}; }

void VodCategoryModel::setCategories(QList<Category> categories)
{
    beginResetModel();
    categories_ = std::move(categories);
    endResetModel();
    // The count property has its own notify signal; the model reset alone would not refresh its
    // bindings.
    Q_EMIT countChanged();
}
