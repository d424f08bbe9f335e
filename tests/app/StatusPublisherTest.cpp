/*
 * Runs a StatusPublisher without the application model around it, over a scheduler moved by hand
 * and a fake HID host. One test hands it a SensorStatus directly and counts the change signals.
 * The other lets the refresh timer run until the status file appears in a temporary directory and
 * then reads the JSON back.
 */
#include "app/StatusPublisher.h"
#include "fakes/FakeAccessibility.h"
#include "fakes/FakeAppServices.h"
#include "fakes/FakeHidHost.h"
#include "fakes/ManualClock.h"
#include "fakes/ManualScheduler.h"
#include "fakes/TempDir.h"

#include <gtest/gtest.h>

namespace pelmix::test {
namespace {

// The publisher on its own: a sensor reader over a fake host that reports nothing, the detector whose status it
// publishes, and the state the status file reads.
class StatusPublisherAlone : public ::testing::Test {
protected:
    // Declaration order matters from here down: later members hold pointers or references to
    // earlier ones, and the publisher, declared last, is destroyed first.
    TempDir dir;
    ManualScheduler scheduler;
    ManualBackground background;
    ManualClock sensorClock;
    FakeGuard guard;
    Permissions permissions{std::make_unique<FakeAccessibility>(std::make_shared<FakeAccessibility::State>())};
    AppConfig config;
    TapDetector detector;
    IMUReader imu{std::make_unique<FakeHidHost>(sensorClock), sensorClock};
    Samples samples{scheduler, background, Store(dir.path()), config};
    Training training{scheduler, background, samples, config};
    CalibrationFlow calibration{{.scheduler = &scheduler, .samples = &samples, .training = &training}};
    TapRoad road{{.scheduler = &scheduler, .config = &config, .samples = &samples, .calibration = &calibration}};
    std::unique_ptr<StatusPublisher> publisher = std::make_unique<StatusPublisher>(StatusPublisher::Services{
        .scheduler = &scheduler,
        .detector = &detector,
        .imu = &imu,
        .permissions = &permissions,
        .guard = &guard,
        .statusFile = dir / "status.json",
        .wallClock = [] { return 1.8e9; },
        .pid = 7,
        .config = &config,
        .samples = &samples,
        .training = &training,
        .calibration = &calibration,
        .road = &road,
    });

    // TearDown runs before any member is destroyed, so the reader has ended while the detector and
    // the clock still exist.
    void TearDown() override { imu.stop(); }
};

TEST_F(StatusPublisherAlone, APublishedStatusIsAnnouncedOnlyWhenItDiffers) {
    int announced = 0;
    QObject::connect(publisher.get(), &StatusPublisher::statusChanged, [&] { ++announced; });
    SensorStatus status;
    status.rate = 800;
    publisher->publish(status);
    // An equal status the second time, so the counter stays at 1.
    publisher->publish(status);
    EXPECT_EQ(announced, 1);
    EXPECT_EQ(publisher->status().rate, 800);
}

TEST_F(StatusPublisherAlone, EveryFourthRefreshWritesTheFile) {
    publisher->start();
    // Refreshes come every 0.25 s: three have run at 0.75 s, and the fourth, at 1.0 s, writes the
    // file.
    scheduler.advance(0.75);
    EXPECT_FALSE(std::filesystem::exists(dir / "status.json"));
    scheduler.advance(0.25);
    ASSERT_TRUE(std::filesystem::exists(dir / "status.json"));
    const Json status = Json::parse(readText(dir / "status.json"));
    EXPECT_EQ(status["pid"], 7);
    EXPECT_EQ(status["time"], 1.8e9);
    EXPECT_EQ(status["calibrating"], false);
}

} // namespace
} // namespace pelmix::test
