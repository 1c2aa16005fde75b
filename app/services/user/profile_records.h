// One per-profile list of user records, loaded whole with its URLs in their stored form.
#pragma once

#include "active_profile.h"
#include "preference_list.h"
#include "stored_url.h"

#include <QCoroTask>

template <typename T>
struct ProfileRecords {
    QString key;
    QList<stored_url::Account> accounts;
    QList<T> items; // every `url` in its stored form

    QString stored(const QString& url) const { return stored_url::toStored(url, accounts); }
    QString restored(const QString& url) const { return stored_url::restore(url, accounts); }
    void save() const { preference_list::write(key, items); }

    // Older entries with plain URLs are converted here, so the next save writes the safe form.
    static QCoro::Task<ProfileRecords> load(QString suffix)
    {
        ProfileRecords r;
        r.key = active_profile::key(suffix); // fixed before the wait: a profile switch cannot redirect the write
        r.accounts = co_await stored_url::accounts();
        r.items = preference_list::read<T>(r.key);
        for (T& item : r.items)
            item.url = r.stored(item.url);
        co_return r;
    }

    QList<T> playable() const
    {
        QList<T> out = items;
        for (T& item : out)
            item.url = restored(item.url);
        return out;
    }
};
