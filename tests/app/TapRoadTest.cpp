/*
 * Feeds tap events by hand into a TapRoad and checks what comes out: the record, the flash, the
 * ripple, the sound, the feedback panel and the action. Events are made from the stored synthetic
 * samples, so a model trained on those same samples recognises them. Tests that expect a zone call
 * train first; the others rely on gates, flashes or replay ids, which need no model. Most actions
 * go to a recording hook, while the volume test swaps in a real ActionRunner over fake keys and a
 * fake sound server.
 */
#include "actions/ActionRunner.h"
#include "app/AppParts.h"
#include "bench/SyntheticTaps.h"
#include "fakes/FakeAccessibility.h"
#include "fakes/FakeApplications.h"
#include "fakes/FakeKeySynthesizer.h"
#include "fakes/FakeMedia.h"
#include "fakes/FakeWindowSystem.h"

namespace pelmix::test {
namespace {

using Outcome = TapRecord::Outcome;

// The tap road on its own, over the collaborators of a data directory, with the feedback panel and the sounds.
class TapRoadAlone : public AppParts {
protected:
    // Both must be declared before the road, whose services keep their addresses.
    FakeWindows windows;
    FakeSounds sounds;
    TapRoad road{roadServices(&windows, &sounds)};
    int recentChanges = 0;
    int replayChanges = 0;
    std::int64_t lastID = 0;

