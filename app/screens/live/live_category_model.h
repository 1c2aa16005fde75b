// The rows of the Live browser's category panel: the two pseudo categories, then the playlist's.
#pragma once

#include "models/catalogue_records.h"

#include <QAbstractListModel>
#include <QtQml/qqmlregistration.h>

class LiveCategoryModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The Live browser's state owns its category list")
    Q_PROPERTY(int count READ count NOTIFY countChanged)
public:
    enum Role { CategoryIdRole = Qt::UserRole + 1, NameRole, BadgeRole };

    explicit LiveCategoryModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    int count() const { return int(rows_.size()); }
    const QList<Category>& rows() const { return rows_; }
    const Category* at(int row) const;

    void append(QList<Category> categories);

    // A category's label: its cleaned name, else its raw name.
    static QString displayName(const Category& c) { return c.name.isEmpty() ? c.rawName : c.name; }

Q_SIGNALS:
    void countChanged();

private:
    QList<Category> rows_;
};
