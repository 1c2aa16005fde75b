#include "mpv_engine.h"

#include "base/app_log.h"
#include "base/heap_trim.h"
#include "base/log_tags.h"
#include "mpv_names.h"
#include "mpv_values.h"

#include <QCoreApplication>
#include <QFutureInterface>
#include <QMetaObject>
#include <QPointer>
#include <QThreadPool>
#include <QTimer>

#include <QCoroFuture>

#include <mpv/client.h>

#include <atomic>
#include <clocale>
#ifdef __GLIBC__
#endif
#include <cmath>
#include <utility>
#include <vector>

using namespace mpv_names;

namespace {

std::atomic<int> g_liveCores{0};

const QString kDisposed = QStringLiteral("engine disposed");
constexpr int kDeviceListDelayMs = 1000;
const QString kAbandoned = QStringLiteral("open abandoned");

QString joinWhitelist(const QStringList& protocols)
{
    return QStringLiteral("seg_max_retry=5,strict=experimental,allowed_extensions=ALL,protocol_whitelist=[") +
           protocols.join(QLatin1Char(',')) + QLatin1Char(']');
}

// mpv's %length% quoting keeps a value with commas and brackets in one per-file option.
QString quoted(const QString& value) { return QStringLiteral("%%1%").arg(value.toUtf8().size()) + value; }

// Observed from the start; the audio device list joins them later (observeDeviceList).
const char* const kObserved[] = {
    kPause,       kTimePos,      kDuration,       kPlaylistPlayingPos, kVolume,
    kSpeed,       kCoreIdle,     kPausedForCache, kDemuxerCacheTime,   kCacheBufferingState,
    kAudioParams, kAudioBitrate, kAudioDevice,    kVideoParams,        kTrackList,
    kEofReached,  kIdleActive,   kSubText,        kSecondarySubText};

} // namespace

struct MpvCore::Done {
    QFutureInterface<void> fi;
};

MpvCore::MpvCore(mpv_handle* handle) : handle_(handle), done_(std::make_shared<Done>())
{
    g_liveCores.fetch_add(1);
    done_->fi.reportStarted();
}

MpvCore::~MpvCore()
{
    // Terminating waits for the core's threads (and for a stalled network read to give up), so it
    // never runs where it could hold up the UI or the render thread.
    auto* h = handle_;
    auto done = done_;
    QThreadPool::globalInstance()->start([h, done] {
        mpv_terminate_destroy(h);
        // The core's demuxer and decoder threads each allocate from a malloc arena of their own,
        // and glibc keeps what they freed: without this every channel played leaves tens of
        // MiB behind, and an evening of zapping holds hundreds.
        heap_trim::releaseFreedNow();
        g_liveCores.fetch_sub(1);
        done->fi.reportFinished();
    });
}

QFuture<void> MpvCore::destroyed() const { return done_->fi.future(); }

int MpvEngine::liveCores() { return g_liveCores.load(); }

MpvEngine::MpvEngine(QObject* parent) : MpvEngine(playerOptions(), parent) {}

MpvEngine::Options MpvEngine::playerOptions() { return Options{"33554432", kLogLevel}; }

