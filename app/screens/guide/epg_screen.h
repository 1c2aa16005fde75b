// The programme guide's state: the channels, their short guides (kept from an earlier look, or
// fetched a few at a time), the time window around the moment the tab opened, and the reminders
// set from it.
#pragma once

#include "epg_fetch_queue.h"
#include "epg_rows_model.h"
#include "epg_timeline.h"
#include "services/provider/xtream_service.h"

#include <QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QSet>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <memory>

class EpgScreenState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(XtreamService* service READ service WRITE setService NOTIFY serviceChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(int channelCount READ channelCount NOTIFY changed)
    Q_PROPERTY(EpgRowsModel* rows READ rows CONSTANT)
    Q_PROPERTY(int totalTimelineWidth READ totalTimelineWidth NOTIFY changed)
    Q_PROPERTY(int nowOffset READ nowOffset NOTIFY changed)
    Q_PROPERTY(QStringList timeSlots READ timeSlots NOTIFY changed)
    Q_PROPERTY(int inFlight READ inFlight NOTIFY inFlightChanged)
public:
    static constexpr int kMaxInFlight = 5;
    static constexpr int kGuideLimit = 20;
    static constexpr int kViewMargin = 10; // rows beyond the visible ones that count as in view

    explicit EpgScreenState(QObject* parent = nullptr);

    XtreamService* service() const { return service_.get(); }
    void setService(XtreamService* service);

    // Fixes the window around now and starts loading; once.
    Q_INVOKABLE void initState();
    // The rows on screen, so that their guides are asked for first.
    Q_INVOKABLE void setViewport(int firstRow, int lastRow);
    // The grid's horizontal offset that centres the now line, for a window `screenWidth` wide.
    Q_INVOKABLE int scrollTarget(int screenWidth) const;
    Q_INVOKABLE void showProgramDetails(int row, int index);
    // Does nothing when the programme's reminder is already set.
    Q_INVOKABLE void scheduleReminder(int row, int index);

    bool loading() const { return loading_; }
    int channelCount() const { return rows_->rowCount(); }
    EpgRowsModel* rows() const { return rows_; }
    int totalTimelineWidth() const { return epg_timeline::totalWidth(rows_->window()); }
    int nowOffset() const { return epg_timeline::nowOffset(rows_->window(), now_); }
    QStringList timeSlots() const;
    int inFlight() const { return inFlight_; }
    const QDateTime& now() const { return now_; }
    const epg_timeline::Window& window() const { return rows_->window(); }

Q_SIGNALS:
    void serviceChanged();
    void changed();
    void inFlightChanged();
    void channelsLoaded(); // the grid may now jump to the now line
    void guideLoaded(qint64 streamId);

private:
    QCoro::Task<> _loadChannels();
    QCoro::Task<> _loadEpgForChannel(qint64 streamId);
    // Starts requests until five are in flight or none is left.
    void pump();
    QCoro::Task<> remind(int row, QString key, QString channel, EpgProgram p);

    std::shared_ptr<XtreamService> service_;
    EpgRowsModel* rows_;
    EpgFetchQueue queue_{0, kViewMargin};
    QSet<qint64> requested_;
    QSet<QString> remindersInFlight_; // asked of the desktop, not yet answered
    QDateTime now_;
    bool loading_ = true;
    bool started_ = false;
    int inFlight_ = 0;
};
