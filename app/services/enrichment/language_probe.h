// The stream-language probe: which audio and subtitle languages a stream carries.
#pragma once

#include <QCoroTask>
#include <QStringList>

#include <functional>
#include <optional>

struct XtreamConfig;

struct StreamLanguages {
    QStringList audio;     // distinct, in track order: language in lower case, else title, else "?"
    QStringList subtitles;

    bool hasEnglishAudio() const;
    bool hasEnglishSubs() const;

    // "a:en,fr|s:en"; a "\", "," or "|" inside an entry is escaped with "\".
    QString encode() const;
    static std::optional<StreamLanguages> decode(const QString& text);
    bool operator==(const StreamLanguages&) const = default;
};

// Opens a stream in a headless engine, without playing it, and reads its first track list. Each
// key is probed once: answers are kept in memory and under "lang_probe_<key>". At most one probe
// engine exists; a new probe or a player opening ends the running one.
class LanguageProbe {
public:
    using Source = std::function<QCoro::Task<std::optional<StreamLanguages>>(QString key, QString url)>;

    // Forgets and disposes of a running probe's engine; never fails.
    static QCoro::Task<void> cancelActive();
    // Absent when no track was listed within 10 s or the probe failed; never fails.
    static QCoro::Task<std::optional<StreamLanguages>> probe(QString key, QString url);
    // The key of one stream of one account, so another playlist's stream with the same id is
    // probed on its own. It names the account by a digest, never by its user name.
    static QString keyFor(const XtreamConfig& account, qint64 streamId);

    static void setSource(Source source); // tests: answers from here instead of an engine
    static bool running(); // a probe engine exists
    static void resetForTests(); // memory emptied, no source
};
