#include "app/ModelFixture.h"
#include "app/StoredTaps.h"
#include "bench/SyntheticTaps.h"

namespace pelmix::test {
namespace {

using Outcome = TapRecord::Outcome;

// A model trained on generated 2×2 taps, and events made from its own stored samples, so recognition is sure.
class TapRoad : public ModelFixture {
protected:
    // The taps must be stored before the model is made, and settle() lets the training finish. A
    // failed ASSERT here keeps the test body from running on an untrained model. The log is
    // cleared last, so tests that count lines see only those of their own taps.
    void SetUp() override {
        store().save(synthetic::dataset(Grid{2, 2}, 4, 3));
        makeModel();
        model->retrain();
        settle();
        ASSERT_TRUE(model->isTrained());
        log->clear();
    }

    // Picks the first stored sample with this label, so repeated calls give the same signal with a
    // new id and time, and therefore the same confidence. An unknown label fails the test but does
    // not stop it; it goes on with an empty event.
    TapEvent eventOf(const std::string& label) {
        for (const auto& s : model->dataset().samples)
            if (s.label == label)
                return sampleEvent(s, ++lastID, scheduler.now(), wallNow);
        ADD_FAILURE() << "no sample " << label;
        return {};
    }

    // Changes a copy and hands it back whole, so each change takes the model's own setter with all
    // that follows from it.
    void setConfig(const std::function<void(AppConfig&)>& change) {
        AppConfig next = model->config();
        change(next);
        model->setConfig(next);
    }

    // The newest record comes first. Call it only after a tap that leaves a record, since front()
    // on an empty list is undefined.
    const TapRecord& last() { return model->recent().front(); }

