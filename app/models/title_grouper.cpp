/*
 * Picks a year out of a title and reduces a title to a comparison key; the two functions are
 * independent and keep only their compiled patterns.
 */
#include "title_grouper.h"

#include <QRegularExpression>

namespace title_grouper {

std::optional<int> parseYear(const QString& title)
{
    static const QRegularExpression inParens(QStringLiteral("\\((\\d{4})\\)"));
    static const QRegularExpression afterMark(QStringLiteral("[-\u2013.]\\s*((?:19|20)\\d{2})(?![0-9])"));
    auto inRange = [](int y) { return y >= 1900 && y <= 2100; };
    if (const QRegularExpressionMatch m = inParens.match(title); m.hasMatch()) {
        const int y = m.captured(1).toInt();
        if (inRange(y))
            return y;
    }
    // Reached also when the bracketed number is out of range: "(1080) - 2015" gives 2015.
    std::optional<int> last;
    for (QRegularExpressionMatchIterator it = afterMark.globalMatch(title); it.hasNext();)
        last = it.next().captured(1).toInt();
    if (last && inRange(*last))
        return last;
    return std::nullopt;
}

QString normKey(const QString& title)
{
    static const QRegularExpression year(QStringLiteral("\\(\\s*(?:19|20)\\d{2}\\s*\\)"));
    static const QRegularExpression other(QStringLiteral("[^a-z0-9]"));
    QString key = title.toLower();
    // The year goes first, while its brackets still mark it; later its digits would stay in the
    // key. A title without Latin letters or digits gives an empty key.
    key.remove(year);
    key.remove(other);
    return key;
}

} // namespace title_grouper
