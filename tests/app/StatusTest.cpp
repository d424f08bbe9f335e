/*
 * Drives a whole AppModel and checks what its periodic refresh leaves behind: the JSON status
 * file, the status object and the log lines about sensor and accessibility. Two time lines are
 * moved separately. Sensor reports advance the sensor clock through stream and pause, while
 * scheduler.advance runs the refreshes that read the resulting rate. A test therefore feeds or
 * withholds reports first and then advances the scheduler, by 0.25 s for one refresh or by 1.0 s
 * when the file has to be rewritten too.
 */
#include "app/ModelFixture.h"
#include "bench/SyntheticTaps.h"

namespace pelmix::test {
namespace {

class Status : public ModelFixture {
protected:
    Json statusFile() { return Json::parse(readText(dir / "status.json")); }

    // The model over a sensor that offers a gyroscope.
    AppModel& makeStreamingModel() {
        auto& app = makeModel();
        // The callers start the model after this helper returns, so the gyroscope is already on
        // offer when it starts.
        hid->addService(hid::Service{"gyro", 0xFF00, 9, 22});
        return app;
    }
    // 800 gyroscope reports a second for `seconds` through the reader, continuing the sensor's time line.
    void stream(double seconds, double rate = 800) {
        std::vector<std::uint8_t> report(22, 0);
        report[0] = 1;
        // The low byte comes first: 0x8F + 0x02 * 256 = 143 + 512 = 655.
        report[6] = 0x8F; // x = 655 / 65536 ≈ 0.01 °/s
        report[7] = 0x02;
        // The cast drops a fraction of a report; stream(0.01) at 800 a second queues 8.
        const long n = static_cast<long>(seconds * rate);
        for (long i = 0; i < n; ++i) {
            sensorTime += 1.0 / rate;
            hid->queueReport("gyro", sensorTime, report);
        }
        // Plays the queued reports up to the last one's time. A failed ASSERT leaves this helper
        // but not the test that called it.
        ASSERT_TRUE(hid->runUntil(sensorTime));
    }
    // A pause without reports, on the sensor's clock.
    void pause(double seconds) {
        // Moving sensorTime as well makes the next stream begin after the gap instead of before
        // the clock's present time.
        sensorTime += seconds;
        ASSERT_TRUE(hid->runUntil(sensorTime));
    }

    // The peak is set by hand and does not follow from the windows, which are flat zeros. Tests
    // use it where the record counts and not the recognised zone.
    TapEvent tap(std::int64_t id, double peakG) {
        TapEvent e;
        e.id = id;
        e.time = scheduler.now();
        e.date = wallNow;
        e.peakG = peakG;
        e.g = Window(kWindowRows, Vec3{0, 0, 0});
        e.a = e.g;
        return e;
    }

