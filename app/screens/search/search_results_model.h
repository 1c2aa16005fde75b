// The hits the search screen shows (its filtered list), replaced as a whole after each search.
#pragma once

#include "search_result.h"

#include <QAbstractListModel>
#include <QList>
#include <QtQml/qqmlregistration.h>

class SearchResultsModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Owned by the search screen")
    Q_PROPERTY(int count READ rowCount NOTIFY countChanged)
public:
    // The roles start above Qt::UserRole to stay clear of Qt's own. A new one needs a case in data
    // and a name in roleNames.
    enum Role { TitleRole = Qt::UserRole + 1, SubtitleRole, IconRole, KindRole, VersionLabelRole };

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // The reference follows the live list, which the next replace changes, so a hit needed across
    // a wait must be copied.
    const QList<SearchResult>& results() const { return results_; }
    void replace(QList<SearchResult> results);

Q_SIGNALS:
    void countChanged();

private:
    QList<SearchResult> results_;
};
