// Sorts parsed M3U entries into live channels, movies and series assembled from episode marks.
#pragma once

#include "m3u_parser.h"

#include <QList>
#include <QMap>
#include <QString>

struct M3uEpisode {
    int channelIndex = 0; // also the episode id
    int season = 0;
    int episode = 0;
    QString title;
    QString extension;
    bool operator==(const M3uEpisode&) const = default;
};

struct M3uShow {
    int id = 0; // index of the first episode's entry; the series id
    QString name;
    QString logo;
    QString group;
    QList<M3uEpisode> episodes;
};

enum class M3uKind { live, movie, series };

struct M3uClassification {
    QList<int> live;
    QList<int> movies;
    QList<M3uShow> shows; // in order of first appearance
};

namespace m3u_catalogue {

M3uKind kindOf(const M3uChannel& entry);
QString urlExtension(const QString& url); // lower-case, "" when the last "." is not after the last "/"
M3uClassification classify(const QList<M3uChannel>& entries);

// The show name and episode mark of a title ("Dark - S1 E3" gives "Dark", 1, 3).
struct EpisodeMark {
    bool found = false;
    QString showName;
    int season = 0;
    int episode = 0;
};
EpisodeMark episodeMark(const QString& title);

} // namespace m3u_catalogue