    // The base fixture is built first, so its clock can be read here. From then on stream and
    // pause carry this value forward.
    double sensorTime = sensorClock.now();
};

TEST_F(Status, TheFileIsFirstWrittenAtTheFourthRefreshWithEveryKey) {
    auto& app = makeModel();
    app.start();
    scheduler.advance(0.75);
    EXPECT_FALSE(std::filesystem::exists(dir / "status.json"));
    scheduler.advance(0.25);
    ASSERT_TRUE(std::filesystem::exists(dir / "status.json"));
    const std::string text = readText(dir / "status.json");
    EXPECT_EQ(text.find('\n'), std::string::npos) << "compact";
    const Json s = Json::parse(text);

    struct Key {
        const char* name;
        Json::value_t type;
    };
    const std::vector<Key> keys = {
        {"accessibility", Json::value_t::boolean},
        {"accuracy", Json::value_t::number_float},
        {"calibrating", Json::value_t::boolean},
        {"enabled", Json::value_t::boolean},
        {"grid", Json::value_t::string},
        {"guardActive", Json::value_t::boolean},
        {"lid", Json::value_t::number_integer},
        {"micRecoveryProblem", Json::value_t::string},
        {"model", Json::value_t::string},
        {"noise", Json::value_t::number_float},
        {"pid", Json::value_t::number_integer},
        {"profile", Json::value_t::string},
        {"profiles", Json::value_t::number_unsigned},
        {"rate", Json::value_t::number_float},
        {"recent", Json::value_t::array},
        {"samples", Json::value_t::number_unsigned},
        {"taps", Json::value_t::number_unsigned},
        {"threshold", Json::value_t::number_float},
        {"time", Json::value_t::number_float},
        {"trained", Json::value_t::boolean},
    };
    // Together with the contains check for each name below, the equal size proves that the file
    // has no key beyond the list.
    EXPECT_EQ(s.size(), keys.size()) << s.dump();
    for (const auto& key : keys) {
        SCOPED_TRACE(key.name);
        ASSERT_TRUE(s.contains(key.name));
        // A whole number such as -1 may be written and parsed back as an integer, so number keys
        // are checked loosely and only the other types exactly.
        if (key.type == Json::value_t::number_float)
            EXPECT_TRUE(s[key.name].is_number());
        else if (key.type == Json::value_t::number_integer || key.type == Json::value_t::number_unsigned)
            EXPECT_TRUE(s[key.name].is_number_integer());
        else
            EXPECT_EQ(s[key.name].type(), key.type);
    }
    // Nothing is trained, so there is no accuracy; -1 stands for the missing number, as an empty
    // string does for missing text below.
    EXPECT_EQ(s["accuracy"], -1);
    EXPECT_EQ(s["lid"], -1);
    EXPECT_EQ(s["micRecoveryProblem"], "") << "the recovery file can be written";
    EXPECT_EQ(s["model"], "");
    EXPECT_EQ(s["profile"], "");
    EXPECT_EQ(s["grid"], "2×2");
    EXPECT_EQ(s["pid"], 4242);
    EXPECT_EQ(s["time"], wallNow);
    // With no tap recorded the key is left out altogether, not written as null.
    EXPECT_FALSE(s.contains("last"));
    // Sorted keys: the text lists "accessibility" first and "trained" last.
    EXPECT_EQ(text.find("{\"accessibility\""), 0u);
    EXPECT_NE(text.find("\"trained\":false}"), std::string::npos);

    // Deleting the file makes the next write visible. Its return after four more refreshes, and
    // not after three, shows that the count starts again with each write.
    std::filesystem::remove(dir / "status.json");
    scheduler.advance(0.75);
    EXPECT_FALSE(std::filesystem::exists(dir / "status.json"));
    scheduler.advance(0.25);
    EXPECT_TRUE(std::filesystem::exists(dir / "status.json")) << "then every fourth refresh";
}

TEST_F(Status, RecordsRoundTheirPeakAndMissingValuesReadAsMinusOneOrEmpty) {
    auto& app = makeModel();
    app.start();
    struct Case {
        double peakG;
        double written;
    };
    // 12.25 is exact in binary, so it is a true tie: 122.5 tenths go up to 123, giving 12.3, where
    // rounding half to even would give 12.2.
    const std::vector<Case> cases = {{12.36, 12.4}, {0.04, 0.0}, {12.25, 12.3}, {7.0, 7.0}};
    std::int64_t id = 0;
    for (const auto& c : cases)
        app.handle(tap(++id, c.peakG)); // no model yet: each is recorded as untrained (or too soft)
    scheduler.advance(1.0);
    const Json s = statusFile();
    ASSERT_EQ(s["taps"], cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        // The file lists the newest first, so with four cases the first one is found at index 3
        // and the last at index 0.
        const Json& r = s["recent"][cases.size() - 1 - i];
        EXPECT_DOUBLE_EQ(r["peak"].get<double>(), cases[i].written);
        EXPECT_EQ(r["label"], "");
        EXPECT_EQ(r.size(), 5u);
    }
    // The tap was recorded without a model, so it has no confidence to report.
    EXPECT_EQ(s["last"]["confidence"], -1);
    EXPECT_EQ(s["last"]["id"], 4);
    EXPECT_EQ(s["last"].size(), 5u);
}

TEST_F(Status, FiftyRecordsKeepTheTenNewestInTheFile) {
    auto& app = makeModel();
    app.start();
    for (int id = 1; id <= 51; ++id)
        app.handle(tap(id, 10));
    EXPECT_EQ(app.recent().size(), 50u);
    scheduler.advance(1.0);
    const Json s = statusFile();
    // The figure is the number of records kept, not of taps handled: 51 went in and the oldest was
    // dropped.
    EXPECT_EQ(s["taps"], 50);
    ASSERT_EQ(s["recent"].size(), 10u);
    EXPECT_EQ(s["recent"][0]["id"], 51);
    // Ten entries counting down from 51 end at 42.
    EXPECT_EQ(s["recent"][9]["id"], 42);
}

TEST_F(Status, TheRateIsRoundedHalfAwayFromZero) {
    auto& app = makeStreamingModel();
    app.start();
    // 812.5 is exactly half way between two whole rates. Summed time stamps may put the measured
    // rate a hair to either side, so the expectation below is chosen from the measured value.
    stream(1.2, 812.5);
    scheduler.advance(1.0);
    const double measured = app.status().rate;
    EXPECT_EQ(statusFile()["rate"], std::round(measured));
    EXPECT_EQ(statusFile()["rate"].get<double>(), measured >= 812.5 ? 813 : 812);
}

// Follows one sensor through its log states. A rate above 500 logs streaming once, 300 lies in a
// band that logs nothing, a rate under 50 logs the stop, and passing 500 again logs streaming a
// second time. The band keeps a rate that wavers from filling the log.
TEST_F(Status, TheRefreshLogsStreamingStoppedErrorsAndAccessibilityOnChangeOnly) {
    auto& app = makeStreamingModel();
    app.start();
    auto lines = [&] { return log->messages(); };
    auto count = [&](const std::string& fragment) {
        int n = 0;
        // The comparison adds 0 or 1, so this counts messages that contain the fragment, not
        // occurrences of it.
        for (const auto& m : lines())
            n += m.find(fragment) != std::string::npos;
        return n;
    };
    scheduler.advance(0.25);
    EXPECT_EQ(count("Motion sensor stopped streaming"), 0) << "a sensor that never streams logs nothing";
    EXPECT_EQ(count("Accessibility "), 0);

    stream(1.1);
    scheduler.advance(0.25);
    // The rate is worked out from accumulated floating-point times, so one hertz either way is
    // accepted.
    EXPECT_TRUE(log->contains("Motion sensor streaming at 800 Hz, lid -1") ||
                log->contains("Motion sensor streaming at 799 Hz, lid -1") ||
                log->contains("Motion sensor streaming at 801 Hz, lid -1"))
        << ::testing::PrintToString(lines());
    stream(2);
    scheduler.advance(0.25);
    EXPECT_EQ(count("Motion sensor streaming"), 1) << "logged once while it stays above 500";

    stream(2.2, 300);
    scheduler.advance(0.25);
    EXPECT_EQ(count("stopped streaming"), 0) << "300 a second is in the silent band";
    EXPECT_EQ(count("Motion sensor streaming"), 1);
    pause(30);
    // Eight reports after a gap of 30 s leave the rate below 50 at the next refresh, which is what
    // logs the stop.
    stream(0.01);
    scheduler.advance(0.25);
    EXPECT_LT(app.status().rate, 50);
    EXPECT_EQ(count("Motion sensor stopped streaming"), 1);
    stream(2.2, 600);
    scheduler.advance(0.25);
    // The fragment picks out the second streaming line, because the first one reads about 800.
    EXPECT_EQ(count("Motion sensor streaming at 6"), 1) << "streaming again" << ::testing::PrintToString(lines());

    // The model notices a changed trust at its next refresh, so each flip of this flag is followed
    // by an advance of 0.25 s.
    trust->trusted = true;
    scheduler.advance(0.25);
    EXPECT_EQ(count("Accessibility granted"), 1);
    EXPECT_TRUE(app.status().accessibility);
    // Two more refreshes with the same trust add no line.
    scheduler.advance(0.5);
    EXPECT_EQ(count("Accessibility granted"), 1);
    trust->trusted = false;
    scheduler.advance(0.25);
    EXPECT_EQ(count("Accessibility not granted"), 1);
}

TEST_F(Status, TheRateIsZeroOnceNoReportCameForOneSecondAndComesBackWithTheSensor) {
    auto& app = makeStreamingModel();
    app.start();
    stream(2);
    scheduler.advance(1.0);
    EXPECT_GT(app.status().rate, 500);
    EXPECT_GT(statusFile()["rate"].get<double>(), 500);

    pause(0.9);
    scheduler.advance(0.25);
    EXPECT_GT(app.status().rate, 500) << "0.9 s without a report";
    // The silence is now 0.9 + 0.2 = 1.1 s, past the one-second limit. The full second of
    // refreshes after it also rewrites the file, so that the zero can be read from there.
    pause(0.2);
    scheduler.advance(1.0);
    EXPECT_EQ(app.status().rate, 0);
    EXPECT_EQ(statusFile()["rate"], 0);
    // A longer silence is still the same stop and must not be logged again.
    pause(10);
    scheduler.advance(1.0);
    EXPECT_EQ(log->count("Motion sensor stopped streaming"), 1);

    stream(2);
    scheduler.advance(0.25);
    EXPECT_GT(app.status().rate, 500);
    EXPECT_EQ(log->count("Motion sensor streaming at "), 2) << "streaming again";
}

TEST_F(Status, AStartWithAccessibilityGrantedLogsItAtTheFirstRefresh) {
    // A grant that exists from the start still counts as a change, whereas a start without trust
    // logs nothing.
    trust->trusted = true;
    auto& app = makeModel();
    app.start();
    EXPECT_FALSE(log->contains("Accessibility granted"));
    scheduler.advance(0.25);
    EXPECT_TRUE(log->contains("Accessibility granted"));
}

// GNOME's portal: trust stands for a consent asked when a zone first sends a key, and the log says so.
TEST_F(Status, TrustStillToBeAskedForIsLoggedAsSuchNotAsGranted) {
    trust->trusted = true;
    // This text takes the place of the word "granted" after "Accessibility" in the log line.
    trust->trustedState = "not asked for yet: the desktop portal asks for consent when a zone first sends a key";
    auto& app = makeModel();
    app.start();
    scheduler.advance(0.25);
    EXPECT_FALSE(log->contains("Accessibility granted"));
    EXPECT_EQ(log->count("Accessibility not asked for yet: the desktop portal asks for consent when a zone first "
                         "sends a key"),
              1);
}

TEST_F(Status, AnUnwritableStatusFileIsSkippedAndTriedAgain) {
    // A directory at the file's own path makes the write fail without touching permissions.
    std::filesystem::create_directory(dir / "status.json");
    auto& app = makeModel();
    app.start();
    scheduler.advance(1.0);
    EXPECT_TRUE(std::filesystem::is_directory(dir / "status.json"));
    // Removing a directory this way works only while it is empty. With the path free, the next
    // fourth refresh writes the file with no restart.
    std::filesystem::remove(dir / "status.json");
    scheduler.advance(1.0);
    EXPECT_TRUE(std::filesystem::is_regular_file(dir / "status.json"));
}

} // namespace
} // namespace pelmix::test
