#include "orderly_quit.h"

#include <QCoreApplication>
#include <QEvent>
#include <QTimer>

OrderlyQuit::OrderlyQuit(quendal::embedding::AppInterface* app, QWindow* window, std::chrono::milliseconds bound,
                         QObject* parent)
    : QObject(parent)
    , app_(app)
    , window_(window)
    , bound_(bound)
{
    if (window)
        window->installEventFilter(this);
}

bool OrderlyQuit::eventFilter(QObject* watched, QEvent* event)
{
    // The window stays until the app has finished: closing it first would tear down the scene
    // (and the player in it) before its last write.
    if (watched == window_ && event->type() == QEvent::Close && !finished_) {
        event->ignore();
        request();
        return true;
    }
    return QObject::eventFilter(watched, event);
}

void OrderlyQuit::request()
{
    if (requested_)
        return;
    requested_ = true;
    QTimer::singleShot(bound_, this, [this] { finish(false); });
    if (!app_) {
        finish(true);
        return;
    }
    QPointer<OrderlyQuit> self(this);
    app_->prepareToQuit([self] {
        if (self)
            self->finish(true);
    });
}

void OrderlyQuit::finish(bool answered)
{
    if (finished_)
        return;
    finished_ = true;
    Q_EMIT finished(answered);
    QCoreApplication::quit();
}