    void SetUp() override {
        config.actions = ZoneAction::defaults(Grid{2, 2});
        // Four taps for each of the four zones and three noise taps, enough classes for train to
        // produce a model.
        samples.set(synthetic::dataset(Grid{2, 2}, 4, 3));
        QObject::connect(&road, &TapRoad::recentChanged, [this] { ++recentChanges; });
        QObject::connect(&road, &TapRoad::replayIDChanged, [this] { ++replayChanges; });
    }
    void train() {
        // The retraining only queues its fit in the background; without settle no model would be
        // installed when the next line checks.
        training.retrain();
        settle();
        ASSERT_TRUE(training.isTrained());
    }
    // An event made from a stored sample of `label`, so the trained model is sure of it.
    TapEvent eventOf(const std::string& label) {
        // Takes the first sample with the label, so repeated calls give the same windows under new
        // ids. The ids count up from 1 and go up only when a sample is found.
        for (const auto& s : samples.dataset().samples)
            if (s.label == label)
                return sampleEvent(s, ++lastID, scheduler.now(), wallNow);
        ADD_FAILURE() << "no sample " << label;
        return {};
    }
};

TEST_F(TapRoadAlone, ATapGatedByTypingIsRecordedAsIgnoredAndNeverReachesTheAction) {
    train();
    // A gated tap is recorded whether or not the program is switched on, unlike the ungated tap of
    // the next test, which leaves no record while switched off.
    for (bool enabled : {true, false}) {
        SCOPED_TRACE(enabled ? "switched on" : "switched off");
        config.enabled = enabled;
        log->clear();
        actions.performed.clear();
        // A second is longer than the flash lasts, so the flash seen below belongs to this pass's
        // tap and not to the one before.
        scheduler.advance(1);
        TapEvent e = eventOf("z1");
        // The key press lies 0.04 s before the tap, which is the 40 ms that the log line names.
        input.record(InputMonitor::Kind::key, e.time - 0.04);
        road.handle(e);
        ASSERT_TRUE(road.lastRecord());
        EXPECT_EQ(road.lastRecord()->id, e.id);
        EXPECT_EQ(road.lastRecord()->outcome, Outcome::ignored);
        EXPECT_EQ(road.lastRecord()->label, std::nullopt);
        EXPECT_EQ(road.lastRecord()->confidence, std::nullopt);
        EXPECT_EQ(road.lastRecord()->detail, "Ignored: typing");
        EXPECT_TRUE(log->contains("ignored - Ignored: typing [key 40 ms before the tap]"))
            << ::testing::PrintToString(log->messages());
        EXPECT_TRUE(actions.performed.empty());
        EXPECT_FALSE(road.ripple());
        EXPECT_TRUE(windows.feedback.empty());
        EXPECT_TRUE(sounds.played.empty());
        EXPECT_TRUE(road.tapFlash());
    }
}

TEST_F(TapRoadAlone, AnUngatedTapWhileSwitchedOffFlashesButLeavesNoRecord) {
    train();
    config.enabled = false;
    // The tap is one the trained model would act on, so the switch alone is what keeps it from
    // being recorded.
    road.handle(eventOf("z1"));
    EXPECT_TRUE(road.tapFlash());
    EXPECT_TRUE(road.recent().empty());
    EXPECT_FALSE(road.lastRecord());
    EXPECT_EQ(recentChanges, 0);
    EXPECT_TRUE(actions.performed.empty());
}

TEST_F(TapRoadAlone, TheRecentTapsKeepTheFiftyNewestNewestFirstAndEveryRecordAnnounces) {
    for (int i = 1; i <= 51; ++i) {
        TapEvent e = eventOf("z0");
        // A gate set beforehand gets the tap recorded without a trained model, so each pass adds
        // exactly one record.
        e.gated = "lid moved";
        road.handle(e);
        // At exactly 50 records nothing has been dropped yet: the oldest is still tap 1.
        if (i == 50) {
            EXPECT_EQ(road.recent().size(), 50u);
            EXPECT_EQ(road.recent().back().id, 1);
        }
    }
    ASSERT_EQ(road.recent().size(), 50u) << "the 51st pushes the oldest out";
    EXPECT_EQ(road.recent().front().id, 51);
    EXPECT_EQ(road.recent().back().id, 2);
    // Neighbouring ids differ by one all the way from 51 down to 2, so no record was lost or moved
    // in between.
    for (std::size_t i = 1; i < road.recent().size(); ++i)
        EXPECT_EQ(road.recent()[i].id, road.recent()[i - 1].id - 1);
    EXPECT_EQ(road.lastRecord()->id, 51);
    EXPECT_EQ(recentChanges, 51);

    road.clearRecent();
    EXPECT_TRUE(road.recent().empty());
    EXPECT_FALSE(road.lastRecord());
    // 51 records and one clearing make 52 announcements.
    EXPECT_EQ(recentChanges, 52);
    road.clearRecent();
    EXPECT_EQ(recentChanges, 52) << "emptying an empty list announces nothing";
}

TEST_F(TapRoadAlone, AConfidentTapGoesThroughTheActionHookAndRipplesItsZone) {
    train();
    road.handle(eventOf("z1"));
    ASSERT_EQ(actions.performed.size(), 1u);
    EXPECT_EQ(actions.performed[0].kind, ActionKind::desktopRight);
    EXPECT_EQ(road.lastRecord()->outcome, Outcome::acted);
    EXPECT_EQ(road.lastRecord()->label, "z1");
    // The first number counts ripples and the second is the zone. The counter lets two ripples of
    // the same zone be told apart.
    EXPECT_EQ(road.ripple(), (TapRoad::Ripple{1, 1}));
    EXPECT_EQ(sounds.played, std::vector<std::string>{"Pop"});
    // A trial of another zone bumps the same counter and adds no record.
    road.testAction(2);
    EXPECT_EQ(road.ripple(), (TapRoad::Ripple{2, 2}));
    EXPECT_EQ(road.recent().size(), 1u);
    road.testAction(4); // outside the 2×2 grid
    // The zones of this grid run from 0 to 3, so zone 4 moves neither the counter nor the action
    // list.
    EXPECT_EQ(road.ripple(), (TapRoad::Ripple{2, 2}));
    EXPECT_EQ(actions.performed.size(), 2u);
}

// The desktop shows its own volume display for the volume keys it takes, so those taps play no sound; a volume
// change made at the sound server itself shows nothing, so that tap sounds as every other acted tap does.
TEST_F(TapRoadAlone, AVolumeTapSoundsWhereNoDesktopShowsTheChange) {
    using Way = MediaRoute::Way;
    using Tap = FakeKeySynthesizer::Tap;
    // One row gives the route and how the desktop and the sound server answer, then what must come
    // out: sounds played, keys sent and volume changes made.
    struct Case {
        const char* name;
        Way way;
        bool desktopHandlesKeys;
        ActionKind kind;
        SoundOutput::Result server;
        std::vector<std::string> sounds;
        std::vector<Tap> keys;
        std::vector<VolumeChange> changes;
    };
    const auto sent = SoundOutput::Result::sent;
    const std::vector<std::string> pop{"Pop"};
    // Two rules decide the rows. Keys a desktop takes for volume are silent, but the play key
    // still pops. With desktopsKeys and nobody handling them, the change goes to the sound server
    // directly and pops, with no key sent. An unreachable server leaves all three lists empty,
    // though the tap still counts as acted.
    const std::vector<Case> cases{
        {"media keys", Way::keys, false, ActionKind::volumeUp, sent, {}, {{"XF86AudioRaiseVolume", 0}}, {}},
        {"the desktop's keys", Way::desktopsKeys, true, ActionKind::mute, sent, {}, {{"XF86AudioMute", 0}}, {}},
        {"nobody holds the keys", Way::desktopsKeys, false, ActionKind::volumeUp, sent, pop, {}, {VolumeChange::up}},
        {"the sound server: up", Way::direct, false, ActionKind::volumeUp, sent, pop, {}, {VolumeChange::up}},
        {"the sound server: down", Way::direct, false, ActionKind::volumeDown, sent, pop, {}, {VolumeChange::down}},
        {"the sound server: mute", Way::direct, false, ActionKind::mute, sent, pop, {}, {VolumeChange::toggleMute}},
        {"the sound server unreachable",
         Way::direct,
         false,
         ActionKind::volumeUp,
         SoundOutput::Result::noServer,
         {},
         {},
         {}},
        {"play by the desktop's keys",
         Way::desktopsKeys,
         true,
         ActionKind::playPause,
         sent,
         pop,
         {{"XF86AudioPlay", 0}},
         {}},
    };
    train();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row gets its own collaborators, so keys and changes of an earlier row cannot leak
        // into the comparisons. The shared states let the test read a fake after its ownership has
        // moved into the route.
        auto trust = std::make_shared<FakeAccessibility::State>();
        trust->trusted = true;
        Permissions permissions{std::make_unique<FakeAccessibility>(trust)};
        FakeKeySynthesizer synth;
        KeySender keys{synth};
        FakeWindowSystem windowSystem;
        FakeApplications apps;
        Workspace workspace{windowSystem, apps};
        Shortcuts shortcuts{(dir / "Shortcuts").string()};
        auto players = std::make_shared<FakeMediaPlayers::State>();
        players->players = {{"org.mpris.MediaPlayer2.a", true, 1}};
        auto output = std::make_shared<FakeSoundOutput::State>();
        output->result = c.server;
        // The callback holds the row by reference, which is sound because the route is destroyed
        // at the end of the same pass.
        MediaRoute route{c.way, keys, std::make_unique<FakeMediaPlayers>(players),
                         std::make_unique<FakeSoundOutput>(output), [&c](ActionKind) { return c.desktopHandlesKeys; }};
        ActionRunner runner{permissions, keys, workspace, shortcuts, scheduler, {}, &route};
        // The same services as the fixture's road, except that actions run through the real runner
        // and not the recording hook.
        TapRoad::Services services = roadServices(&windows, &sounds);
        services.actions = &runner;
        TapRoad tapRoad{services};
        // The road reads the shared configuration when a tap arrives, so rebinding one zone is
        // enough for each row and the model stays as trained.
        config.actions["z2"] = {c.kind};
        sounds.played.clear();
        tapRoad.handle(eventOf("z2"));
        ASSERT_TRUE(tapRoad.lastRecord());
        EXPECT_EQ(tapRoad.lastRecord()->outcome, Outcome::acted);
        EXPECT_EQ(sounds.played, c.sounds);
        EXPECT_EQ(synth.taps, c.keys);
        EXPECT_EQ(output->changes, c.changes);
    }
}

TEST_F(TapRoadAlone, TheFlashEndsHalfASecondAfterTheFirstOfTwoQuickTaps) {
    road.handle(eventOf("z0"));
    scheduler.advance(0.3);
    road.handle(eventOf("z0"));
    EXPECT_TRUE(road.tapFlash());
    // The first tap set the reset for 0.5 s and 0.3 + 0.2 reaches it, although the second tap is
    // only 0.2 s old.
    scheduler.advance(0.2);
    EXPECT_FALSE(road.tapFlash()) << "a later tap does not postpone the earlier reset";
    scheduler.advance(0.3);
    // The second tap's own reset, due at 0.8 s, passes without bringing the flash back.
    EXPECT_FALSE(road.tapFlash());
}

TEST_F(TapRoadAlone, ReplayedTapsCountUpFromAMillionAndCarryTheMomentOfReplay) {
    EXPECT_EQ(road.replayID(), 1000000);
    // A failed lookup uses up no id and announces nothing, so the ids of real replays stay
    // consecutive.
    EXPECT_FALSE(road.replayEvent("z7", std::nullopt)) << "no sample has the label";
    EXPECT_EQ(road.replayID(), 1000000);
    EXPECT_EQ(replayChanges, 0);

    // Both clocks are moved away from their starting values, so the checks below can tell the
    // moment of replay from the times kept in the sample.
    scheduler.advance(12.5);
    const double replayedAt = scheduler.now();
    wallNow = 1.9e9;
    const auto first = road.replayEvent("z1", std::nullopt);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->id, 1000001);
    EXPECT_EQ(first->time, replayedAt);
    EXPECT_EQ(first->date, 1.9e9);
    EXPECT_EQ(first->threshold, 1.0);
    EXPECT_EQ(first->noise, 0.1);
    EXPECT_EQ(first->gated, std::nullopt);
    const auto second = road.replayEvent("noise", std::string("typing"));
    ASSERT_TRUE(second);
    EXPECT_EQ(second->id, 1000002);
    // The gate passed in is carried unchanged; handling the event later is what turns it into the
    // "Ignored: typing" detail.
    EXPECT_EQ(second->gated, "typing");
    EXPECT_EQ(road.replayID(), 1000002);
    EXPECT_EQ(replayChanges, 2);

    // A replayed tap is gated and recorded like any other.
    road.handle(*second);
    EXPECT_EQ(road.lastRecord()->id, 1000002);
    EXPECT_EQ(road.lastRecord()->detail, "Ignored: typing");
}

TEST_F(TapRoadAlone, AReplayedTapIsRecognisedAsItsZone) {
    train();
    const auto e = road.replayEvent("z3", std::nullopt);
    ASSERT_TRUE(e);
    // Replaying only builds the event; handling it is a separate step, and from there it takes the
    // same path as a detected tap.
    road.handle(*e);
    EXPECT_EQ(road.lastRecord()->outcome, Outcome::acted);
    EXPECT_EQ(road.lastRecord()->label, "z3");
    EXPECT_EQ(road.ripple()->zone, 3);
}

} // namespace
} // namespace pelmix::test