MpvEngine::StartOptions MpvEngine::startOptions(const Options& options)
{
    StartOptions o;
    // The built-in scripts start with the core and can draw on the OSD at once: nothing here
    // shows them (no default bindings), and a script's first drawing sets the OSD's fonts up.
    o.beforeStart = {{kVid, "no"},
                     {kConfig, "no"},
                     {kLoadScripts, "no"},
                     {kLoadStatsOverlay, "no"},
                     {kLoadOsdConsole, "no"},
                     {kLoadAutoProfiles, "no"},
                     {kYtdl, "no"},
                     {kInputDefaultBindings, "no"},
                     {kTerminal, "no"}};
    // Before the start: set later, a renderer made meanwhile has read the fonts already.
    if (!options.drawsText) {
        o.beforeStart.emplace_back(kOsdFontProvider, "none");
        o.beforeStart.emplace_back(kSubFontProvider, "none");
    }
    o.afterStart = {{kIdle, "yes"},
                    {kPause, "yes"},
                    {kKeepOpen, "yes"},
                    {kAudioDisplay, "no"},
                    {kNetworkTimeout, "5"},
                    {kScale, "bilinear"},
                    {kDscale, "bilinear"},
                    {kDither, "no"},
                    {kCache, "yes"},
                    {kCacheOnDisk, "yes"},
                    {kHrSeek, "yes"},
                    {kHrSeekFramedrop, "no"},
                    {kCorrectDownscaling, "no"},
                    {kLinearDownscaling, "no"},
                    {kSigmoidUpscaling, "no"},
                    {kHdrComputePeak, "no"},
                    {kSubsFallback, "yes"},
                    {kSubsWithMatchingAudio, "yes"},
                    {kOsc, "no"},
                    {kOsdLevel, "0"},
                    {kDemuxerMaxBytes, options.demuxerBytes},
                    {kDemuxerMaxBackBytes, options.demuxerBytes},
                    {kVo, "null"},
                    {kSubAss, "no"},
                    {kSubVisibility, "no"},
                    {kSecondarySubVisibility, "no"}};
    o.afterStart.emplace_back(kDemuxerLavfO, networkDemuxerOptions().toStdString());
    return o;
}

MpvEngine::MpvEngine(const Options& options, QObject* parent) : QObject(parent)
{
    qRegisterMetaType<MpvTrack>();
    // libmpv refuses to start unless numbers are formatted the C way.
    std::setlocale(LC_NUMERIC, "C");
    mpv_handle* h = mpv_create();
    if (!h) {
        AppLog::d(log_tag::kPlayer, QStringLiteral("could not create the media engine"));
        return;
    }
    core_ = std::make_shared<MpvCore>(h);
    const StartOptions start = startOptions(options);
    for (const auto& [name, value] : start.beforeStart)
        setInitial(name, value.c_str());
    if (int err = mpv_initialize(h); err < 0) {
        AppLog::d(log_tag::kPlayer,
                  QStringLiteral("media engine did not start: %1").arg(QString::fromUtf8(mpv_error_string(err))));
        core_.reset();
        return;
    }
    for (const auto& [name, value] : start.afterStart)
        setInitial(name, value.c_str());
    mpv_request_log_messages(h, options.logLevel);
    for (quint64 i = 0; i < std::size(kObserved); ++i)
        mpv_observe_property(h, i + 1, kObserved[i], MPV_FORMAT_NODE);

    // Called on a libmpv thread: only ever post to the UI thread. dispose() clears it first.
    mpv_set_wakeup_callback(
        h, [](void* ctx) { QMetaObject::invokeMethod(static_cast<MpvEngine*>(ctx), "drain", Qt::QueuedConnection); },
        this);
}

MpvEngine::~MpvEngine()
{
    if (!disposed_) {
        disposed_ = true;
        if (core_)
            mpv_set_wakeup_callback(core_->handle(), nullptr, nullptr);
        failAllWaiting();
    }
}

void MpvEngine::failAllWaiting()
{
    // Never inside the caller: a destructor, or dispose() from a handler of its own.
    for (auto& [id, w] : waiting_)
        w.pending.complete(Reply{MPV_ERROR_GENERIC, kDisposed, {}});
    waiting_.clear();
    // Replies read in a batch whose waiters have not run yet still get theirs.
    for (auto h : std::exchange(answered_, {}))
        Pending::resumeLater(h);
}

void MpvEngine::setInitial(const char* name, const char* value)
{
    // Before or during start-up a set is a plain option write; an unknown one is only logged.
    if (int err = mpv_set_option_string(core_->handle(), name, value); err < 0)
        AppLog::d(log_tag::kPlayer, QStringLiteral("engine option %1=%2 not taken: %3")
                                        .arg(QString::fromUtf8(name), AppLog::maskUrl(QString::fromUtf8(value)),
                                             QString::fromUtf8(mpv_error_string(err))));
}

QString MpvEngine::networkDemuxerOptions()
{
    // No "file": a remote playlist must never make the engine read local files.
    return joinWhitelist({QStringLiteral("udp"), QStringLiteral("rtp"), QStringLiteral("tcp"), QStringLiteral("tls"),
                          QStringLiteral("data"), QStringLiteral("http"), QStringLiteral("https"),
                          QStringLiteral("crypto")});
}

