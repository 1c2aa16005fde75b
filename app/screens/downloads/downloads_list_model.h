// The rows of the saved-content screen: one per saved or saving title, newest first.
#pragma once

#include "services/downloads/download_item.h"

#include <QAbstractListModel>
#include <QList>
#include <QString>
#include <QtQml/qqmlregistration.h>

struct DownloadRow {
    DownloadItem item;
    QString state; // "transferring", "queued", "paused", "failed" or "saved"
    QString line;  // the text under the title
    QString tone;  // "accent", "orange", "red" or "" (the line's colour)
    double fraction = 0;
    bool indeterminate = false; // a moving bar without value
};

class DownloadsListModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the saved-content screen")
    Q_PROPERTY(int count READ rowCount NOTIFY countChanged)
public:
    enum Role {
        IdRole = Qt::UserRole + 1,
        TitleRole,
        IconRole,
        StateRole,
        LineRole,
        ToneRole,
        FractionRole,
        IndeterminateRole,
        SizeTextRole,
        CountdownRole,
        ExpiredRole
    };

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // The same titles in the same order change only their rows; anything else replaces the list.
    void set(const QList<DownloadRow>& rows);
    void update(int row, const DownloadRow& value); // that row alone
    int indexOf(const QString& id) const;
    const QList<DownloadRow>& rows() const { return rows_; }

Q_SIGNALS:
    void countChanged();

private:
    QList<DownloadRow> rows_;
};
