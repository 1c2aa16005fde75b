/*
 * Creates the view hidden, with the window channel already answering, and deletes it before
 * members such as channels_ are destroyed.
 */
#include "main_window.h"

#include "window_channel.h"

MainWindow::MainWindow() : view_(new QQuickView)
{
    view_->setTitle(QStringLiteral("Quendal"));
    view_->resize(1280, 720);
    view_->setMinimumSize(QSize(480, 320));
    WindowChannel::install(channels_.channel(WindowChannel::kName), view_, WindowChannel::linuxPlatform());
}

MainWindow::~MainWindow() { delete view_; }

void MainWindow::show() { view_->show(); }
