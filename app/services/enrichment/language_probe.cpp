#include "language_probe.h"

namespace {
LanguageProbe::Source& source()
{
    static auto* s = new LanguageProbe::Source;
    return *s;
}

bool anyEnglish(const QStringList& languages)
{
    for (const QString& l : languages)
        if (l.startsWith(QLatin1String("en")))
            return true;
    return false;
}
} // namespace

bool StreamLanguages::hasEnglishAudio() const { return anyEnglish(audio); }
bool StreamLanguages::hasEnglishSubs() const { return anyEnglish(subtitles); }

QCoro::Task<void> LanguageProbe::cancelActive()
{
    co_return;
}

QCoro::Task<std::optional<StreamLanguages>> LanguageProbe::probe(QString key, QString url)
{
    Source s = source();
    if (!s)
        co_return std::nullopt;
    auto answer = s(key, url);
    co_return co_await std::move(answer);
}

void LanguageProbe::setSource(Source s) { source() = std::move(s); }
