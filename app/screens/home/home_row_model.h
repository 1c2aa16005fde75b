// One row of the home page (featured channels, movies or series, history, favourites) for QML.
#pragma once

#include <QAbstractListModel>
#include <QList>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <algorithm>

struct FavoriteItem;
struct LiveStream;
struct SeriesInfo;
struct VodStream;
struct WatchItem;

class HomeRowModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The home shell's state owns its rows")
    Q_PROPERTY(int count READ rowCount NOTIFY countChanged)
public:
    struct Row {
        QString itemId; // stream or series id, as text
        QString title;
        QString image;
        QString url;
        QString kind; // "live", "movie", "series"
        QString name; // what the tile shows: the cleaned name, or a history entry's series name
        QString badge; // episode tag or rating; shown when hasBadge
        bool hasBadge = false;
        QString caption; // a history entry's time left
        double progress = 0; // a history entry's position in 0..1
        bool operator==(const Row&) const = default;
    };
    enum Role {
        ItemIdRole = Qt::UserRole + 1,
        TitleRole,
        ImageRole,
        UrlRole,
        KindRole,
        NameRole,
        BadgeRole,
        HasBadgeRole,
        CaptionRole,
        ProgressRole
    };

    explicit HomeRowModel(QObject* parent = nullptr, int limit = -1) : QAbstractListModel(parent), limit_(limit) {}

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // The row becomes `rows`: the old entries are removed and the new ones inserted.
    // The row shows at most `limit` entries (all when negative); rows() keeps them all.
    void replace(QList<Row> rows);
    const QList<Row>& rows() const { return rows_; }
    bool isEmpty() const { return rows_.isEmpty(); }

    static Row fromLive(const LiveStream& s);
    static Row fromMovie(const VodStream& s);
    static Row fromSeries(const SeriesInfo& s);
    static Row fromWatch(const WatchItem& w);
    static Row fromFavorite(const FavoriteItem& f);
    template <class T>
    static QList<Row> rowsOf(const QList<T>& items, Row (*map)(const T&))
    {
        QList<Row> out;
        out.reserve(items.size());
        for (const T& item : items)
            out.append(map(item));
        return out;
    }

Q_SIGNALS:
    void countChanged();

private:
    int shown() const { return limit_ < 0 ? int(rows_.size()) : std::min(int(rows_.size()), limit_); }

    QList<Row> rows_;
    int limit_ = -1;
};
