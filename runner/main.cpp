// Quendal: opens the main window, answers the window channel and starts the app library in it.
#include "app_loader.h"
#include "main_window.h"
#include "orderly_quit.h"
#include "quit_on_signal.h"

#include <QDir>
#include <QGuiApplication>
#include <QIcon>
#include <QQuickWindow>
#include <QSGRendererInterface>

#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <thread>

int main(int argc, char** argv)
{
    QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL); // libmpv renders through OpenGL
    QGuiApplication app(argc, argv);
    QGuiApplication::setApplicationName(QStringLiteral("quendal"));
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Quendal"));
    // The menu entry and the icon carry this name: the desktop matches the window to them.
    QGuiApplication::setDesktopFileName(QStringLiteral("com.quendal.Quendal"));
    QGuiApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("com.quendal.Quendal")));
    QGuiApplication::setQuitOnLastWindowClosed(true);
    std::setlocale(LC_NUMERIC, "C"); // libmpv refuses to start under a locale with a decimal comma

    MainWindow window;
    // Beside the program in a build tree; in the library folder of an installed one, found from
    // the program's own place so that a relocated prefix still works.
    const QString programDir = QCoreApplication::applicationDirPath();
    const auto loaded =
        app_loader::load({programDir, QDir(programDir).filePath(QStringLiteral(QUENDAL_INSTALLED_APP_DIR))});
    if (!loaded.app) {
        std::fprintf(stderr, "quendal: %s\n", qPrintable(loaded.error));
        return 2;
    }
    QString error;
    if (!loaded.app->start(window.view()->engine(), window.view(), window.channels(), &error)) {
        std::fprintf(stderr, "quendal: the app did not start: %s\n", qPrintable(error));
        return 3;
    }
    OrderlyQuit quit(loaded.app, window.view());
    quit_on_signal::install([&quit] { quit.request(); });
    window.show();
    const int rc = app.exec();
    // Teardown waits for the engine's threads, which a stalled stream can hold: the quit stays
    // bounded, while a normal exit (with its leak checks) runs as it always did.
    std::thread([rc] {
        std::this_thread::sleep_for(std::chrono::seconds(5));
        std::fprintf(stderr, "quendal: teardown took too long; leaving now\n");
        std::_Exit(rc);
    }).detach();
    return rc;
}
