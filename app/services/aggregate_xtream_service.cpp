/*
 * Sets up the base from the primary's configuration and timeout, read before the pointer is moved
 * into its member; the primary must not be null.
 */
#include "aggregate_xtream_service.h"

AggregateXtreamService::AggregateXtreamService(std::shared_ptr<XtreamService> primary, Others others)
    : XtreamService(primary->config(), primary->timeout())
    , primary_(std::move(primary))
    , others_(std::move(others))
{
}