QString MpvEngine::localDemuxerOptions()
{
    return joinWhitelist({QStringLiteral("file"), QStringLiteral("crypto"), QStringLiteral("data")});
}

MpvEngine::Reply MpvEngine::failed(int error, const QString& what)
{
    return Reply{error, what + QStringLiteral(": ") + QString::fromUtf8(mpv_error_string(error)), {}};
}

quint64 MpvEngine::track(Pending pending, const QString& what)
{
    const quint64 id = nextReply_++;
    waiting_.emplace(id, Waiting{std::move(pending), what});
    return id;
}

QCoro::Task<MpvEngine::Reply> MpvEngine::command(QStringList args)
{
    if (disposed_ || !core_)
        co_return Reply{MPV_ERROR_UNINITIALIZED, kDisposed, {}};
    std::vector<QByteArray> bytes;
    for (const auto& a : args)
        bytes.push_back(a.toUtf8());
    std::vector<const char*> argv;
    argv.reserve(bytes.size() + 1);
    for (const auto& b : bytes)
        argv.push_back(b.constData());
    argv.push_back(nullptr);
    Pending pending;
    const QString what = args.value(0);
    const quint64 id = track(pending, what);
    if (int err = mpv_command_async(core_->handle(), id, argv.data()); err < 0) {
        waiting_.erase(id);
        co_return failed(err, what);
    }
    Q_EMIT commandSent(args);
    co_return co_await pending;
}

QCoro::Task<MpvEngine::Reply> MpvEngine::setProperty(QString name, QString value)
{
    if (disposed_ || !core_)
        co_return Reply{MPV_ERROR_UNINITIALIZED, kDisposed, {}};
    Pending pending;
    const quint64 id = track(pending, name);
    QByteArray n = name.toUtf8(), v = value.toUtf8();
    const char* data = v.constData();
    if (int err = mpv_set_property_async(core_->handle(), id, n.constData(), MPV_FORMAT_STRING, &data); err < 0) {
        waiting_.erase(id);
        co_return failed(err, name);
    }
    Q_EMIT propertySetSent(name, value);
    auto reply = co_await pending;
    if (!reply.ok())
        AppLog::d(
            log_tag::kPlayer,
            QStringLiteral("engine property %1=%2 not taken: %3").arg(name, AppLog::maskUrl(value), reply.message));
    co_return reply;
}

QCoro::Task<MpvEngine::Reply> MpvEngine::getProperty(QString name)
{
    if (disposed_ || !core_)
        co_return Reply{MPV_ERROR_UNINITIALIZED, kDisposed, {}};
    Pending pending;
    const quint64 id = track(pending, name);
    if (int err = mpv_get_property_async(core_->handle(), id, name.toUtf8().constData(), MPV_FORMAT_NODE); err < 0) {
        waiting_.erase(id);
        co_return failed(err, name);
    }
    co_return co_await pending;
}

QCoro::Task<MpvEngine::Reply> MpvEngine::stop() { return command(QStringList{QString::fromUtf8(kStop)}); }

QCoro::Task<MpvEngine::Reply> MpvEngine::seek(qint64 ms)
{
    return command(
        {QString::fromUtf8(kSeek), QString::number(double(ms) / 1000.0, 'f', 3), QString::fromUtf8(kAbsolute)});
}

