/*
 * Searches for Chromecast and DLNA devices at the same time, merges the answers into one list and
 * hands the chosen row to the player's remote. A search empties the list at its start and refills
 * it once both protocols have answered, announcing each state through changed(). Both run() and
 * stopThenClose() can outlast the picker, so they watch it through a QPointer while they wait.
 */
#include "cast_picker.h"

#include "base/detached.h"
#include "player_screen.h"

namespace {

// A failed search becomes an empty list, so one protocol's error neither loses the other's devices
// nor leaves searching_ true.
template <typename T>
QCoro::Task<QList<T>> orEmpty(QCoro::Task<QList<T>> finding)
{
    try {
        co_return co_await std::move(finding);
    } catch (...) {
        co_return QList<T>{};
    }
}

} // namespace

CastPicker::CastPicker(QObject* parent) : QObject(parent) {}

QVariantList CastPicker::devices() const
{
    QVariantList out;
    for (const auto& t : targets_)
        out.append(QVariantMap{{"name", t.name()},
                               {"line", t.dlna ? QStringLiteral("Smart TV (DLNA)") : QStringLiteral("Chromecast")},
                               {"dlna", t.dlna.has_value()}});
    return out;
}

QString CastPicker::castingText() const
{
    // The Chromecast name wins; the DLNA name is read only when that one is empty.
    QString name = CastService::device() ? CastService::device()->name : QString();
    if (name.isEmpty() && DlnaService::device())
        name = DlnaService::device()->name;
    return QStringLiteral("Casting to ") + (name.isEmpty() ? QStringLiteral("device") : name);
}

void CastPicker::discover()
{
    if (searching_)
        return;
    async::detached(run());
}

QCoro::Task<void> CastPicker::run()
{
    QPointer<CastPicker> self(this);
    searching_ = true;
    targets_.clear();
    Q_EMIT changed();
    // Both start before either is awaited, so the two searches overlap.
    auto casts = orEmpty(CastService::discover());
    auto renderers = orEmpty(DlnaService::discover());
    const QList<CastDevice> castDevices = co_await std::move(casts);
    const QList<DlnaDevice> dlnaDevices = co_await std::move(renderers);
    if (!self)
        co_return;
    // DLNA rows come first: with two renderers and one Chromecast, index 2 is the Chromecast.
    for (const auto& d : dlnaDevices)
        targets_.append(CastTarget{d, std::nullopt});
    for (const auto& d : castDevices)
        targets_.append(CastTarget{std::nullopt, d});
    searching_ = false;
    Q_EMIT changed();
}

void CastPicker::choose(int index)
{
    if (index < 0 || index >= targets_.size())
        return;
    // Copied before the signal, because a slot that starts a new search would clear the list under
    // a reference.
    const CastTarget target = targets_.at(index);
    Q_EMIT closeRequested();
    if (player_)
        async::detached(player_->remote().castTo(target));
}

void CastPicker::stopCasting() { async::detached(stopThenClose()); }

QCoro::Task<void> CastPicker::stopThenClose()
{
    QPointer<CastPicker> self(this);
    QPointer<PlayerScreenState> player = player_;
    if (player) {
        co_await player->remote().stopCasting();
    }
    if (self) {
        Q_EMIT self->changed();
        Q_EMIT self->closeRequested();
    }
}
