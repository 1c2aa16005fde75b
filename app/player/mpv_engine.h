// One libmpv instance: options, async commands with replies, and its events mapped for the player.
#pragma once

#include <functional>

#include <QFuture>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <QCoroTask>

#include "base/completion.h"

#include <coroutine>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

struct mpv_handle;
struct mpv_event;

// One entry of the track list. The menus need "auto" and "no" for audio and subtitles, which
// libmpv does not list; those carry id "auto" or "no" and no language.
struct MpvTrack {
    QString id; // the decimal track id, or "auto" / "no"
    QString type; // "audio", "sub", "video"
    QString lang;
    QString title;
    QString codec;
    int channels = 0;
    bool selected = false;
    bool isDefault = false;
    bool external = false;
    bool isPseudo() const { return id == QLatin1String("auto") || id == QLatin1String("no"); }
    bool operator==(const MpvTrack&) const = default;
};

// The handle with its destruction: the last owner (the engine, or the video renderer that still
// holds a render context on it) runs mpv_terminate_destroy on a pool thread.
class MpvCore {
public:
    explicit MpvCore(mpv_handle* handle);
    ~MpvCore();
    MpvCore(const MpvCore&) = delete;
    MpvCore& operator=(const MpvCore&) = delete;
    mpv_handle* handle() const { return handle_; }
    QFuture<void> destroyed() const;

private:
    mpv_handle* handle_;
    struct Done;
    std::shared_ptr<Done> done_;
};

class MpvEngine : public QObject {
    Q_OBJECT
public:
    struct Reply {
        int error = 0; // libmpv error code; 0 = success
        QString message;
        QVariant value;
        bool ok() const { return error == 0; }
    };

    // What sets one engine apart from the player's: a short-lived engine that only reads a
    // stream's head (the language probe) keeps a small demuxer buffer and logs errors only.
    struct Options {
        const char* demuxerBytes; // demuxer-max-bytes and demuxer-max-back-bytes
        const char* logLevel;
        // Text is drawn (the OSD's and the subtitles' fonts). Setting fonts up reads every font
        // on the system first, and the core lists no track until it is done: seconds in a new
        // process, the whole probe's time limit on a machine whose font cache is cold.
        bool drawsText = true;
    };

    // The options a core is started with, in the order set: those before it starts, then after.
    struct StartOptions {
        std::vector<std::pair<const char*, std::string>> beforeStart, afterStart;
    };
    static StartOptions startOptions(const Options& options);
    static Options playerOptions(); // the player's own engine

    explicit MpvEngine(QObject* parent = nullptr); // with playerOptions()
    explicit MpvEngine(const Options& options, QObject* parent = nullptr);
    ~MpvEngine() override; // disposes when dispose() was not called

    bool isValid() const { return core_ != nullptr; }
    std::shared_ptr<MpvCore> core() const { return core_; }
    static int liveCores(); // handles created and not yet destroyed, for tests and diagnostics

    // Each completes once libmpv has answered; after dispose() they complete at once with an error.
    QCoro::Task<Reply> command(QStringList args);
    QCoro::Task<Reply> setProperty(QString name, QString value); // set-property-as-string
    QCoro::Task<Reply> getProperty(QString name); // value as QVariant (node converted)

    // The open of the player: stop (empties the playlist), pause, load as the only entry with the
    // per-file demuxer options, unpause. `localSource` picks the file-reading protocol whitelist.
    // stillWanted, when given, is asked once more just before the file is loaded: an open that
    // its caller gave up on meanwhile loads nothing.
    QCoro::Task<Reply> open(QString url, bool localSource, std::function<bool()> stillWanted = {});
    QCoro::Task<Reply> stop();
    QCoro::Task<Reply> seek(qint64 ms); // absolute
    // Video output into a render context that exists already: vo libmpv, hwdec, vid auto.
    // Fails when the engine has no "h264" decoder.
    QCoro::Task<Reply> attachVideo();

    // Ends every event and reply; the handle goes away off the UI thread. Safe to call twice.
    QCoro::Task<void> dispose();
    bool isDisposed() const { return disposed_; }

