/*
 * Checks that makeHost() picks its backend from PELMIX_SENSOR_REPLAY at the moment it is called: a
 * recording's path gives the replay host, an unset or empty variable the hidraw one.
 */
#include "platform/hid/Hid.h"
#include "fakes/TempDir.h"
#include "platform/hid/HidrawHost.h"
#include "platform/hid/ReplayHost.h"

#include <gtest/gtest.h>

namespace pelmix::hid {
namespace {

TEST(HidHost, TheReplayEnvironmentVariableSelectsTheBackend) {
    test::TempDir dir;
    test::writeText(dir / "rec.txt", "# empty\n");
    {
        test::ScopedEnv env("PELMIX_SENSOR_REPLAY", (dir / "rec.txt").c_str());
        const auto host = makeHost(nullptr);
        EXPECT_NE(dynamic_cast<ReplayHost*>(host.get()), nullptr);
        // The services do not depend on the recording, which holds only a comment.
        EXPECT_EQ(host->services().size(), 3u);
    }
    for (const char* value : {static_cast<const char*>(nullptr), ""}) {
        test::ScopedEnv env("PELMIX_SENSOR_REPLAY", value);
        EXPECT_NE(dynamic_cast<HidrawHost*>(makeHost(nullptr).get()), nullptr);
    }
}

} // namespace
} // namespace pelmix::hid