    std::int64_t lastID = 0;
};

TEST_F(TapRoad, AConfidentTapActsThenRecordsRipplesLogsShowsAndSounds) {
    model->handle(eventOf("z1"));
    ASSERT_EQ(actions.performed.size(), 1u);
    EXPECT_EQ(actions.performed[0].kind, ActionKind::desktopRight);
    EXPECT_EQ(last().outcome, Outcome::acted);
    EXPECT_EQ(last().label, "z1");
    EXPECT_EQ(last().detail, "Desktop Right");
    ASSERT_TRUE(model->ripple());
    EXPECT_EQ(model->ripple()->zone, 1);
    EXPECT_EQ(model->ripple()->id, 1);
    ASSERT_EQ(windows.feedback.size(), 1u);
    EXPECT_EQ(windows.feedback[0].zone, 1);
    EXPECT_EQ(windows.feedback[0].action->kind, ActionKind::desktopRight);
    EXPECT_EQ(sounds.played, (std::vector<std::string>{"Pop"}));
    const auto lines = log->messages();
    // Must be an ASSERT, because the checks below index both lines.
    ASSERT_EQ(lines.size(), 2u);
    // rfind with position 0 can match only at the start, so this is a test for the prefix.
    EXPECT_EQ(lines[0].rfind("Tap 1: ", 0), 0u);
    EXPECT_NE(lines[0].find(" °/s, acted z1 Desktop Right"), std::string::npos) << lines[0];
    EXPECT_EQ(lines[1].rfind("Zone z1 (", 0), 0u);
    EXPECT_NE(lines[1].find("%) -> Desktop Right"), std::string::npos) << lines[1];
    EXPECT_TRUE(model->tapFlash());
    // The flash is ended by the scheduler, so it stays on until a test moves the time.
    scheduler.advance(0.5);
    EXPECT_FALSE(model->tapFlash());
}

TEST_F(TapRoad, AFailedActionKeepsItsTextAndPlaysNoSound) {
    actions.failure = "Pelmix needs Accessibility";
    model->handle(eventOf("z0"));
    // "Acted" means that the tap was recognised and its action was tried, not that the action
    // succeeded. The failure shows in the detail and in the log; the panel still appears and only
    // the sound is left out.
    EXPECT_EQ(last().outcome, Outcome::acted);
    EXPECT_EQ(last().detail, "Pelmix needs Accessibility");
    EXPECT_TRUE(log->contains("-> Desktop Left failed: Pelmix needs Accessibility"));
    EXPECT_EQ(windows.feedback.size(), 1u);
    EXPECT_TRUE(sounds.played.empty());
}

TEST_F(TapRoad, SoundsFollowTheKindAndTheSwitches) {
    struct Case {
        ActionKind kind;
        bool playSounds;
        bool presentsUI;
        bool pop;
    };
    // With sounds on, play/pause pops, while the volume, mute and empty actions stay silent. The
    // last case repeats play/pause with the switch off.
    const std::vector<Case> cases = {
        {ActionKind::playPause, true, true, true},   {ActionKind::volumeUp, true, true, false},
        {ActionKind::mute, true, true, false},       {ActionKind::none, true, true, false},
        {ActionKind::playPause, false, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(rawValue(c.kind)));
        sounds.played.clear();
        model->setAction(ZoneAction{c.kind}, 2);
        setConfig([&](AppConfig& config) { config.playSounds = c.playSounds; });
        model->handle(eventOf("z2"));
        EXPECT_EQ(last().outcome, Outcome::acted);
        EXPECT_EQ(!sounds.played.empty(), c.pop);
    }
}

TEST_F(TapRoad, WithoutAnInterfaceNothingIsShownOrPlayed) {
    // Must be set before the model is made: the one from SetUp was made with an interface. The new
    // one then has to be trained again.
    presentsUI = false;
    makeModel();
    model->retrain();
    settle();
    model->handle(eventOf("z1"));
    EXPECT_EQ(last().outcome, Outcome::acted);
    EXPECT_TRUE(windows.feedback.empty());
    EXPECT_TRUE(sounds.played.empty());
}

TEST_F(TapRoad, AZoneWithoutAnActionActsWithNothing) {
    // Removes the entry itself instead of setting it to none; a missing entry has to count as no
    // action.
    setConfig([](AppConfig& config) { config.actions.erase("z1"); });
    model->handle(eventOf("z1"));
    EXPECT_EQ(last().outcome, Outcome::acted);
    EXPECT_EQ(last().detail, "Nothing");
    EXPECT_TRUE(sounds.played.empty());
}

TEST_F(TapRoad, BelowTheConfidenceThresholdTheTapIsRejectedWithTheNeutralHint) {
    // 1.01 is above 100 %, so even a sure tap falls short.
    setConfig([](AppConfig& config) { config.minConfidence = 1.01; });
    model->handle(eventOf("z1"));
    EXPECT_EQ(last().outcome, Outcome::rejected);
    // The record keeps the best guess for the recent list, while the panel below names neither
    // zone nor action.
    EXPECT_EQ(last().label, "z1");
    EXPECT_EQ(last().detail, "Not sure which zone");
    EXPECT_TRUE(actions.performed.empty());
    ASSERT_EQ(windows.feedback.size(), 1u);
    EXPECT_FALSE(windows.feedback[0].zone);
    EXPECT_FALSE(windows.feedback[0].action);
    EXPECT_FALSE(model->ripple());
}

TEST_F(TapRoad, AConfidenceExactlyAtTheThresholdActs) {
    // A minimum of 0 lets the tap through whatever its confidence, so that the value can be read
    // from the record.
    setConfig([](AppConfig& config) { config.minConfidence = 0; });
    model->handle(eventOf("z1"));
    const double confidence = *last().confidence;
    setConfig([&](AppConfig& config) { config.minConfidence = confidence; });
    model->handle(eventOf("z1"));
    EXPECT_EQ(last().outcome, Outcome::acted);
    // nextafter gives the smallest double above the confidence. The same tap acts at the value
    // itself and is rejected one step higher, which pins the comparison to "at least".
    setConfig([&](AppConfig& config) { config.minConfidence = std::nextafter(confidence, 2.0); });
    model->handle(eventOf("z1"));
    EXPECT_EQ(last().outcome, Outcome::rejected);
}

TEST_F(TapRoad, APrivacyGuardZoneNeedsAtLeastEightyFivePercent) {
    // z3 holds Privacy Guard by default. With a lower minimum its threshold stays 0.85; a higher one holds.
    setConfig([](AppConfig& config) { config.minConfidence = 0; });
    model->handle(eventOf("z3"));
    const double confidence = *last().confidence;
    ASSERT_GE(confidence, 0.85) << "a sure tap acts on the guard zone";
    EXPECT_EQ(last().outcome, Outcome::acted);
    EXPECT_TRUE(windows.feedback.empty()) << "no panel for Privacy Guard";
    // The tap above switched the guard on. Left on, it would let the next z3 tap act at any
    // confidence, and the rejection below could not happen.
    guard.active = false;
    setConfig([&](AppConfig& config) { config.minConfidence = std::nextafter(confidence, 2.0); });
    model->handle(eventOf("z3"));
    EXPECT_EQ(last().outcome, Outcome::rejected);
    ASSERT_EQ(windows.feedback.size(), 1u) << "the neutral hint, also for a guard zone";
    EXPECT_FALSE(windows.feedback[0].zone);
}

TEST_F(TapRoad, AnUnsureTapOnThePrivacyGuardZoneIsRejectedWhereAnotherZoneWouldAct) {
    // Blends of a z3 tap and a z2 tap give every confidence between the two; find one recognised as z3 with a
    // confidence between 0.6 and 0.85.
    setConfig([](AppConfig& config) {
        config.minConfidence = 0;
        // Without Privacy Guard on z3 the 0.85 floor does not apply, so the search sees each
        // blend's confidence on an accepted tap, and no blend switches the guard.
        config.actions["z3"] = ZoneAction{ActionKind::none};
    });
    const TapEvent a = eventOf("z3"), b = eventOf("z2");
    std::optional<TapEvent> unsure;
    // Step 0 is the pure z3 tap and step 100 the pure z2 tap; step 25 mixes three quarters of z3
    // with one quarter of z2. The search stops at the first blend that fits.
    for (int step = 0; step <= 100 && !unsure; ++step) {
        TapEvent e = a;
        const double w = step / 100.0;
        // The length of e.g bounds the access to all the arrays, so both samples must have the
        // same number of rows in g and a.
        for (std::size_t i = 0; i < e.g.size(); ++i)
            for (int c = 0; c < 3; ++c) {
                e.g[i][c] = (1 - w) * a.g[i][c] + w * b.g[i][c];
                e.a[i][c] = (1 - w) * a.a[i][c] + w * b.a[i][c];
            }
        model->handle(e);
        if (last().outcome == Outcome::acted && last().label == "z3" && *last().confidence >= 0.6 &&
            *last().confidence < 0.85)
            unsure = e;
    }
    ASSERT_TRUE(unsure) << "no blend between 0.6 and 0.85";
    setConfig([](AppConfig& config) {
        config.minConfidence = 0.6;
        config.actions["z3"] = ZoneAction{ActionKind::privacyGuard};
    });
    // The blends tried above ran actions of their own.
    actions.performed.clear();
    model->handle(*unsure);
    EXPECT_EQ(last().outcome, Outcome::rejected);
    EXPECT_EQ(last().detail, "Not sure which zone");
    EXPECT_TRUE(actions.performed.empty());
    // Only the action changes, not the tap. A confidence of 0.7, say, is below the guard's 0.85
    // and was rejected, but it is above the plain minimum of 0.6 and acts now.
    setConfig([](AppConfig& config) { config.actions["z3"] = ZoneAction{ActionKind::playPause}; });
    model->handle(*unsure);
    EXPECT_EQ(last().outcome, Outcome::acted);
}

TEST_F(TapRoad, WhileTheGuardIsOnOnlyItsZoneActsAndSwitchesItOff) {
    guard.active = true;
    model->handle(eventOf("z1"));
    EXPECT_EQ(last().outcome, Outcome::guarded);
    EXPECT_EQ(last().detail, "Ignored while Privacy Guard is on");
    EXPECT_TRUE(actions.performed.empty());
    // With this minimum an ordinary tap would be rejected, so if z3 acts, the threshold was not
    // applied.
    setConfig([](AppConfig& config) { config.minConfidence = 1.01; });
    guard.calls.clear();
    model->handle(eventOf("z3"));
    EXPECT_EQ(last().outcome, Outcome::acted) << "at any confidence";
    EXPECT_EQ(last().detail, "Privacy Guard off");
    // The way it went on: the zone's action, through the action runner, switches the guard.
    ASSERT_EQ(actions.performed.size(), 1u);
    EXPECT_EQ(actions.performed[0].kind, ActionKind::privacyGuard);
    EXPECT_EQ(guard.calls, (std::vector<std::string>{"toggle"}));
    EXPECT_FALSE(guard.active);
    // Neither tap leaves a ripple: not the ignored one, nor the one that switches the guard off.
    EXPECT_FALSE(model->ripple());
    EXPECT_TRUE(windows.feedback.empty());
    EXPECT_TRUE(sounds.played.empty());
}

TEST_F(TapRoad, EarlyOutcomesByOrder) {
    // Each case changes one event and the config it meets. An outcome of nullopt means that the
    // tap leaves no record at all.
    struct Case {
        const char* name;
        std::function<void(TapEvent&)> event;
        std::function<void(AppConfig&)> config;
        std::optional<Outcome> outcome;
        std::string detail;
    };
    // The first two cases fix an order: a gated tap is recorded even while the program is switched
    // off, an ordinary one is not. The others sit right at the limits: 2.04 is too soft for 2.05
    // and is shown rounded as 2.0, while 2.05 itself passes; a motion of 0.61 is too much, 0.6 is
    // not.
    const std::vector<Case> cases = {
        {"gated while switched off",
         [](TapEvent& e) {
             e.gated = "lid moved";
             e.gateDetail = "lid angle 95° to 98°";
         },
         [](AppConfig& c) { c.enabled = false; }, Outcome::ignored, "Ignored: lid moved"},
        {"switched off", [](TapEvent&) {}, [](AppConfig& c) { c.enabled = false; }, std::nullopt, ""},
        {"too soft", [](TapEvent& e) { e.peakG = 2.04; },
         [](AppConfig& c) {
             c.autoTapStrength = false;
             c.minTapStrength = 2.05;
         },
         Outcome::rejected, "Too soft (2.0 °/s). Tap a little crisper"},
        {"exactly at the minimum", [](TapEvent& e) { e.peakG = 2.05; },
         [](AppConfig& c) {
             c.autoTapStrength = false;
             c.minTapStrength = 2.05;
         },
         Outcome::acted, "Desktop Left"},
        {"still moving", [](TapEvent& e) { e.preMotion = 0.61; }, [](AppConfig&) {}, Outcome::ignored,
         "Ignored: still moving"},
        {"motion at the limit passes", [](TapEvent& e) { e.preMotion = 0.6; }, [](AppConfig&) {}, Outcome::acted,
         "Desktop Left"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Removes what the case before saved, so each new model starts from the default settings.
        // The stored taps stay, and retrain() needs them.
        std::filesystem::remove(dir / "config.json");
        makeModel();
        model->retrain();
        settle();
        setConfig(c.config);
        TapEvent e = eventOf("z0");
        c.event(e);
        model->handle(e);
        // The flash answers each detected tap, even one that is ignored or leaves no record.
        EXPECT_TRUE(model->tapFlash());
        if (!c.outcome) {
            EXPECT_TRUE(model->recent().empty());
            continue;
        }
        ASSERT_EQ(model->recent().size(), 1u);
        EXPECT_EQ(last().outcome, *c.outcome);
        EXPECT_EQ(last().detail, c.detail);
    }
}

TEST_F(TapRoad, TheGateDetailGoesIntoTheLogLineOnly) {
    TapEvent e = eventOf("z0");
    e.gated = "lid moved";
    e.gateDetail = "lid angle 95° to 98°";
    model->handle(e);
    // The log puts the detail in brackets behind the text; the record keeps the short text alone.
    EXPECT_TRUE(log->contains("ignored - Ignored: lid moved [lid angle 95° to 98°]"));
    EXPECT_EQ(last().detail, "Ignored: lid moved");
}

TEST_F(TapRoad, UntrainedTapsSaySo) {
    // A new model has the stored taps but no trained result until retrain() has run.
    makeModel();
    model->handle(eventOf("z0"));
    EXPECT_EQ(last().outcome, Outcome::untrained);
    EXPECT_EQ(last().detail, "Tap detected. Calibrate to map it to a zone");
}

TEST_F(TapRoad, TestingAZoneRipplesPerformsAndShowsWithoutARecord) {
    // Testing a zone is the user's direct request, so it works although taps are switched off.
    setConfig([](AppConfig& c) { c.enabled = false; });
    model->testAction(1);
    model->testAction(1);
    // The zone is the same both times; the rising id is what tells the second ripple from the
    // first.
    EXPECT_EQ(model->ripple()->id, 2);
    EXPECT_EQ(actions.performed.size(), 2u);
    EXPECT_EQ(windows.feedback.size(), 2u);
    EXPECT_TRUE(model->recent().empty());
    EXPECT_TRUE(sounds.played.empty());
    // Zone 3 holds Privacy Guard: its action runs like the others and is the third one performed,
    // but it opens no panel.
    model->testAction(3);
    EXPECT_EQ(guard.calls.back(), "toggle");
    EXPECT_EQ(windows.feedback.size(), 2u) << "no panel for Privacy Guard";
    // A 2×2 grid has the zones 0 to 3, so 4 and -1 are the nearest ones outside on either side.
    model->testAction(4);
    model->testAction(-1);
    EXPECT_EQ(actions.performed.size(), 3u) << "zones outside the grid are ignored";
}

TEST_F(TapRoad, AssigningAnActionGoesThroughTheSetter) {
    // Asking for a zone outside the grid is allowed and gives the empty action.
    EXPECT_EQ(model->action(7).kind, ActionKind::none);
    model->setAction(ZoneAction{ActionKind::mute}, 2);
    EXPECT_EQ(model->action(2).kind, ActionKind::mute);
    // Read straight from the file without moving the scheduler, so the assignment must already be
    // saved when the setter returns.
    EXPECT_EQ(Json::parse(readText(dir / "config.json"))["actions"]["z2"]["kind"], "mute");
    model->setAction(ZoneAction{ActionKind::mute}, 9);
    EXPECT_FALSE(model->config().actions.count("z9"));
}

} // namespace
} // namespace pelmix::test
