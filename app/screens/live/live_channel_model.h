// The channels the Live browser shows, as a list model changed by inserts and removals.
#pragma once

#include "models/catalogue_records.h"

#include <QAbstractListModel>
#include <QSet>
#include <QtQml/qqmlregistration.h>

#include <functional>

class LiveChannelModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The Live browser's state owns its channel list")
    Q_PROPERTY(int count READ count NOTIFY countChanged)
public:
    enum Role { StreamIdRole = Qt::UserRole + 1, NameRole, IconRole, FavoriteRole, NowTitleRole };

    explicit LiveChannelModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    int count() const { return int(rows_.size()); }
    const QList<LiveStream>& rows() const { return rows_; }
    const LiveStream* at(int row) const;

    // A new list (a new selection): the one reset of a selection.
    void setRows(QList<LiveStream> rows);
    void insertAt(int row, QList<LiveStream> channels);
    void removeAt(int row, int count);

    void setFavorites(QSet<qint64> ids);
    void setFavorite(qint64 streamId, bool on);
    bool isFavorite(qint64 streamId) const { return favorites_.contains(streamId); }

    // The now-playing line's source, asked at every read.
    void setNowTitleSource(std::function<QString(qint64)> source) { nowTitle_ = std::move(source); }
    void nowTitleChanged(qint64 streamId);

Q_SIGNALS:
    void countChanged();

private:
    void rowsOf(qint64 streamId, int role);

    QList<LiveStream> rows_;
    QSet<qint64> favorites_;
    std::function<QString(qint64)> nowTitle_;
};
