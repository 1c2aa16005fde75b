// The poster grid of the Series browser: one row per shown series, with what a tile draws.
#pragma once

#include "models/catalogue_records.h"

#include <QAbstractListModel>
#include <QList>
#include <QtQml/qqmlregistration.h>

namespace series_grid {
// Rating stars: none for an empty rating or "0"; else star k of 0..4 is filled while k is below
// half the rating (a text that does not parse counts as 0).
bool showsStars(const QString& rating);
int filledStars(const QString& rating);
double ratingValue(const QString& rating);
} // namespace series_grid

class SeriesGridModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the Series browser")
    Q_PROPERTY(int count READ rowCount NOTIFY countChanged)
public:
    enum Role { SeriesIdRole = Qt::UserRole + 1, NameRole, CoverRole, RatingRole, ShowsStarsRole, FilledStarsRole };

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // A list that only grows at its end is inserted; any other change replaces the rows.
    void set(const QList<SeriesInfo>& series);
    const QList<SeriesInfo>& items() const { return items_; }

Q_SIGNALS:
    void countChanged();

private:
    QList<SeriesInfo> items_;
};
