#include "platform/hid/ReplayHost.h"
#include "fakes/ManualClock.h"
#include "fakes/TempDir.h"

#include <gtest/gtest.h>

#include <thread>

namespace pelmix::hid {
namespace {

const std::string kZeros(44, '0');

struct Delivered {
    std::string device;
    std::uint64_t timestamp;
    std::size_t size;
    std::uint8_t first;
    double readAt = 0; // the clock when it was handed over
};

// A replay against a manual clock starting at 50 s, its gyroscope and accelerometer opened and scheduled.
struct ReplayRig {
    test::TempDir dir;
    test::ManualClock clock{50.0};
    std::vector<std::string> problems;
    std::unique_ptr<ReplayHost> host;
    std::vector<std::unique_ptr<Device>> devices;
    std::unique_ptr<Device> lid;
    std::vector<Delivered> delivered;
    std::uint8_t buffers[2][64] = {};

    explicit ReplayRig(const std::string& text, ReplayHost::Delivery delivery = ReplayHost::Delivery::eachReport) {
        test::writeText(dir / "rec.txt", text);
        host = std::make_unique<ReplayHost>(
            dir / "rec.txt", ReplayHost::ManualTime{[this] { return clock.now(); }, [this](double t) { clock.set(t); }},
            [this](const std::string& p) { problems.push_back(p); }, delivery);
        const auto services = host->services();
        for (const Service& s : services) {
            auto device = host->open(s);
            if (s.usagePage == 0x20) {
                lid = std::move(device);
                continue;
            }
            const std::size_t i = devices.size();
            host->schedule(*device, buffers[i], [this, name = s.id](std::span<const std::uint8_t> r, std::uint64_t t) {
                delivered.push_back({name, t, r.size(), r[0], clock.now()});
            });
            devices.push_back(std::move(device));
        }
    }
    std::optional<int> lidAngle() {
        std::uint8_t r[8] = {};
        const auto n = lid->featureReport(1, r);
        if (!n || *n < 3)
            return std::nullopt;
        return r[1] + 256 * r[2];
    }
};

TEST(ReplayHost, PresentsTheSensorDevices) {
    ReplayRig rig("");
    const std::vector<Service> expected{
        {"replay/accel", 0xFF00, 3, 22}, {"replay/gyro", 0xFF00, 9, 22}, {"replay/lid", 0x20, 0x8A, std::nullopt}};
    EXPECT_EQ(rig.host->services(), expected);
    EXPECT_EQ(rig.host->open({"other", 1, 1, 22}), nullptr);
}

TEST(ReplayHost, DeliversEachReportAtItsTimeAndAnswersTheLidAngle) {
    ReplayRig rig("0.01 gyro 01" + kZeros.substr(2) + "\n0.02 accel 02" + kZeros.substr(2) +
                  "\n0.03 lid 95\n0.07 gyro 03" + kZeros.substr(2) + "\n0.08 lid 300\n1 gyro " + kZeros + "\n");
    EXPECT_EQ(rig.lidAngle(), std::nullopt);
    rig.host->runFor(0.05);
    EXPECT_EQ(rig.clock.now(), 50.05);
    ASSERT_EQ(rig.delivered.size(), 2u);
    EXPECT_EQ(rig.delivered[0].device, "replay/gyro");
    EXPECT_EQ(rig.delivered[0].timestamp, 50010000000u);
    EXPECT_EQ(rig.delivered[0].size, 22u);
    EXPECT_EQ(rig.delivered[0].first, 0x01);
    EXPECT_EQ(rig.delivered[1].device, "replay/accel");
    EXPECT_EQ(rig.delivered[1].timestamp, 50020000000u);
    EXPECT_EQ(rig.lidAngle(), 95);

    // Reports of a device that is not scheduled are lost; time passes the same while sleeping.
    rig.host->unschedule(*rig.devices[0]); // the accelerometer
    rig.host->sleepFor(0.05);
    ASSERT_EQ(rig.delivered.size(), 3u);
    EXPECT_EQ(rig.delivered[2].first, 0x03);
    EXPECT_EQ(rig.lidAngle(), 300);
    EXPECT_FALSE(rig.host->finished());
}

TEST(ReplayHost, BatchedDeliveryHandsOverTheReportsOfEachReadPeriodTogether) {
    // A gyroscope report every 3 ms from 1 ms on, an accelerometer report every 6 ms, for 0.3 s.
    std::string text;
    for (int i = 0; i < 100; ++i) {
        const std::string n = std::to_string(i % 100);
        text += std::to_string(0.001 + 0.003 * i) + " gyro " + (n.size() < 2 ? "0" + n : n) + kZeros.substr(2) + "\n";
        if (i % 2 == 0)
            text += std::to_string(0.001 + 0.003 * i) + " accel " + kZeros + "\n";
    }
    ReplayRig rig(text, ReplayHost::Delivery::batched);
    std::thread waker([&] {
        rig.host->waitUntilFinished();
        rig.host->wake();
    });
    rig.host->runFor(1);
    waker.join();
    std::vector<Delivered> gyro;
    for (const Delivered& d : rig.delivered)
        if (d.device == "replay/gyro")
            gyro.push_back(d);
    ASSERT_EQ(gyro.size(), 100u);
    EXPECT_EQ(rig.delivered.size(), 150u);
    std::vector<double> reads;
    for (std::size_t i = 0; i < gyro.size(); ++i) {
        EXPECT_EQ(gyro[i].first, i % 10 + 16 * (i / 10)) << i; // in order (the decimal digits read as hex)
        const double recorded = 50.001 + 0.003 * static_cast<double>(i);
        const double stamp = static_cast<double>(gyro[i].timestamp) * 1e-9;
        // Read within a read period of arriving, stamped no later than the read and before the next report.
        EXPECT_GE(gyro[i].readAt, recorded - 1e-9) << i;
        EXPECT_LE(gyro[i].readAt, recorded + 0.010 + 1e-9) << i;
        EXPECT_LE(stamp, gyro[i].readAt + 1e-9) << i;
        EXPECT_NEAR(stamp, recorded, 0.010) << i;
        if (i > 0) {
            EXPECT_GT(gyro[i].timestamp, gyro[i - 1].timestamp) << i;
        }
        if (reads.empty() || reads.back() != gyro[i].readAt)
            reads.push_back(gyro[i].readAt);
    }
    // Reads 10 ms apart once the stream runs, each batch ending at its read time.
    ASSERT_GE(reads.size(), 6u);
    for (std::size_t k = 1; k < reads.size(); ++k)
        EXPECT_NEAR(reads[k] - reads[k - 1], 0.010, 1e-9) << k;
    for (std::size_t i = 0; i + 1 < gyro.size(); ++i)
        if (gyro[i].readAt != gyro[i + 1].readAt) {
            EXPECT_NEAR(static_cast<double>(gyro[i].timestamp) * 1e-9, gyro[i].readAt, 1e-9) << i;
        }
    // Once the stream is measured, the reports of a batch are evenly spaced, at most the 3 ms interval apart (less
    // where the previous batch's last report leaves less room), within what 0.1 s of measuring can tell.
    for (std::size_t i = 33; i < gyro.size(); ++i) {
        if (gyro[i].readAt != gyro[i - 1].readAt)
            continue;
        const std::uint64_t gap = gyro[i].timestamp - gyro[i - 1].timestamp;
        EXPECT_LE(static_cast<double>(gap) * 1e-9, 0.003 * 1.04) << i;
        if (gyro[i - 2].readAt == gyro[i].readAt) {
            EXPECT_NEAR(static_cast<double>(gap), static_cast<double>(gyro[i - 1].timestamp - gyro[i - 2].timestamp), 1)
                << i;
        }
    }
}

TEST(ReplayHost, StopsAtAMalformedLine) {
    ReplayRig rig("0.01 gyro " + kZeros + "\n0.02 gyro 12\n0.03 gyro " + kZeros + "\n");
    std::thread stopper([&] {
        rig.host->waitUntilFinished();
        rig.host->wake();
    });
    rig.host->runFor(0.05);
    stopper.join();
    EXPECT_EQ(rig.delivered.size(), 1u);
    EXPECT_TRUE(rig.host->finished());
    const std::string message = (rig.dir / "rec.txt").string() + ":2: a report needs 44 hex digits, not 2";
    EXPECT_EQ(rig.host->error(), message);
    EXPECT_EQ(rig.problems, std::vector<std::string>{message});
}

TEST(ReplayHost, AFastReplayCrossesAGapOnceTheDevicesWereReopenedInIt) {
    ReplayRig rig("0 gyro 01" + kZeros.substr(2) + "\n1765000000 gyro 02" + kZeros.substr(2) +
                  "\n1765000000.01 accel 03" + kZeros.substr(2) + "\n1765000000.2 gyro 04" + kZeros.substr(2) + "\n");
    rig.host->runFor(0.05);
    ASSERT_EQ(rig.delivered.size(), 1u);
    // The gap passes in real-time steps while the devices stay as they are, so a stall is noticed on time.
    rig.host->runFor(0.05);
    rig.host->sleepFor(0.05);
    EXPECT_DOUBLE_EQ(rig.clock.now(), 50.15);
    EXPECT_EQ(rig.delivered.size(), 1u);

    // A reopen schedules the devices again: the next wait ends with the next report, delivered at its time.
    for (std::size_t i = 0; i < rig.devices.size(); ++i) {
        rig.host->unschedule(*rig.devices[i]);
        rig.host->schedule(*rig.devices[i], rig.buffers[i], [&rig](std::span<const std::uint8_t> r, std::uint64_t t) {
            rig.delivered.push_back({"", t, r.size(), r[0]});
        });
    }
    rig.host->runFor(0.05);
    EXPECT_EQ(rig.clock.now(), 1765000050.0);
    ASSERT_EQ(rig.delivered.size(), 2u);
    EXPECT_EQ(rig.delivered[1].first, 0x02);
    EXPECT_EQ(rig.delivered[1].timestamp, 1765000050000000000u);

    // With reports flowing again, waits last their time.
    rig.host->runFor(0.05);
    EXPECT_DOUBLE_EQ(rig.clock.now(), 1765000050.05);
    EXPECT_EQ(rig.delivered.size(), 3u);
}

TEST(ReplayHost, AFastReplayHoldsTimeAtTheEndUntilWoken) {
    ReplayRig rig("0.01 gyro " + kZeros + "\n");
    std::thread waker([&] {
        rig.host->waitUntilFinished();
        rig.host->wake();
    });
    rig.host->runFor(10);
    waker.join();
    EXPECT_EQ(rig.delivered.size(), 1u);
    EXPECT_EQ(rig.clock.now(), 50.01);
    EXPECT_TRUE(rig.host->finished());
    EXPECT_EQ(rig.host->error(), std::nullopt);
}

TEST(ReplayHost, RealTimeDeliversDueReportsAndWakesEarly) {
    test::TempDir dir;
    test::writeText(dir / "rec.txt", "0 gyro " + kZeros + "\n3600 gyro " + kZeros + "\n");
    ReplayHost host(dir / "rec.txt");
    const auto services = host.services();
    auto gyro = host.open(services[1]);
    std::uint8_t buffer[64];
    std::vector<std::uint64_t> stamps;
    host.schedule(*gyro, buffer, [&](std::span<const std::uint8_t>, std::uint64_t t) {
        stamps.push_back(t);
        host.wake();
    });
    // The first report is due at once; the wake-up from its callback ends the hour-long wait for the second.
    host.runFor(3600);
    ASSERT_EQ(stamps.size(), 1u);
    EXPECT_FALSE(host.finished());
}

TEST(ReplayHost, AnUnreadableRecordingOffersNoReports) {
    std::vector<std::string> problems;
    ReplayHost host("/nonexistent/rec.txt", [&](const std::string& p) { problems.push_back(p); });
    EXPECT_TRUE(host.finished());
    EXPECT_EQ(problems, std::vector<std::string>{"/nonexistent/rec.txt: cannot be read (No such file or directory)"});
}

} // namespace
} // namespace pelmix::hid
