// The movies browser's category panel: the all-movies row, then the catalogue's categories.
#pragma once

#include "models/catalogue_records.h"

#include <QAbstractListModel>
#include <QList>
#include <QtQml/qqmlregistration.h>

class VodCategoryModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Owned by the movies browser")
    Q_PROPERTY(int count READ rowCount NOTIFY countChanged)
public:
    enum Role { IdRole = Qt::UserRole + 1, NameRole };

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    const QList<Category>& categories() const { return categories_; }
    void setCategories(QList<Category> categories); // once, when the panel loads

Q_SIGNALS:
    void countChanged();

private:
    QList<Category> categories_;
};
