/*
 * Logs a notice when start() accepts the --test-hooks argument.
 */
#include "app/AppModel.h"
#include "engine/Log.h"

namespace pelmix {

void AppModel::handle(const TapEvent&) {}

void AppModel::installTestHooks() {
    Log::app().notice("Test hooks enabled");
}

} // namespace pelmix
