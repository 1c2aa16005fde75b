#include "imdb_service.h"


namespace {

struct Sources {
    ImdbService::SearchSource search;
    ImdbService::PersonSource person;
};

Sources& sources()
{
    static auto* s = new Sources;
    return *s;
}

QString oneDecimal(double v) { return QString::number(v, 'f', 1); }

} // namespace

QString ImdbInfo::ratingStr() const { return rating > 0 ? oneDecimal(rating) : QString(); }

QString ImdbInfo::votesStr() const
{
    if (voteCount < 1000)
        return QString::number(voteCount);
    if (voteCount < 1000000)
        return oneDecimal(voteCount / 1000.0) + QLatin1Char('K');
    return oneDecimal(voteCount / 1000000.0) + QLatin1Char('M');
}

QString ImdbInfo::yearStr() const
{
    return endYear > 0 ? QStringLiteral("%1-%2").arg(year).arg(endYear) : QString::number(year);
}

QString ImdbInfo::runtimeStr() const
{
    if (runtimeMinutes <= 0)
        return {};
    if (runtimeMinutes < 60)
        return QStringLiteral("%1m").arg(runtimeMinutes);
    return QStringLiteral("%1h %2m").arg(runtimeMinutes / 60).arg(runtimeMinutes % 60);
}

QColor ImdbInfo::certColor() const
{
    const QString c = certification.toUpper();
    auto any = [&c](std::initializer_list<const char*> list) {
        for (const char* v : list)
            if (c == QLatin1String(v))
                return true;
        return false;
    };
    if (any({"G", "TV-G", "TV-Y", "U", "TP"}))
        return QColor(0x4C, 0xAF, 0x50);
    if (any({"PG", "TV-PG", "10", "12"}))
        return QColor(0xFF, 0xC1, 0x07);
    if (any({"PG-13", "TV-14", "13", "16"}))
        return QColor(0xFF, 0x98, 0x00);
    if (any({"R", "TV-MA", "18", "NC-17"}))
        return QColor(0xF4, 0x43, 0x36);
    return QColor(0x9E, 0x9E, 0x9E);
}

QString ImdbInfo::castSummary() const
{
    QStringList parts;
    for (const ImdbCastMember& m : cast.mid(0, 8))
        parts << (m.character.isEmpty() ? m.name : m.name + QStringLiteral(" (") + m.character + QLatin1Char(')'));
    return parts.join(QStringLiteral(", "));
}

QCoro::Task<std::optional<ImdbInfo>> ImdbService::search(QString title, QString mediaType, QString tmdbId)
{
    SearchSource source = sources().search;
    if (!source)
        co_return std::nullopt;
    auto answer = source(SearchArgs{title, mediaType, tmdbId});
    co_return co_await std::move(answer);
}

QCoro::Task<QStringList> ImdbService::personTitles(QString name)
{
    PersonSource source = sources().person;
    if (!source || name.trimmed().size() < 2)
        co_return QStringList{};
    auto answer = source(name.trimmed());
    co_return co_await std::move(answer);
}

void ImdbService::setSources(SearchSource search, PersonSource person)
{
    sources() = Sources{std::move(search), std::move(person)};
}
