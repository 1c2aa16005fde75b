// The episode rows of the series page's selected season, with their watched and recording state.
#pragma once

#include <QAbstractListModel>
#include <QList>
#include <QString>
#include <QtQml/qqmlregistration.h>

struct EpisodeRow {
    qint64 number = 0;
    QString title; // as listed: the title, or "Episode " and the number
    QString duration;
    QString url;
    bool watched = false;
    bool downloaded = false;
    bool downloading = false;
    double progress = 0; // 0 spins the ring without a value
    QString progressLabel;
    bool operator==(const EpisodeRow&) const = default;
};

class EpisodeListModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the series page")
    Q_PROPERTY(int count READ rowCount NOTIFY countChanged)
public:
    enum Role {
        NumberRole = Qt::UserRole + 1,
        TitleRole,
        DurationRole,
        UrlRole,
        WatchedRole,
        DownloadedRole,
        DownloadingRole,
        ProgressRole,
        ProgressLabelRole
    };

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // The same episodes again change only the rows that differ; other episodes replace the rows.
    void set(const QList<EpisodeRow>& rows);
    const QList<EpisodeRow>& rows() const { return rows_; }

Q_SIGNALS:
    void countChanged();

private:
    QList<EpisodeRow> rows_;
};
