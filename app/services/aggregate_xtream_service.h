// The catalogue service over several playlists merged into one catalogue: the active one and,
// under their positions in the stored list, the other enabled ones.
#pragma once

#include "xtream_service.h"

#include <map>

// Until the merge lands, every operation answers as the primary alone.
class AggregateXtreamService : public XtreamService {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The app root builds the catalogue service")
public:
    using Others = std::map<int, std::shared_ptr<XtreamService>>;

    AggregateXtreamService(std::shared_ptr<XtreamService> primary, Others others);

    const std::shared_ptr<XtreamService>& primary() const { return primary_; }
    const Others& others() const { return others_; }

private:
    std::shared_ptr<XtreamService> primary_;
    Others others_;
};
