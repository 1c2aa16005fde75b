#include "mpv_video_item.h"

#include "base/app_log.h"
#include "base/detached.h"
#include "base/log_tags.h"
#include "mpv_engine.h"

#include <QMetaObject>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QQuickWindow>

#include <mpv/render_gl.h>

#include <memory>
#include <mutex>

// What the render thread and libmpv's threads may reach of the item: posts under a lock that
// the item's destructor takes to cut the link, so nothing is posted to an item that is gone.
struct MpvVideoItem::Relay {
    std::mutex mutex;
    MpvVideoItem* item = nullptr;
    void post(const char* method)
    {
        std::lock_guard lock(mutex);
        if (item)
            QMetaObject::invokeMethod(item, method, Qt::QueuedConnection);
    }
};

namespace {

void* procAddress(void*, const char* name)
{
    auto* gl = QOpenGLContext::currentContext();
    return gl ? reinterpret_cast<void*>(gl->getProcAddress(name)) : nullptr;
}

} // namespace

// Lives on the render thread. The update callback comes from a libmpv thread and only posts to
// the item's thread; it is cleared before the render context is freed.
class MpvRenderer : public QQuickFramebufferObject::Renderer {
public:
    explicit MpvRenderer(std::shared_ptr<MpvVideoItem::Relay> relay) : relay_(std::move(relay)) {}

    ~MpvRenderer() override
    {
        if (ctx_) {
            mpv_render_context_set_update_callback(ctx_, nullptr, nullptr);
            mpv_render_context_free(ctx_);
        }
        // core_ drops here: when it was the last owner the handle is destroyed off this thread.
    }

    QOpenGLFramebufferObject* createFramebufferObject(const QSize& size) override
    {
        return new QOpenGLFramebufferObject(size);
    }

    // The GUI thread is blocked here, so the item may be read.
    void synchronize(QQuickFramebufferObject* item) override
    {
        auto* video = static_cast<MpvVideoItem*>(item);
        if (!core_ && video->engine() && video->engine()->core())
            core_ = video->engine()->core();
    }

    void render() override
    {
        if (!core_)
            return;
        if (!ctx_ && !createContext())
            return;
        auto* fbo = framebufferObject();
        mpv_opengl_fbo target{int(fbo->handle()), fbo->width(), fbo->height(), 0};
        int flipY = 0;
        mpv_render_param params[] = {{MPV_RENDER_PARAM_OPENGL_FBO, &target},
                                     {MPV_RENDER_PARAM_FLIP_Y, &flipY},
                                     {MPV_RENDER_PARAM_INVALID, nullptr}};
        mpv_render_context_render(ctx_, params);
        relay_->post("frameRendered");
    }

private:
    bool createContext()
    {
        mpv_opengl_init_params gl{procAddress, nullptr};
        // No MPV_RENDER_PARAM_ADVANCED_CONTROL: it stays 0, since this thread does not service
        // every update callback with mpv_render_context_update (the core would block otherwise).
        mpv_render_param params[] = {{MPV_RENDER_PARAM_API_TYPE, const_cast<char*>(MPV_RENDER_API_TYPE_OPENGL)},
                                     {MPV_RENDER_PARAM_OPENGL_INIT_PARAMS, &gl},
                                     {MPV_RENDER_PARAM_INVALID, nullptr}};
        if (int err = mpv_render_context_create(&ctx_, core_->handle(), params); err < 0) {
            AppLog::d(log_tag::kPlayer,
                      QStringLiteral("video render context failed: %1").arg(QString::fromUtf8(mpv_error_string(err))));
            ctx_ = nullptr;
            core_.reset();
            return false;
        }
        mpv_render_context_set_update_callback(
            ctx_, [](void* relay) { static_cast<MpvVideoItem::Relay*>(relay)->post("update"); }, relay_.get());
        relay_->post("renderContextReady");
        return true;
    }

    std::shared_ptr<MpvVideoItem::Relay> relay_;
    std::shared_ptr<MpvCore> core_;
    mpv_render_context* ctx_ = nullptr;
};

MpvVideoItem::MpvVideoItem(QQuickItem* parent) : QQuickFramebufferObject(parent), relay_(std::make_shared<Relay>())
{
    relay_->item = this;
}

MpvVideoItem::~MpvVideoItem()
{
    std::lock_guard lock(relay_->mutex);
    relay_->item = nullptr;
}

QQuickFramebufferObject::Renderer* MpvVideoItem::createRenderer() const { return new MpvRenderer(relay_); }

QObject* MpvVideoItem::engineObject() const { return engine_; }

void MpvVideoItem::setEngineObject(QObject* engine) { setEngine(qobject_cast<MpvEngine*>(engine)); }

void MpvVideoItem::setEngine(MpvEngine* engine)
{
    if (engine_ == engine)
        return;
    engine_ = engine;
    Q_EMIT engineChanged();
    update();
}

void MpvVideoItem::renderContextReady()
{
    if (!engine_ || attaching_)
        return;
    attaching_ = true;
    QPointer<MpvVideoItem> self(this);
    QPointer<MpvEngine> engine(engine_);
    async::detached([](QPointer<MpvVideoItem> self, QPointer<MpvEngine> engine) -> QCoro::Task<void> {
        auto reply = co_await engine->attachVideo();
        if (!self)
            co_return;
        self->attaching_ = false;
        if (!reply.ok()) {
            Q_EMIT self->attachFailed(reply.message);
            co_return;
        }
        self->attached_ = true;
        Q_EMIT self->attachedChanged();
        self->update();
    }(self, engine));
}

void MpvVideoItem::frameRendered()
{
    ++frames_;
    Q_EMIT framesRenderedChanged();
}