QCoro::Task<MpvEngine::Reply> MpvEngine::open(QString url, bool localSource, std::function<bool()> stillWanted)
{
    QPointer<MpvEngine> self(this);
    co_await stop();
    if (!self)
        co_return Reply{MPV_ERROR_UNINITIALIZED, kDisposed, {}};
    co_await setProperty(QString::fromUtf8(kPause), QStringLiteral("yes"));
    if (!self)
        co_return Reply{MPV_ERROR_UNINITIALIZED, kDisposed, {}};
    // libmpv 0.35: loadfile <url> <flags> <options>; the options are per file, so they end with it.
    const QString options = QString::fromUtf8(kDemuxerLavfO) + QLatin1Char('=') +
                            quoted(localSource ? localDemuxerOptions() : networkDemuxerOptions());
    if (stillWanted && !stillWanted())
        co_return Reply{MPV_ERROR_GENERIC, kAbandoned, {}};
    QStringList args{QString::fromUtf8(kLoadfile), url, QString::fromUtf8(kReplace), options};
    auto reply = co_await command(std::move(args));
    if (!self)
        co_return Reply{MPV_ERROR_UNINITIALIZED, kDisposed, {}};
    if (!reply.ok())
        co_return reply;
    co_return co_await setProperty(QString::fromUtf8(kPause), QStringLiteral("no"));
}

QCoro::Task<MpvEngine::Reply> MpvEngine::attachVideo()
{
    QPointer<MpvEngine> self(this);
    auto decoders = co_await getProperty(QString::fromUtf8(kDecoderList));
    if (!self)
        co_return Reply{MPV_ERROR_UNINITIALIZED, kDisposed, {}};
    bool h264 = false;
    for (const auto& d : decoders.value.toList())
        h264 = h264 || d.toMap().value(QStringLiteral("codec")).toString() == QLatin1String("h264");
    if (!h264) {
        AppLog::d(log_tag::kPlayer, QStringLiteral("the engine has no h264 decoder; video not attached"));
        co_return Reply{MPV_ERROR_UNSUPPORTED, QStringLiteral("no h264 decoder"), {}};
    }
    co_await setProperty(QString::fromUtf8(kVideoTimingOffset), QStringLiteral("0"));
    co_await setProperty(QString::fromUtf8(kVo), QStringLiteral("libmpv"));
    // Only the decoders libmpv knows to fall back cleanly; it decodes in software when none fits.
    co_await setProperty(QString::fromUtf8(kHwdec), QStringLiteral("auto-safe"));
    co_return co_await setProperty(QString::fromUtf8(kVid), QStringLiteral("auto"));
}

QCoro::Task<void> MpvEngine::dispose()
{
    if (disposed_ || !core_) {
        disposed_ = true;
        co_return;
    }
    disposed_ = true;
    mpv_set_wakeup_callback(core_->handle(), nullptr, nullptr);
    failAllWaiting();
    auto destroyed = core_->destroyed();
    core_.reset(); // a video renderer may still hold it until its render context is freed
    co_await destroyed;
}

void MpvEngine::drain()
{
    QPointer<MpvEngine> self(this);
    while (!disposed_ && core_) {
        mpv_event* e = mpv_wait_event(core_->handle(), 0);
        if (e->event_id == MPV_EVENT_NONE)
            break;
        handle(*e);
    }
    // A failed file's own error lines may be read after its end event in the same batch; they
    // have all been handed on by now.
    const auto failures = std::exchange(failedFiles_, {});
    for (const auto& [file, reason] : failures) {
        if (!self || disposed_)
            break;
        Q_EMIT fileFailed(file, reason);
    }
    if (!self)
        return;
    // The awaiting coroutines go on here, after the events they follow, rather than one more
    // pass of the event loop later each: an open awaits a score of replies one after another.
    // Any of them may dispose of or destroy this engine; nothing of it is touched after.
    for (auto h : std::exchange(answered_, {}))
        h.resume();
}

