#include "hardware_keyboard.h"

#include <QCoreApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QObject>

#include <utility>
#include <vector>

namespace {

class KeyFilter : public QObject {
public:
    std::vector<std::pair<quint64, HardwareKeyboard::Handler>> handlers;
    quint64 nextId = 1;
    bool installed = false;

    bool eventFilter(QObject* target, QEvent* event) override
    {
        // Windows only: the window hands the same event on to its items, which would see it again.
        if (event->type() != QEvent::KeyPress || !target->isWindowType() || handlers.empty())
            return false;
        const auto& key = static_cast<const QKeyEvent&>(*event);
        // A copy: a handler may add or remove handlers while it runs.
        const auto current = handlers;
        for (auto it = current.rbegin(); it != current.rend(); ++it) {
            if (it->second && it->second(key))
                return true;
        }
        return false;
    }
};

KeyFilter& filter()
{
    static auto* f = new KeyFilter;
    return *f;
}

} // namespace

quint64 HardwareKeyboard::addHandler(Handler handler)
{
    KeyFilter& f = filter();
    if (!f.installed && QCoreApplication::instance()) {
        QCoreApplication::instance()->installEventFilter(&f);
        f.installed = true;
    }
    const quint64 id = f.nextId++;
    f.handlers.emplace_back(id, std::move(handler));
    return id;
}

void HardwareKeyboard::removeHandler(quint64 id)
{
    auto& list = filter().handlers;
    std::erase_if(list, [id](const auto& entry) { return entry.first == id; });
}

int HardwareKeyboard::handlerCount() { return int(filter().handlers.size()); }
