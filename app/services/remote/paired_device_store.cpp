/*
 * Keeps the paired phones in memory and moves them between the preferences, which hold the
 * records, and the credential store, which holds the tokens. The loaded flag steers it: adopt or
 * ensureLoaded sets it after a successful read, and save refuses to write without it, so a failed
 * read cannot end in stored phones being overwritten. Until then ids to forget are queued, and
 * ensureLoaded merges the queue and the phones in memory with what it reads.
 */
#include "paired_device_store.h"

#include "base/app_log.h"
#include "base/detached.h"
#include "base/log_tags.h"
#include "base/pref_keys.h"
#include "base/preferences.h"
#include "platform/credential_store.h"
#include "remote_crypto.h"
#include "remote_host.h"
#include "remote_protocol.h"

#include <algorithm>
#include <stdexcept>

namespace {

struct StoreState {
    QList<PairedDevice> devices;
    bool loaded = false;
    QStringList forgottenUnloaded; // their stored records go at the load
    quint64 generation = 0; // a reset ends every wait begun before it
};

StoreState& st()
{
    // Allocated once and never freed, so code that still runs during shutdown finds it intact.
    static auto* s = new StoreState;
    return *s;
}

} // namespace

QList<PairedDevice>& PairedDeviceStore::devices() { return st().devices; }

bool PairedDeviceStore::loaded() { return st().loaded; }

QCoro::Task<std::optional<QList<PairedDevice>>> PairedDeviceStore::read(bool* migrate)
{
    QList<PairedDevice> out;
    try {
        const QStringList records = Preferences::getStringList(pref::kRemoteDevices).value_or(QStringList());
        for (const QString& text : records) {
            const auto j = remote_protocol::parseObject(text);
            if (!j)
                continue;
            const QString id = remote_protocol::textOf(*j, "id").value_or(QString());
            std::optional<QString> stored;
            if (!id.isEmpty()) {
                // Awaited outside the inner try: an exception from the credential store ends the
                // whole read with nullopt, whereas a "token" of the wrong type costs only its own
                // record.
                stored = co_await CredentialStore::read(PairedDevice::credentialKey(id));
            }
            try {
                if (auto d = PairedDevice::fromJson(*j, stored)) {
                    if (!stored && j->contains("token"))
                        *migrate = true;
                    out.append(std::move(*d));
                }
            } catch (const std::invalid_argument&) {
                // a "token" of another type: the record is unreadable
            }
        }
    } catch (...) {
        co_return std::nullopt;
    }
    co_return out;
}

void PairedDeviceStore::adopt(std::optional<QList<PairedDevice>> devices, bool migrate)
{
    auto& s = st();
    s.loaded = devices.has_value();
    s.devices = devices.value_or(QList<PairedDevice>());
    if (!devices) {
        AppLog::d(log_tag::kRemote,
                  QStringLiteral("could not read the paired phones from the keyring: they stay stored, and "
                                 "nothing is saved over them until they can be read"));
    } else if (migrate) { // inline tokens move to the credential store, and the records lose them
        // The list is a parameter and not a capture, so it lives in the coroutine's frame after
        // the temporary lambda is gone. The loaded flag is already set above; without it save
        // would refuse.
        async::detached(
            [](QList<PairedDevice> devices) -> QCoro::Task<void> { co_await save(std::move(devices), {}); }(*devices));
    }
}

QCoro::Task<bool> PairedDeviceStore::save(QList<PairedDevice> devices, QStringList removedIds)
{
    if (!st().loaded) {
        AppLog::d(log_tag::kRemote, QStringLiteral("paired phones not saved: the stored ones could not be read yet"));
        co_return false;
    }
    // Taken before the first wait, so an id queued while this save is suspended stays for the next
    // one.
    removedIds += std::exchange(st().forgottenUnloaded, {});
    try {
        for (const QString& id : removedIds) {
            co_await CredentialStore::remove(PairedDevice::credentialKey(id));
        }
        QStringList records;
        for (const PairedDevice& d : devices) {
            // Runs after the removals, so an id in both lists ends up with its token. The records
            // are replaced only once every token is written: an exception here leaves the earlier
            // list in place.
            co_await CredentialStore::write(PairedDevice::credentialKey(d.id), remote_crypto::b64(d.token));
            records.append(remote_protocol::dump(d.toJson()));
        }
        if (!Preferences::setStringList(pref::kRemoteDevices, records))
            throw std::runtime_error("the preferences could not be written");
    } catch (const std::exception& e) {
        AppLog::d(log_tag::kRemote, QStringLiteral("could not save the paired phones: ") + QString::fromUtf8(e.what()));
        co_return false;
    }
    co_return true;
}

QCoro::Task<bool> PairedDeviceStore::ensureLoaded()
{
    auto& s = st();
    if (s.loaded)
        co_return true;
    bool migrate = false;
    const quint64 generation = s.generation;
    std::optional<QList<PairedDevice>> loaded = co_await read(&migrate);
    if (generation != s.generation)
        co_return false;
    // Another caller may have finished the load during the wait; its list, with any change made
    // since, must not be merged with this older read.
    if (s.loaded)
        co_return true;
    if (!loaded) {
        AppLog::d(log_tag::kRemote, QStringLiteral("the paired phones still cannot be read from the keyring"));
        co_return false;
    }
    // A phone paired meanwhile holds the token it was given: its record wins over the stored one
    // of its id, and over those of its client id, which it replaced as a pairing does when loaded.
    const auto inMemory = [&](const auto& same) { return std::any_of(s.devices.cbegin(), s.devices.cend(), same); };
    QList<PairedDevice> merged;
    for (const PairedDevice& d : *loaded) {
        if (s.forgottenUnloaded.contains(d.id) || inMemory([&](const PairedDevice& m) { return m.id == d.id; }))
            continue;
        // With A (cid x) and B (cid y) stored and C (cid x) in memory, A is dropped and its id
        // queued, and the result is B, C. An empty cid matches nothing.
        if (inMemory([&](const PairedDevice& m) { return !m.cid.isEmpty() && m.cid == d.cid; })) {
            s.forgottenUnloaded.append(d.id); // its token goes at the next save
            continue;
        }
        merged.append(d);
    }
    const bool won = !s.devices.isEmpty() || !s.forgottenUnloaded.isEmpty();
    merged += s.devices;
    s.devices = merged;
    // Must come before the save below, which returns false while this is unset.
    s.loaded = true;
    AppLog::d(log_tag::kRemote, QStringLiteral("the paired phones could be read from the keyring again"));
    Q_EMIT RemoteHost::instance()->devicesChanged();
    // What won lives in memory only until written: a restart now would lose those tokens.
    if (won)
        co_await save(s.devices, {});
    co_return true;
}

void PairedDeviceStore::forgetWhenLoaded(const QString& id)
{
    if (!st().forgottenUnloaded.contains(id))
        st().forgottenUnloaded.append(id);
}

void PairedDeviceStore::resetForTests()
{
    auto& s = st();
    // Counted up and not set back to zero, so the value held by a waiting ensureLoaded cannot
    // match again.
    ++s.generation;
    s.devices.clear();
    s.loaded = false;
    s.forgottenUnloaded.clear();
}
