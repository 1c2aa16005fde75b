// The main window: a QQuickView titled "Quendal" that hosts the app and owns the channels.
#pragma once

#include "method_channel.h"

#include <QQuickView>

class MainWindow {
public:
    MainWindow();
    ~MainWindow();

    QQuickView* view() { return view_; }
    quendal::embedding::ChannelRegistry* channels() { return &channels_; }
    void show();

private:
    QQuickView* view_;
    quendal::embedding::ChannelRegistry channels_;
};
