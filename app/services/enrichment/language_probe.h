// The stream-language probe: which audio and subtitle languages a stream carries.
#pragma once

#include <QCoroTask>
#include <QStringList>

#include <functional>
#include <optional>

struct StreamLanguages {
    QStringList audio;     // distinct, in track order: language in lower case, else title, else "?"
    QStringList subtitles;

    bool hasEnglishAudio() const;
    bool hasEnglishSubs() const;
};

// Until the probe lands, none ever runs: nothing to cancel, and probe finds nothing unless a
// source has been set.
class LanguageProbe {
public:
    using Source = std::function<QCoro::Task<std::optional<StreamLanguages>>(QString key, QString url)>;

    // Forgets and disposes of a running probe's engine; never fails.
    static QCoro::Task<void> cancelActive();
    static QCoro::Task<std::optional<StreamLanguages>> probe(QString key, QString url); // never fails
    static void setSource(Source source); // tests; the probe replaces it
};
