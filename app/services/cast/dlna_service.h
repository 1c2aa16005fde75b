// The DLNA renderer control: discovery over SSDP, AVTransport control of the renderer in use,
// the resume at a position and the watchdog that re-casts a dropped stream.
#pragma once

#include <QCoroTask>
#include <QList>
#include <QString>

#include <memory>
#include <optional>
#include <stdexcept>

struct DlnaDevice {
    QString name;
    QString controlUrl; // absolute URL of the renderer's AVTransport control point
};

// Thrown by a cast asked for while another is being set up.
class DlnaBusy : public std::runtime_error {
public:
    DlnaBusy();
};

// A stand-in for the whole controller, for tests of its callers; none is set in the app.
class DlnaTransport {
public:
    virtual ~DlnaTransport() = default;
    virtual QCoro::Task<QList<DlnaDevice>> discover() = 0;
    virtual QCoro::Task<> castUrl(DlnaDevice device, QString title, QString url, double positionSec,
                                  double durationSec) = 0;
    virtual QCoro::Task<> recast(QString title, QString url) = 0;
    virtual QCoro::Task<> play() = 0;
    virtual QCoro::Task<> pause() = 0;
    virtual QCoro::Task<> seek(qint64 ms) = 0;
    virtual QCoro::Task<> stop() = 0;
};

class DlnaService {
public:
    static const std::optional<DlnaDevice>& device(); // the renderer in use; absent when not casting
    // The renderers that answered within the 4 s window; never fails (errors are logged).
    static QCoro::Task<QList<DlnaDevice>> discover();
    // Ends a Cast session first; makes `device` the renderer in use once SetAVTransportURI and
    // Play succeed, then tries the resume at `positionSec` before completing.
    static QCoro::Task<> castUrl(DlnaDevice device, QString title, QString url, double positionSec, double durationSec);
    static QCoro::Task<> recast(QString title, QString url); // nothing without a renderer
    static QCoro::Task<> play();
    static QCoro::Task<> pause();
    static QCoro::Task<> seek(qint64 ms);
    static QCoro::Task<> stop(); // never fails; forgets the renderer first, its relay routes expire

    // Where discovery sends its searches: settings "dlna_ssdp_group" and "dlna_ssdp_port".
    static QString ssdpGroup();
    static quint16 ssdpPort();

    static void setTransport(std::unique_ptr<DlnaTransport> transport); // null: the real controller
    // Tests: back to idle (no renderer, no watchdog, nothing remembered).
    static void resetForTests();
};
