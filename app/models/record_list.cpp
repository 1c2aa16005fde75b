/*
 * Writes the single log line that sums up the elements a skipping read left out, quoting only the
 * first error.
 */
#include "record_list.h"

#include "base/app_log.h"

void record_list::logSkipped(const QString& tag, qsizetype skipped, qsizetype total, const QString& firstError)
{
    AppLog::d(tag,
              QStringLiteral("skipped %1 malformed of %2 items (first: %3)").arg(skipped).arg(total).arg(firstError));
}