    // Last values seen (never read from the core synchronously).
    bool paused() const { return pause_; }
    bool pausedForCache() const { return pausedForCache_; }
    bool coreIdle() const { return coreIdle_; }
    // Frames are flowing: a network stall leaves pause at "no", so pause alone does not say this.
    bool producingFrames() const { return !pause_ && !pausedForCache_ && !coreIdle_; }
    bool buffering() const { return buffering_.value_or(false); }
    qint64 positionMs() const { return positionMs_; }
    qint64 durationMs() const { return durationMs_; }
    QList<MpvTrack> tracks() const { return tracks_; }
    QVariantMap lastValues() const { return values_; } // every observed property, by name
    // The playlist entry of the newest open, and of the file whose events arrive now; errors name
    // the latter, so a listener can drop the late lines of a file it has already replaced.
    qint64 latestOpen() const { return latestEntry_; }
    qint64 currentFile() const { return currentEntry_; }

    static QString networkDemuxerOptions();
    static QString localDemuxerOptions();
    static bool isErrorSource(const QString& prefix, const QString& text);
    static QList<MpvTrack> tracksFromNode(const QVariant& trackList); // with the auto/no entries
    // Tests: handles a property change as if libmpv had reported it.
    void injectProperty(const QString& name, const QVariant& value) { onProperty(name, value); }
    void injectLog(const QString& prefix, const QString& level, const QString& text) { onLog(prefix, level, text); }

Q_SIGNALS:
    void playingChanged(bool playing);
    void bufferingChanged(bool buffering);
    void producingFramesChanged(bool producing);
    void positionChanged(qint64 ms);
    void durationChanged(qint64 ms);
    void errorOccurred(const QString& text, qint64 file); // masked; `file` as currentFile()
    // The file ended in an error (it never opened, or broke off); `reason` is libmpv's word for it.
    void fileFailed(qint64 file, const QString& reason);
    void endOfFile();
    void tracksChanged(const QList<MpvTrack>& tracks);
    void audioDevicesChanged(const QVariantList& devices);
    void videoWidthChanged(int width);
    void videoHeightChanged(int height);
    void logMessage(const QString& prefix, const QString& level, const QString& text);
    void subTextChanged(const QString& text);
    void propertyChanged(const QString& name, const QVariant& value);
    void propertySetSent(const QString& name, const QString& value); // handed to libmpv, in order
    void commandSent(const QStringList& args); // handed to libmpv, in order

private:
    // drain() fills a reply and resumes its waiter once the batch of events is read, in the order
    // libmpv answered; an engine going away resumes it from the event loop.
    using Pending = async::Completion<Reply>;
    Q_INVOKABLE void drain();
    void failAllWaiting();

    void handle(const mpv_event& event);
    void onProperty(const QString& name, const QVariant& value);
    void onLog(const QString& prefix, const QString& level, const QString& text);
    void observeDeviceList(); // once the first file has played or ended
    void setBuffering(bool value);
    void setPlaying(bool value);
    void setTracks(QList<MpvTrack> tracks);
    quint64 track(Pending pending, const QString& what);
    void setInitial(const char* name, const char* value);
    static Reply failed(int error, const QString& what);

    std::shared_ptr<MpvCore> core_;
    bool disposed_ = false;
    quint64 nextReply_ = 1;
    struct Waiting {
        Pending pending;
        QString what;
    };
    std::unordered_map<quint64, Waiting> waiting_;
    std::vector<std::coroutine_handle<>> answered_; // waiters of the replies in this batch

    bool pause_ = true;
    bool pausedForCache_ = false;
    bool coreIdle_ = true;
    bool producing_ = false;
    std::optional<bool> playing_;
    std::optional<bool> buffering_;
    qint64 positionMs_ = 0;
    qint64 durationMs_ = 0;
    std::optional<int> videoWidth_, videoHeight_;
    bool eof_ = false;
    QList<MpvTrack> tracks_;
    bool tracksSeen_ = false;
    QVariantList audioDevices_;
    bool audioDevicesSeen_ = false;
    bool deviceListObserved_ = false;
    QString lastLog_;
    qint64 latestEntry_ = 0, currentEntry_ = 0;
    QList<std::pair<qint64, QString>> failedFiles_; // announced once the batch of events is read
    QVariantMap values_;
};

Q_DECLARE_METATYPE(MpvTrack)
