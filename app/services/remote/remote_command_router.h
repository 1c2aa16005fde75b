// Turns phone commands into what a remote control does on the big screen: focus moves, activation,
// back, home, search text and playlists sent across.
#pragma once

#include "remote_message.h"
#include "services/ui/focus_driver.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

class Navigator;

// One per app root, a child of the root's navigator, which it drives; screens find it through
// that navigator. A screen that takes commands for a while pushes its handler or text sink and
// holds the Scope it is given: the latest pushed wins, and destroying the Scope pops it.
class RemoteCommandRouter : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<QCoro::Task<void>(RemoteMessage)>;
    // (url trimmed, user name trimmed or absent, password as sent or absent)
    using PlaylistSink = std::function<QCoro::Task<void>(QString, std::optional<QString>, std::optional<QString>)>;
    using TextSink = std::function<void(QString)>;

    explicit RemoteCommandRouter(Navigator* navigator);

    // The router of `navigator`; null without one.
    static RemoteCommandRouter* of(const Navigator* navigator);

    // From now on each command the remote host decodes runs as a task of its own, in the handler
    // on top or else in handle().
    void listen();

    // Pops what it was given for when destroyed or reset; a default one holds nothing.
    class Scope {
    public:
        Scope() = default;
        explicit Scope(std::function<void()> pop) : pop_(std::move(pop)) {}
        Scope(Scope&& other) noexcept : pop_(std::exchange(other.pop_, {})) {}
        Scope& operator=(Scope&& other) noexcept
        {
            if (this != &other) {
                reset();
                pop_ = std::exchange(other.pop_, {});
            }
            return *this;
        }
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;
        ~Scope() { reset(); }
        void reset()
        {
            if (auto pop = std::exchange(pop_, {}))
                pop();
        }

    private:
        std::function<void()> pop_;
    };
    [[nodiscard]] Scope pushHandler(Handler handler);
    [[nodiscard]] Scope pushTextSink(TextSink sink);
    void setPlaylistSink(PlaylistSink sink); // the app root's

    // The pushed handler commands go to now; empty while the router handles them itself.
    Handler activeHandler() const;
    bool hasTextSink() const;

    // One command through the handler on top, or handle() without one.
    QCoro::Task<void> dispatch(RemoteMessage message);
    // The router's own handling of a command, what a pushed handler leaves to it.
    QCoro::Task<void> handle(RemoteMessage message);

private:
    template <typename T>
    struct Pushed {
        quint64 id;
        T value;
    };
    void receive(const QString& peer, const RemoteMessage& message);
    Scope scopeOf(quint64 id);
    void pop(quint64 id);
    void text(const QString& text);
    void playlist(const RemoteMessage& message);

    FocusDriver driver_;
    std::vector<Pushed<Handler>> handlers_;
    std::vector<Pushed<TextSink>> textSinks_;
    PlaylistSink playlistSink_;
    quint64 nextId_ = 1;
};
