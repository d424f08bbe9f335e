// What the tap feedback draws: the recognised zone and its action, or neither for the neutral hint, and a token
// that counts the shows so the view replays its pop and ripple even for a repeated zone.
#pragma once

#include "engine/records/Grid.h"
#include "engine/records/ZoneAction.h"

#include <QObject>

#include <cstdint>
#include <optional>

namespace pelmix {

class FeedbackModel : public QObject {
    Q_OBJECT
public:
    std::optional<int> zone() const { return zone_; }
    const Grid& grid() const { return grid_; }
    const std::optional<ZoneAction>& action() const { return action_; }
    std::int64_t token() const { return token_; }

    // Each setter notifies only when the value changes.
    void setZone(std::optional<int> zone);
    void setGrid(const Grid& grid);
    void setAction(const std::optional<ZoneAction>& action);
    void bumpToken();

    // The neutral hint is shown when the zone or the action is missing.
    bool showsHint() const { return !zone_ || !action_; }

Q_SIGNALS:
    void zoneChanged();
    void gridChanged();
    void actionChanged();
    void tokenChanged();

private:
    std::optional<int> zone_;
    Grid grid_{2, 2};
    std::optional<ZoneAction> action_;
    std::int64_t token_ = 0;
};

} // namespace pelmix
