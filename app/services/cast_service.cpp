/*
 * Both accessors return a reference to a static empty optional, never a temporary.
 */
#include "cast_service.h"

const std::optional<CastSession>& CastService::session()
{
    static const std::optional<CastSession> none;
    return none;
}

const std::optional<DlnaDevice>& DlnaService::device()
{
    static const std::optional<DlnaDevice> none;
    return none;
}