void MpvEngine::handle(const mpv_event& e)
{
    switch (e.event_id) {
    case MPV_EVENT_COMMAND_REPLY:
    case MPV_EVENT_SET_PROPERTY_REPLY:
    case MPV_EVENT_GET_PROPERTY_REPLY: {
        auto it = waiting_.find(e.reply_userdata);
        if (it == waiting_.end())
            return;
        Reply reply = e.error < 0 ? failed(e.error, it->second.what) : Reply{};
        if (e.event_id == MPV_EVENT_COMMAND_REPLY && e.error >= 0) {
            // loadfile answers with its playlist entry, before that file's first event.
            const auto* c = static_cast<mpv_event_command*>(e.data);
            reply.value = mpv_values::fromNode(c->result);
            const QVariant entry = reply.value.toMap().value(QStringLiteral("playlist_entry_id"));
            if (entry.isValid())
                latestEntry_ = entry.toLongLong();
        }
        if (e.event_id == MPV_EVENT_GET_PROPERTY_REPLY && e.error >= 0)
            reply.value = mpv_values::fromProperty(*static_cast<mpv_event_property*>(e.data));
        auto pending = it->second.pending;
        waiting_.erase(it);
        if (auto h = pending.fill(std::move(reply)))
            answered_.push_back(h);
        return;
    }
    case MPV_EVENT_START_FILE:
        currentEntry_ = static_cast<mpv_event_start_file*>(e.data)->playlist_entry_id;
        eof_ = false;
        // The next item's first position and duration must reach listeners even when equal.
        positionMs_ = 0;
        durationMs_ = 0;
        buffering_.reset(); // every file starts buffering, even after a true without a false
        setBuffering(true);
        return;
    case MPV_EVENT_PLAYBACK_RESTART:
        // Not at once: the probe would hold up the first frames it comes before.
        if (!deviceListObserved_)
            QTimer::singleShot(kDeviceListDelayMs, this, &MpvEngine::observeDeviceList);
        return;
    case MPV_EVENT_END_FILE: {
        observeDeviceList();
        const auto* f = static_cast<mpv_event_end_file*>(e.data);
        if (f->reason == MPV_END_FILE_REASON_ERROR)
            failedFiles_.append({f->playlist_entry_id, QString::fromUtf8(mpv_error_string(f->error))});
        return;
    }
    case MPV_EVENT_PROPERTY_CHANGE: {
        const auto* p = static_cast<mpv_event_property*>(e.data);
        onProperty(QString::fromUtf8(p->name), mpv_values::fromProperty(*p));
        return;
    }
    case MPV_EVENT_LOG_MESSAGE: {
        const auto* m = static_cast<mpv_event_log_message*>(e.data);
        onLog(QString::fromUtf8(m->prefix), QString::fromUtf8(m->level), QString::fromUtf8(m->text));
        return;
    }
    default: return;
    }
}

void MpvEngine::observeDeviceList()
{
    // Listing the devices probes every audio output on the core's thread, which answers nothing
    // meanwhile: observed from the start, it held the first open's replies up by 5 to 20 ms.
    if (disposed_ || !core_ || std::exchange(deviceListObserved_, true))
        return;
    mpv_observe_property(core_->handle(), std::size(kObserved) + 1, kAudioDeviceList, MPV_FORMAT_NODE);
}

void MpvEngine::onLog(const QString& prefix, const QString& level, const QString& raw)
{
    const QString text = AppLog::maskUrl(raw.trimmed());
    if (level == QLatin1String("error") && isErrorSource(prefix, text) && !text.isEmpty())
        Q_EMIT errorOccurred(text, currentEntry_);
    const QString key = prefix + QLatin1Char('\n') + level + QLatin1Char('\n') + text;
    if (key != lastLog_) {
        lastLog_ = key;
        Q_EMIT logMessage(prefix, level, text);
    }
}

bool MpvEngine::isErrorSource(const QString& prefix, const QString& text)
{
    static const QStringList sources{QStringLiteral("file"), QStringLiteral("vd"), QStringLiteral("ad"),
                                     QStringLiteral("cplayer"), QStringLiteral("stream")};
    return sources.contains(prefix) || (prefix == QLatin1String("ffmpeg") && text.startsWith(QLatin1String("tcp:")));
}

void MpvEngine::setPlaying(bool value)
{
    if (playing_ == value)
        return;
    playing_ = value;
    Q_EMIT playingChanged(value);
}

void MpvEngine::setBuffering(bool value)
{
    if (buffering_ == value)
        return;
    buffering_ = value;
    Q_EMIT bufferingChanged(value);
}

void MpvEngine::setTracks(QList<MpvTrack> tracks)
{
    if (tracksSeen_ && tracks == tracks_)
        return;
    tracksSeen_ = true;
    tracks_ = std::move(tracks);
    Q_EMIT tracksChanged(tracks_);
}

