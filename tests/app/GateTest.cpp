/*
 * Sends taps through the model's handle and checks whether each passed or which gate stopped it.
 * Cases about input are table rows for Gate::run, which builds a new model, records the row's
 * inputs before the tap, and reads the outcome from the newest recent record and the last "sensor"
 * log line, or from the calibration state. The motion test builds its own taps, as that gate
 * depends on the tap's noise, threshold and earlier motion.
 */
#include "app/ModelFixture.h"

namespace pelmix::test {
namespace {

using Kind = InputMonitor::Kind;

struct Input {
    Kind kind;
    double offset; // s from the tap
};

struct Case {
    const char* name;
    std::vector<Input> inputs;
    std::string detail; // the record's detail; "Tap detected…" when the tap passes
    std::string gate;   // the gate text in the log line, empty when none
    bool calibrating = false;
    bool gatingOff = false;
    std::optional<double> idle = std::nullopt; // the one idle time for all input, s from the tap
};

const char* kPassed = "Tap detected. Calibrate to map it to a zone";

class Gate : public ModelFixture {
protected:
    void run(const Case& c) {
        SCOPED_TRACE(c.name);
        // A row with gating off has saved that in config.json, and the next model would start with
        // it.
        std::filesystem::remove(dir / "config.json");
        auto& app = makeModel();
        if (c.gatingOff) {
            AppConfig next = app.config();
            next.detector.gating = false;
            app.setConfig(next);
        }
        if (c.calibrating) {
            CalibrationState state;
            // Two taps are asked for, so one that counts moves the position to 1 without
            // completing the sequence.
            state.sequence = {"z0", "z0"};
            app.calibrationFlow().set(state);
        }
        const double t = 1000;
        for (const auto& input : c.inputs)
            app.input().record(input.kind, t + input.offset);
        inputSource.secondsSince.clear();
        // Every input type reports the same age, as one shared idle time would. With the clock at
        // 1001 and idle at -0.05, the last input was at 999.95, so 1.05 s ago.
        if (c.idle)
            for (auto type : {InputEventType::keyPress, InputEventType::keyRelease, InputEventType::buttonPress,
                              InputEventType::buttonRelease, InputEventType::scroll, InputEventType::motion})
                inputSource.secondsSince[type] = scheduler.now() - (t + *c.idle);
        // preMotion keeps its default, so motion before the tap does not stop it and the input
        // rules decide the outcome.
        TapEvent e;
        e.id = 1;
        e.time = t;
        e.peakG = 50;
        e.threshold = 1.0;
        e.noise = 0.05;
        e.g = Window(kWindowRows, Vec3{0, 0, 0});
        e.a = e.g;
        log->clear();
        app.handle(e);
        if (c.calibrating && c.detail == kPassed) {
            EXPECT_EQ(app.calibration()->position, 1) << "counted";
            return;
        }
        ASSERT_FALSE(app.recent().empty());
        EXPECT_EQ(app.recent().front().detail, c.detail);
        const auto lines = log->messages("sensor");
        ASSERT_FALSE(lines.empty());
        // Gate texts stand in square brackets, so without a gate the line must hold no opening
        // bracket at all.
        if (c.gate.empty())
            EXPECT_EQ(lines.back().find('['), std::string::npos) << lines.back();
        else
            EXPECT_NE(lines.back().find("[" + c.gate + "]"), std::string::npos) << lines.back();
        if (c.calibrating) {
            ASSERT_TRUE(app.calibration()->flash);
            EXPECT_EQ(app.calibration()->flash->kind, CalibrationState::Flash::Kind::ignored);
        }
    }
};

TEST_F(Gate, InputAroundTheTapGatesItByTheFirstRuleThatFires) {
    // The window runs from 300 ms before the tap to 150 ms after it, both ends included: a key at
    // 0.15 gates, one at 0.1501 does not. A click outranks a key even when the key is nearer, 10
    // ms against 200 ms. Within one kind the nearest input is named. The rhythm rule reaches
    // beyond the window: keys at -1.4, -1.0 and -0.5 all lie outside it, yet three in 1.5 s gate
    // the tap.
    const std::vector<Case> cases = {
        {"nothing", {}, kPassed, ""},
        {"key 40 ms before", {{Kind::key, -0.04}}, "Ignored: typing", "key 40 ms before the tap"},
        {"key at t - w", {{Kind::key, -0.3}}, "Ignored: typing", "key 300 ms before the tap"},
        {"key at t + 0.15", {{Kind::key, 0.15}}, "Ignored: typing", "key 150 ms after the tap"},
        {"key just outside", {{Kind::key, 0.1501}}, kPassed, ""},
        {"click at the same millisecond", {{Kind::click, 0.0002}}, "Ignored: click", "click 0 ms after the tap"},
        {"click 0.12 s after", {{Kind::click, 0.12}}, "Ignored: click", "click 120 ms after the tap"},
        {"a click and a key report the click",
         {{Kind::key, -0.01}, {Kind::click, -0.2}},
         "Ignored: click",
         "click 200 ms before the tap"},
        {"pointer", {{Kind::move, -0.1}}, "Ignored: pointer moving", "pointer move 100 ms before the tap"},
        {"scroll", {{Kind::scroll, 0.05}}, "Ignored: scroll", "scroll 50 ms after the tap"},
        {"nearest of several", {{Kind::key, -0.25}, {Kind::key, 0.02}}, "Ignored: typing", "key 20 ms after the tap"},
        {"equal distances: the first recorded",
         {{Kind::key, -0.05}, {Kind::key, 0.05}},
         "Ignored: typing",
         "key 50 ms before the tap"},
        {"three keys in the rhythm window",
         {{Kind::key, -1.4}, {Kind::key, -1.0}, {Kind::key, -0.5}},
         "Ignored: typing",
         "3 keys in the last 1.5 s"},
        {"two keys do not gate", {{Kind::key, -1.4}, {Kind::key, -1.0}}, kPassed, ""},
        {"gating off passes a key", {{Kind::key, -0.04}}, kPassed, "", false, true},
    };
    for (const auto& c : cases)
        run(c);
}

TEST_F(Gate, CalibrationTapsAreGatedOnlyByClicksSoonAfterAndPointerMovement) {
    // For a calibration tap a click gates at 50 ms after but no longer at 120 ms, while pointer
    // movement still gates at 120 ms. Keys and scrolls pass.
    const std::vector<Case> cases = {
        {"key 50 ms before", {{Kind::key, -0.05}}, kPassed, "", true},
        {"scroll", {{Kind::scroll, 0.0}}, kPassed, "", true},
        {"click 0.12 s after", {{Kind::click, 0.12}}, kPassed, "", true},
        {"click 0.05 s after", {{Kind::click, 0.05}}, "Ignored: click", "click 50 ms after the tap", true},
        {"pointer", {{Kind::move, 0.12}}, "Ignored: pointer moving", "pointer move 120 ms after the tap", true},
    };
    for (const auto& c : cases)
        run(c);
}

// A compositor (or an X server without XInput2) keeps one idle time for all input: the last input may have been a
// key, a click, a scroll or a move, so the gate names none of them, and a calibration tap, which keys never stop,
// passes.
TEST_F(Gate, OneIdleTimeForAllInputGatesAsInputOfNoKnownKindAndNeverACalibrationTap) {
    // No input is recorded in these cases: the rows leave inputs empty, and the gate has only the
    // idle time to go by.
    inputSource.installable = false;
    inputSource.sharedIdleTime = true;
    scheduler.advance(1); // the gate is asked a second after the tap, so input after it is in the idle time too
    const std::vector<Case> cases = {
        {"no input yet", {}, kPassed, ""},
        {"50 ms before", {}, "Ignored: input", "input 50 ms before the tap", false, false, -0.05},
        {"290 ms before", {}, "Ignored: input", "input 290 ms before the tap", false, false, -0.29},
        {"120 ms after", {}, "Ignored: input", "input 120 ms after the tap", false, false, 0.12},
        {"just before the window", {}, kPassed, "", false, false, -0.31},
        {"a second before", {}, kPassed, "", false, false, -1.0},
        {"just after the window", {}, kPassed, "", false, false, 0.16},
        {"calibrating, 50 ms before", {}, kPassed, "", true, false, -0.05},
        {"calibrating, 50 ms after", {}, kPassed, "", true, false, 0.05},
        {"calibrating, 120 ms after", {}, kPassed, "", true, false, 0.12},
        {"gating off", {}, kPassed, "", false, true, -0.05},
    };
    for (const auto& c : cases)
        run(c);
}

TEST_F(Gate, TheMotionLimitIsTheLargestOfItsThreeFloors) {
    struct Motion {
        double noise, threshold, limit;
    };
    // Against the first row, a threshold of 3.0 instead of 1.0 lifts the limit from 0.6 to 1.8,
    // and noise of 0.5 instead of 0.05 lifts it to 2.5.
    for (const auto& m : std::vector<Motion>{{0.05, 1.0, 0.6}, {0.05, 3.0, 1.8}, {0.5, 1.0, 2.5}}) {
        SCOPED_TRACE(m.limit);
        auto& app = makeModel();
        // A tap exactly at the limit still passes; nextafter gives the smallest double above it,
        // which must be ignored.
        for (double preMotion : {m.limit, std::nextafter(m.limit, 10.0)}) {
            TapEvent e;
            e.id = 1;
            e.time = 1000;
            e.peakG = 50;
            e.threshold = m.threshold;
            e.noise = m.noise;
            e.preMotion = preMotion;
            e.g = Window(kWindowRows, Vec3{0, 0, 0});
            e.a = e.g;
            app.handle(e);
            EXPECT_EQ(app.recent().front().detail, preMotion > m.limit ? "Ignored: still moving" : kPassed);
        }
    }
    auto& app = makeModel();
    TapEvent e;
    e.time = 1000;
    e.peakG = 50;
    e.threshold = 3.0;
    e.noise = 0.05;
    // At threshold 3.0 and noise 0.05 the limit is 1.8, so 4.26 is stopped. The log rounds it to
    // 4.3 and shows the tap's threshold as the trigger.
    e.preMotion = 4.26;
    app.handle(e);
    EXPECT_TRUE(log->contains("[4.3 °/s of motion in the 300 ms before (trigger 3.0)]"));
}

} // namespace
} // namespace pelmix::test
