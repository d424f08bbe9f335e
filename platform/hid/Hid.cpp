/*
 * Chooses the sensor backend from the environment when the host is created.
 */
#include "platform/hid/Hid.h"

#include "platform/hid/HidrawHost.h"
#include "platform/hid/ReplayHost.h"

#include <cstdlib>

namespace pelmix::hid {

std::unique_ptr<Host> makeHost(std::function<void(const std::string&)> problem) {
    const char* recording = std::getenv("PELMIX_SENSOR_REPLAY");
    // An empty value counts as unset; hidraw then runs and problem goes unused.
    if (recording && *recording)
        return std::make_unique<ReplayHost>(recording, std::move(problem));
    return std::make_unique<HidrawHost>();
}

} // namespace pelmix::hid
