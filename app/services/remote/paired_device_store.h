// The paired phones: held in memory, stored as records under one preference key, each token in
// the credential store. A list that could not be read (a keyring still locked at start) is never
// saved over: saving then would drop every phone stored before.
#pragma once

#include "paired_device.h"

#include <QCoroTask>
#include <QList>
#include <QStringList>

#include <optional>

class PairedDeviceStore {
public:
    static QList<PairedDevice>& devices(); // oldest first
    static bool loaded();

    // The stored list; none when the store could not be read. Records that do not parse are
    // skipped; `migrate` is set when one still holds its token inline.
    static QCoro::Task<std::optional<QList<PairedDevice>>> read(bool* migrate);
    // What read() gave when the server started: the list in memory, and inline tokens moved.
    static void adopt(std::optional<QList<PairedDevice>> devices, bool migrate);
    // The stored list, read again when it could not be read before. Phones paired meanwhile
    // (kept in memory only) stay after the stored ones.
    static QCoro::Task<bool> ensureLoaded();
    // Writes every token to the credential store (the removed ones' entries go), then the
    // records. False when nothing could be saved.
    static QCoro::Task<bool> save(QList<PairedDevice> devices, QStringList removedIds);
    // Forgotten while the list cannot be read: the stored record goes once it can.
    static void forgetWhenLoaded(const QString& id);

    static void resetForTests();
};
