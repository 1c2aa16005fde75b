/*
 * Creates the shared object on first use and never deletes it.
 */
#include "app_events.h"

AppEvents* AppEvents::instance()
{
    static auto* events = new AppEvents;
    return events;
}
