// Shared pieces of the download tests: media bytes, an event recorder, list access.
#pragma once

#include "base/pref_keys.h"
#include "services/downloads/download_service.h"

#include "base/preferences.h"

#include <QCryptographicHash>
#include <QFile>
#include <QList>
#include <QObject>
#include <QStringList>

#include <nlohmann/json.hpp>

namespace download_test {

// Bytes that pass the media test (binary from the first byte), different at every offset.
inline QByteArray mediaBytes(qint64 size, quint32 seed = 7)
{
    QByteArray out(size, Qt::Uninitialized);
    quint32 x = seed * 2654435761u + 1;
    for (qint64 i = 0; i < size; ++i) {
        x = x * 1664525u + 1013904223u;
        out[i] = char(x >> 24);
    }
    out[0] = char(0x1a); // a Matroska-like first byte, never a blank or "<"
    return out;
}

inline bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

inline QByteArray sha256(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash h(QCryptographicHash::Sha256);
    h.addData(&f);
    return h.result().toHex();
}

// Every event of the broadcast while it lives.
class Events : public QObject {
public:
    Events()
    {
        connect(DownloadService::progressStream(), &DownloadProgressStream::published, this,
                [this](const DownloadProgress& e) { all.append(e); });
    }
    QList<DownloadProgress> all;
    QList<DownloadProgress> of(const QString& id) const
    {
        QList<DownloadProgress> out;
        for (const auto& e : all)
            if (e.id == id)
                out.append(e);
        return out;
    }
    bool has(const QString& id, bool DownloadProgress::*flag) const
    {
        for (const auto& e : all)
            if (e.id == id && e.*flag)
                return true;
        return false;
    }
    QStringList messages(const QString& id) const
    {
        QStringList out;
        for (const auto& e : all)
            if (e.id == id && e.message)
                out.append(*e.message);
        return out;
    }
};

// The stored list as the preferences hold it.
inline QList<nlohmann::ordered_json> storedList()
{
    QList<nlohmann::ordered_json> out;
    for (const QString& t : Preferences::getStringList(pref::kDownloads).value_or(QStringList()))
        out.append(nlohmann::ordered_json::parse(t.toStdString()));
    return out;
}

inline void storeList(const QList<DownloadItem>& items)
{
    QStringList texts;
    for (const DownloadItem& d : items)
        texts.append(QString::fromStdString(d.toJson().dump()));
    Preferences::setStringList(pref::kDownloads, texts);
}

} // namespace download_test
