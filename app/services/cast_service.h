// The Cast sender and the DLNA renderer control, as far as the player asks whether one is in use.
#pragma once

#include <QString>

#include <optional>

struct CastSession {
    QString id;
};

struct DlnaDevice {
    QString name;
};

// Until casting lands, no session is ever open and no renderer is in use.
class CastService {
public:
    static const std::optional<CastSession>& session();
};

class DlnaService {
public:
    static const std::optional<DlnaDevice>& device();
};
