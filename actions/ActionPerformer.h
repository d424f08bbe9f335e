// Performs one zone action; the application model's action hook goes through it.
#pragma once

#include "actions/GuardControl.h"
#include "engine/records/ZoneAction.h"

#include <optional>
#include <string>

namespace pelmix {

class ActionPerformer {
public:
    ActionPerformer() = default;
    ActionPerformer(const ActionPerformer&) = delete;
    ActionPerformer& operator=(const ActionPerformer&) = delete;
    virtual ~ActionPerformer() = default;

    // None when it acted or had nothing to do, else a message for the user. A Privacy Guard zone toggles
    // `guardController`.
    virtual std::optional<std::string> perform(const ZoneAction& action, GuardControl& guardController) = 0;
    // Whether an action of `kind` posts keys here, and so needs the trust to send them.
    virtual bool postsKeys(ActionKind kind) const { return needsAccessibility(kind); }
    // Whether the action of `kind` just performed showed the system's own feedback (the desktop's volume display
    // for its volume keys), so the tap plays no sound of its own.
    virtual bool hadSystemFeedback(ActionKind kind) const { return hasSystemFeedback(kind); }
};

} // namespace pelmix