QList<MpvTrack> MpvEngine::tracksFromNode(const QVariant& trackList)
{
    QList<MpvTrack> real;
    for (const auto& v : trackList.toList()) {
        const auto m = v.toMap();
        MpvTrack t;
        t.id = QString::number(m.value(QStringLiteral("id")).toLongLong());
        t.type = m.value(QStringLiteral("type")).toString();
        t.lang = m.value(QStringLiteral("lang")).toString();
        t.title = m.value(QStringLiteral("title")).toString();
        t.codec = m.value(QStringLiteral("codec")).toString();
        t.channels = m.value(QStringLiteral("demux-channel-count")).toInt();
        t.selected = m.value(QStringLiteral("selected")).toBool();
        t.isDefault = m.value(QStringLiteral("default")).toBool();
        t.external = m.value(QStringLiteral("external")).toBool();
        real.append(t);
    }
    if (real.isEmpty())
        return {};
    QList<MpvTrack> out;
    for (const QString& type : {QStringLiteral("video"), QStringLiteral("audio"), QStringLiteral("sub")}) {
        if (type != QLatin1String("video")) {
            out.append(MpvTrack{QStringLiteral("auto"), type, {}, {}, {}, 0, false, false, false});
            out.append(MpvTrack{QStringLiteral("no"), type, {}, {}, {}, 0, false, false, false});
        }
        for (const auto& t : real)
            if (t.type == type)
                out.append(t);
    }
    return out;
}

void MpvEngine::onProperty(const QString& name, const QVariant& value)
{
    values_.insert(name, value);
    Q_EMIT propertyChanged(name, value);
    const QByteArray n = name.toUtf8();
    if (n == kPause) {
        pause_ = mpv_values::isYes(value);
        setPlaying(!pause_);
    } else if (n == kPausedForCache) {
        pausedForCache_ = mpv_values::isYes(value);
        setBuffering(pausedForCache_);
    } else if (n == kCoreIdle) {
        coreIdle_ = mpv_values::isYes(value);
        setBuffering(coreIdle_);
    }
    if (producingFrames() != producing_) {
        producing_ = producingFrames();
        Q_EMIT producingFramesChanged(producing_);
    }
    if (n == kPause || n == kPausedForCache || n == kCoreIdle)
        return;
    if (n == kTimePos) {
        if (!value.isValid())
            return;
        const qint64 ms = qint64(std::llround(value.toDouble() * 1000));
        if (ms != positionMs_) {
            positionMs_ = ms;
            Q_EMIT positionChanged(ms);
        }
    } else if (n == kDuration) {
        const qint64 ms = value.isValid() ? qint64(std::llround(value.toDouble() * 1000)) : 0;
        if (ms != durationMs_) {
            durationMs_ = ms;
            Q_EMIT durationChanged(ms);
        }
    } else if (n == kEofReached) {
        const bool eof = mpv_values::isYes(value);
        if (eof && !eof_) {
            eof_ = true;
            setPlaying(false);
            setBuffering(false);
            setTracks({});
            Q_EMIT endOfFile();
        }
        eof_ = eof;
    } else if (n == kTrackList) {
        setTracks(tracksFromNode(value));
    } else if (n == kAudioDeviceList) {
        const auto list = value.toList();
        if (!audioDevicesSeen_ || list != audioDevices_) {
            audioDevicesSeen_ = true;
            audioDevices_ = list;
            Q_EMIT audioDevicesChanged(list);
        }
    } else if (n == kVideoParams) {
        const auto m = value.toMap();
        if (!m.contains(QStringLiteral("dw")))
            return;
        int w = m.value(QStringLiteral("dw")).toInt(), h = m.value(QStringLiteral("dh")).toInt();
        const int rotate = m.value(QStringLiteral("rotate")).toInt();
        if (rotate != 0 && rotate != 180)
            std::swap(w, h);
        if (videoWidth_ != w) {
            videoWidth_ = w;
            Q_EMIT videoWidthChanged(w);
        }
        if (videoHeight_ != h) {
            videoHeight_ = h;
            Q_EMIT videoHeightChanged(h);
        }
    } else if (n == kSubText) {
        Q_EMIT subTextChanged(value.toString());
    }
}
