// The movies grid's list: loaded pages or search results, grown by inserts.
#pragma once

#include "models/catalogue_records.h"

#include <QAbstractListModel>
#include <QList>
#include <QtQml/qqmlregistration.h>

class VodMovieModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Owned by the movies browser")
    Q_PROPERTY(int count READ rowCount NOTIFY countChanged)
public:
    enum Role { StreamIdRole = Qt::UserRole + 1, NameRole, StreamIconRole, RatingRole, StarsRole };

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    const QList<VodStream>& movies() const { return movies_; }
    void replace(QList<VodStream> movies); // a new list: the old rows go, the new ones come in
    void append(const QList<VodStream>& more);

    // Stars a card fills for a rating text (star i filled when i < rating / 2); -1 for no stars.
    static int starsFor(const QString& rating);

Q_SIGNALS:
    void countChanged();

private:
    QList<VodStream> movies_;
};
