// The guide's rows: one channel each, with the short guide placed on the timeline once it is in.
#pragma once

#include "epg_timeline.h"
#include "models/catalogue_records.h"
#include "models/epg_program.h"

#include <QAbstractListModel>
#include <QHash>
#include <QList>
#include <QSet>
#include <QtQml/qqmlregistration.h>

#include <optional>

class EpgRowsModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("EpgScreenState owns the rows")
public:
    enum Role {
        StreamIdRole = Qt::UserRole + 1,
        NameRole,
        IconRole,
        LoadedRole, // the short guide is in (it may be empty)
        ProgramsRole, // the blocks of the row, see programBlocks()
    };

    explicit EpgRowsModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    void setWindow(const epg_timeline::Window& window) { window_ = window; }
    const epg_timeline::Window& window() const { return window_; }

    void setChannels(QList<LiveStream> channels);
    const QList<LiveStream>& channels() const { return channels_; }
    bool hasGuide(qint64 streamId) const { return epg_.contains(streamId); }
    // Keeps the programmes inside the window, in the order given, and redraws the channel's rows.
    void setGuide(qint64 streamId, const QList<EpgProgram>& programmes);
    const QList<EpgProgram>* guide(qint64 streamId) const;
    const EpgProgram* program(int row, int index) const;

    // A bell is set when its reminder was set in this tab or is still waiting from an earlier visit.
    bool reminderSet(qint64 streamId, const EpgProgram& p) const;
    void markReminder(int row, const QString& key);

    // Each block: left, width (as drawn), title ("No Title" when empty), timeRange, onAir,
    // progress, bell (a future programme with a title) and bellSet. On-air and future are read
    // from the clock at the moment the row is drawn.
    QVariantList programBlocks(int row) const;

private:
    void redraw(qint64 streamId);

    epg_timeline::Window window_;
    QList<LiveStream> channels_;
    QHash<qint64, QList<int>> rowsOf_;
    QHash<qint64, QList<EpgProgram>> epg_;
    QSet<QString> reminders_;
};
