// The video of one engine in the scene: libmpv's OpenGL render API drawing into a framebuffer item.
#pragma once

#include <QPointer>
#include <QQuickFramebufferObject>
#include <QtQml/qqmlregistration.h>

#include <memory>

class MpvEngine;

// One render context per engine, made on the render thread by the first frame and freed there
// when the item goes; the engine's handle lives on until then. Video output is switched to the
// render context only once it exists (vo "libmpv" fails without one).
class MpvVideoItem : public QQuickFramebufferObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QObject* engine READ engineObject WRITE setEngineObject NOTIFY engineChanged)
    Q_PROPERTY(bool attached READ attached NOTIFY attachedChanged)
    Q_PROPERTY(int framesRendered READ framesRendered NOTIFY framesRenderedChanged)
public:
    explicit MpvVideoItem(QQuickItem* parent = nullptr);
    ~MpvVideoItem() override;

    Renderer* createRenderer() const override;

    MpvEngine* engine() const { return engine_; }
    void setEngine(MpvEngine* engine);
    QObject* engineObject() const;
    void setEngineObject(QObject* engine);
    bool attached() const { return attached_; }
    int framesRendered() const { return frames_; }

Q_SIGNALS:
    void engineChanged();
    void attachedChanged();
    void attachFailed(const QString& reason);
    void framesRenderedChanged();

public:
    struct Relay;

private:
    Q_INVOKABLE void renderContextReady();
    Q_INVOKABLE void frameRendered();

    QPointer<MpvEngine> engine_;
    bool attached_ = false;
    bool attaching_ = false;
    int frames_ = 0;
    std::shared_ptr<Relay> relay_;
};
