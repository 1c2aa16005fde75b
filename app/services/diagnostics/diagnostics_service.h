// Connection diagnostics for one provider record: internet, host, port, web server, account or
// playlist, and the local database, each as a row that says what to fix; and the text report.
#pragma once

#include "models/xtream_config.h"

#include <QCoroTask>
#include <QElapsedTimer>
#include <QList>
#include <QString>

#include <nlohmann/json.hpp>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>

// In this order: the report and the screen map states by it.
enum class CheckState { pass, warn, fail, running };

// One row. Rows are shared: each update hands out the same records, so a kept list fills in.
struct DiagCheck {
    QString name;
    CheckState state = CheckState::running;
    QString detail; // "" while running
    std::optional<int> ms; // how long the probe took, once it has ended
};

using DiagCheckPtr = std::shared_ptr<DiagCheck>;
using DiagChecks = QList<DiagCheckPtr>;

class DiagnosticsService {
public:
    using Ms = std::chrono::milliseconds;

    // Every limit also ends on Clock, so tests can run them fast.
    static constexpr Ms kInternetConnect{6000};
    static constexpr Ms kResolve{10000};
    static constexpr Ms kPortConnect{8000};
    static constexpr Ms kServerConnect{8000};
    static constexpr Ms kServerHead{10000};
    // The server row is decided by its status: at most this long for a first piece of the body.
    static constexpr Ms kServerChunk{5000};
    static constexpr Ms kPlaylistConnect{10000};
    static constexpr Ms kPlaylistHead{15000};
    static constexpr Ms kPlaylistChunk{10000};
    static constexpr Ms kAccountConnect{10000};
    static constexpr Ms kAccountHead{12000};
    // An account document is a few hundred bytes; a longer or slower body counts as the time-out.
    static constexpr Ms kAccountBody{12000};
    static constexpr qint64 kAccountMaxBytes = 1024 * 1024;
    static constexpr int kShortLength = 160;

    explicit DiagnosticsService(XtreamConfig config) : config(std::move(config)) {}

    XtreamConfig config;

    using UpdateHandler = std::function<void(DiagChecks)>;
    // Runs the checks one after the other, calling onUpdate after each change with the rows so far.
    // Never fails. The run keeps copies of what it needs, so the service may go before it ends.
    QCoro::Task<DiagChecks> run(UpdateHandler onUpdate) const;

    static QString report(const DiagChecks& checks, const XtreamConfig& config);

    // The record's base address, its host, and its port (as written, else by scheme).
    static QUrl baseUrl(const XtreamConfig& config);
    static int portOf(const XtreamConfig& config);

    // The probe's result, or its failure passed on; check.ms is set either way.
    template <class T>
    static QCoro::Task<T> timed(DiagCheckPtr check, QCoro::Task<T> probe)
    {
        QElapsedTimer took;
        took.start();
        try {
            if constexpr (std::is_void_v<T>) {
                co_await std::move(probe);
                check->ms = int(took.elapsed());
            } else {
                T value = co_await std::move(probe);
                check->ms = int(took.elapsed());
                co_return value;
            }
        } catch (...) {
            check->ms = int(took.elapsed());
            throw;
        }
    }

    // The account answer's body as a JSON object; none, and why in failure, when it is not one.
    static std::optional<nlohmann::ordered_json> accountJson(const QByteArray& body, QString& failure);
    // The account row's state and text from that object; the row's time is in the text.
    static void accountRules(DiagCheck& check, const nlohmann::ordered_json& doc);
    static QString shortFailure(const QString& failure);
    static QString expDate(const nlohmann::ordered_json& value);
};
