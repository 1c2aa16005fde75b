/*
 * Finishes without suspending, so a caller can await it unconditionally.
 */
#include "language_probe.h"

QCoro::Task<void> LanguageProbe::cancelActive()
{
    co_return;
}
