/*
 * Makes the chosen sink the default in one short conversation with the sound server, driven by
 * callbacks on a private main loop. When the context is ready, onState asks for the sinks, onSink
 * collects them and sends the choice, and onDefaultSet records the outcome. They share one
 * Exchange, and the loop in makeDefaultBlocking turns until its finished flag is set or the time
 * is up.
 */
#include "pulse_audio_output.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFuture>
#include <QtConcurrent>

#include <pulse/pulseaudio.h>

#include <chrono>

namespace {

// Lives on the stack of makeDefaultBlocking, and the callbacks hold a plain pointer to it, so the
// context must be gone before that function returns.
struct Exchange {
    const AudioOutput::Choose* choose = nullptr;
    QList<SinkInfo> sinks;
    bool finished = false;
    bool result = false;

    void finish(bool ok)
    {
        finished = true;
        result = ok;
    }
};

QString prop(const pa_proplist* props, const char* key)
{
    const char* v = props ? pa_proplist_gets(props, key) : nullptr;
    return v ? QString::fromUtf8(v) : QString();
}

SinkInfo toSinkInfo(const pa_sink_info& i)
{
    SinkInfo s;
    s.name = QString::fromUtf8(i.name);
    s.description = QString::fromUtf8(i.description);
    s.formFactor = prop(i.proplist, PA_PROP_DEVICE_FORM_FACTOR);
    s.bus = prop(i.proplist, PA_PROP_DEVICE_BUS);
    s.profile = prop(i.proplist, PA_PROP_DEVICE_PROFILE_NAME);
    s.hasOutput = i.channel_map.channels > 0;
    if (const pa_sink_port_info* p = i.active_port) {
        s.port = QString::fromUtf8(p->name);
        s.portDescription = QString::fromUtf8(p->description);
        s.portIsHdmi = p->type == PA_DEVICE_PORT_TYPE_HDMI;
        // Only a definite "not available" rules the port out; a port whose state the server does
        // not know still counts as having output.
        s.hasOutput = s.hasOutput && p->available != PA_PORT_AVAILABLE_NO;
    }
    return s;
}

void onDefaultSet(pa_context*, int success, void* data) { static_cast<Exchange*>(data)->finish(success != 0); }

void onSink(pa_context* ctx, const pa_sink_info* info, int eol, void* data)
{
    auto* x = static_cast<Exchange*>(data);
    // The server calls this once per sink with eol at 0, then once more with a positive eol and no
    // info; a negative eol means the listing failed.
    if (eol < 0)
        return x->finish(false);
    if (eol == 0) {
        x->sinks.append(toSinkInfo(*info));
        return;
    }
    const int chosen = (*x->choose)(x->sinks);
    // Covers the -1 for "none" and an index outside the list, before at() is reached.
    if (chosen < 0 || chosen >= x->sinks.size())
        return x->finish(false);
    const QByteArray name = x->sinks.at(chosen).name.toUtf8();
    pa_operation* op = pa_context_set_default_sink(ctx, name.constData(), onDefaultSet, x);
    if (!op)
        return x->finish(false);
    // Gives up only our reference: the request goes on, and onDefaultSet still gets its answer.
    pa_operation_unref(op);
}

void onState(pa_context* ctx, void* data)
{
    auto* x = static_cast<Exchange*>(data);
    switch (pa_context_get_state(ctx)) {
    case PA_CONTEXT_READY:
        if (pa_operation* op = pa_context_get_sink_info_list(ctx, onSink, x))
            pa_operation_unref(op);
        else
            x->finish(false);
        break;
    case PA_CONTEXT_FAILED:
    case PA_CONTEXT_TERMINATED: x->finish(false); break;
    default: break;
    }
}

} // namespace

bool PulseAudioOutput::makeDefaultBlocking(const Choose& choose, int timeoutMs)
{
    using clock = std::chrono::steady_clock;
    // One deadline for the whole exchange: with 2000 ms, a connection that takes 1500 ms leaves
    // 500 ms for the list and the change.
    const auto deadline = clock::now() + std::chrono::milliseconds(timeoutMs);

    Exchange x;
    x.choose = &choose;
    pa_mainloop* loop = pa_mainloop_new();
    if (!loop)
        return false;
    pa_context* ctx = pa_context_new(pa_mainloop_get_api(loop), "Quendal");
    if (ctx) {
        pa_context_set_state_callback(ctx, onState, &x);
        // Never start a sound server of our own: an absent one simply means no answer.
        if (pa_context_connect(ctx, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
            x.finish(false);
        while (!x.finished) {
            const auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - clock::now());
            if (left.count() <= 0) {
                qInfo("window: the sound server did not answer within %d ms", timeoutMs);
                break;
            }
            // The wait is given in microseconds and worked out anew each turn, so many small
            // events cannot stretch the limit.
            if (pa_mainloop_prepare(loop, int(left.count())) < 0 || pa_mainloop_poll(loop) < 0 ||
                pa_mainloop_dispatch(loop) < 0)
                break;
        }
        // Disconnecting changes the context's state, which would call onState again, so the
        // callback is removed first.
        pa_context_set_state_callback(ctx, nullptr, nullptr);
        pa_context_disconnect(ctx);
        pa_context_unref(ctx);
    }
    pa_mainloop_free(loop);
    return x.finished && x.result;
}

void PulseAudioOutput::makeDefault(Choose choose, std::function<void(bool)> done)
{
    // Copied so that the pool thread does not touch this object, which may be gone by then.
    const int timeoutMs = timeoutMs_;
    QtConcurrent::run([choose = std::move(choose), timeoutMs] {
        return makeDefaultBlocking(choose, timeoutMs);
    }).then(QCoreApplication::instance(), [done = std::move(done)](bool ok) { done(ok); });
}
