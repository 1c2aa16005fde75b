#include "screens.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWindow>

QList<ScreenInfo> QtScreens::list() const
{
    QList<ScreenInfo> out;
    for (const QScreen* s : QGuiApplication::screens())
        out.append({s->name(), s->model().trimmed(), s->geometry(), s->availableGeometry(), s->devicePixelRatio()});
    return out;
}

int QtScreens::primary() const { return int(QGuiApplication::screens().indexOf(QGuiApplication::primaryScreen())); }

int QtScreens::windowScreen(const QWindow* window) const
{
    if (!window || !window->screen())
        return -1;
    return int(QGuiApplication::screens().indexOf(window->screen()));
}

bool QtScreens::place(QWindow* window, int index)
{
    const auto all = QGuiApplication::screens();
    if (!window || index < 0 || index >= all.size())
        return false;
    // Wayland clients cannot position their windows; only the compositor moves them.
    if (QGuiApplication::platformName().startsWith(QLatin1String("wayland")))
        return false;
    QScreen* target = all.at(index);
    // Qt moves a top-level window to the screen that holds its new geometry. The frame, not just
    // the content, should fill the visible area.
    window->setGeometry(target->availableGeometry().marginsRemoved(window->frameMargins()));
    window->raise();
    window->requestActivate();
    return true;
}
