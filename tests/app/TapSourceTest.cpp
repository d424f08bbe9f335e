#include "app/TapSource.h"
#include "fakes/FakeHidHost.h"
#include "fakes/ManualClock.h"
#include "fakes/ManualScheduler.h"

#include <gtest/gtest.h>

namespace pelmix::test {
namespace {

// The source on its own: a sensor reader over a fake host that reports nothing, and the detector it feeds.
class TapSourceAlone : public ::testing::Test {
protected:
    ManualScheduler scheduler;
    ManualClock sensorClock;
    TapDetector detector;
    IMUReader imu{std::make_unique<FakeHidHost>(sensorClock), sensorClock};
    std::unique_ptr<TapSource> source = std::make_unique<TapSource>(scheduler, detector, imu);

    void TearDown() override { imu.stop(); }
};

TEST_F(TapSourceAlone, ADetectedTapIsHandledOnTheMainThreadWhileTheSourceLives) {
    std::vector<std::int64_t> handled;
    source->start([&](const TapEvent& event) { handled.push_back(event.id); });
    TapEvent tap;
    tap.id = 1;
    detector.onTap(tap); // as the reader's thread reports it
    EXPECT_TRUE(handled.empty()) << "posted, not handled on the reporting thread";
    scheduler.runPosted();
    EXPECT_EQ(handled, std::vector<std::int64_t>{1});
    tap.id = 2;
    detector.onTap(tap);
    source.reset();
    scheduler.runPosted();
    EXPECT_EQ(handled, std::vector<std::int64_t>{1}) << "a tap posted before the source went is dropped";
}

} // namespace
} // namespace pelmix::test
