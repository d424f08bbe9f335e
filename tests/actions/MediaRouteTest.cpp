// Media and volume zones by session: the desktop's media keys, or the media player and the sound output where
// keys would go nowhere.
#include "actions/MediaRoute.h"
#include "fakes/FakeKeySynthesizer.h"
#include "fakes/FakeMedia.h"
#include "platform/session/SessionServices.h"

#include <gtest/gtest.h>

namespace pelmix {
namespace {

using Tap = test::FakeKeySynthesizer::Tap;
using Way = MediaRoute::Way;

// For Wayland the family decides: wlroots and an unknown family go direct, KWin and Mutter to the
// desktop's keys. The two wlroots rows differ just in xDisplay, so an X display there must not
// change the answer.
TEST(MediaRouteChoice, XAndKdeAndGnomeAskWhoHoldsTheKeysWlrootsGoesDirect) {
    struct Case {
        Session session;
        Way way;
    };
    using K = Session::Kind;
    using F = Session::Family;
    const Case cases[] = {
        {{.kind = K::x11, .xDisplay = true}, Way::desktopsKeys},
        {{.kind = K::wayland, .family = F::wlroots, .xDisplay = true}, Way::direct},
        {{.kind = K::wayland, .family = F::wlroots}, Way::direct},
        {{.kind = K::wayland, .family = F::kwin, .xDisplay = true}, Way::desktopsKeys},
        {{.kind = K::wayland, .family = F::mutter, .xDisplay = true}, Way::desktopsKeys},
        {{.kind = K::wayland, .family = F::other}, Way::direct},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.session.describe());
        EXPECT_EQ(chooseMediaWay(c.session), c.way);
    }
}

// Holds the fakes a route is built on and the state they share with the test. A test first calls
// on() with a way, since route is null until then, and then perform().
class MediaRouteTest : public ::testing::Test {
protected:
    MediaRouteTest() { players->players = {{"org.mpris.MediaPlayer2.a", true, 1}}; }

    // Builds a new route for the way. The fakes get the shared states, so what a test sets in
    // players or output later is seen by the route, and what the route sends can be read back. The
    // lambda stands for the desktop's key handler: it notes the kind and answers with
    // desktopHandlesKeys as it is at that moment, which lets a test change the answer midway.
    MediaRoute& on(Way way) {
        route = std::make_unique<MediaRoute>(way, keys, std::make_unique<test::FakeMediaPlayers>(players),
                                             std::make_unique<test::FakeSoundOutput>(output),
                                             [this](ActionKind kind) {
                                                 asked.push_back(kind);
                                                 return desktopHandlesKeys;
                                             });
        return *route;
    }
    // As the runner does: asks once whether the action goes as a key, then performs it so.
    std::optional<std::string> perform(ActionKind kind) { return route->perform(kind, route->sendsKeys(kind)); }

    test::FakeKeySynthesizer synth;
    // Built on synth, so it has to be declared after it; route in turn uses keys and is declared
    // later still, which destroys it first.
    KeySender keys{synth};
    std::shared_ptr<test::FakeMediaPlayers::State> players = std::make_shared<test::FakeMediaPlayers::State>();
    std::shared_ptr<test::FakeSoundOutput::State> output = std::make_shared<test::FakeSoundOutput::State>();
    std::unique_ptr<MediaRoute> route;
    bool desktopHandlesKeys = false;
    std::vector<ActionKind> asked; // the kinds the desktop's key handler was asked about
};

TEST_F(MediaRouteTest, DirectlyEachKindReachesThePlayerOrTheOutputAndNoKeyIsSent) {
    // Order matters in the comparisons below: the three player kinds and the three volume kinds
    // each end up in their own list, in the order they were performed.
    on(Way::direct);
    for (ActionKind kind : {ActionKind::playPause, ActionKind::nextTrack, ActionKind::previousTrack,
                            ActionKind::volumeUp, ActionKind::volumeDown, ActionKind::mute}) {
        SCOPED_TRACE(std::string(rawValue(kind)));
        EXPECT_FALSE(route->sendsKeys(kind));
        EXPECT_EQ(perform(kind), std::nullopt);
    }
    EXPECT_EQ(players->sent,
              (std::vector<PlayerCommand>{PlayerCommand::playPause, PlayerCommand::next, PlayerCommand::previous}));
    EXPECT_EQ(output->changes,
              (std::vector<VolumeChange>{VolumeChange::up, VolumeChange::down, VolumeChange::toggleMute}));
    EXPECT_TRUE(synth.taps.empty());
    EXPECT_TRUE(asked.empty()) << "only asked where the desktop's keys are chosen";
    for (ActionKind kind : {ActionKind::desktopLeft, ActionKind::newNote, ActionKind::openApp})
        EXPECT_FALSE(MediaRoute::handles(kind)) << rawValue(kind);
}

TEST_F(MediaRouteTest, DirectlyWithoutAPlayerOrASoundOutputTheZoneSaysWhy) {
    on(Way::direct);
    players->players.clear();
    for (ActionKind kind : {ActionKind::playPause, ActionKind::nextTrack, ActionKind::previousTrack}) {
        SCOPED_TRACE(std::string(rawValue(kind)));
        EXPECT_EQ(perform(kind), "No media player is running.");
    }
    EXPECT_TRUE(players->sent.empty());
    EXPECT_TRUE(synth.taps.empty()) << "no key falls back";

    struct Case {
        SoundOutput::Result result;
        std::optional<std::string> text;
    };
    const Case cases[] = {
        {SoundOutput::Result::noServer, "The sound server can't be reached."},
        {SoundOutput::Result::noOutput, "There is no sound output to change."},
        {SoundOutput::Result::sent, std::nullopt},
    };
    // One route serves all three results, so the result has to be read anew for each change: after
    // noServer and noOutput, the same route reports nothing once the output says sent.
    for (const Case& c : cases) {
        output->result = c.result;
        for (ActionKind kind : {ActionKind::volumeUp, ActionKind::volumeDown, ActionKind::mute}) {
            SCOPED_TRACE(std::string(rawValue(kind)) + " " + c.text.value_or("sent"));
            EXPECT_EQ(perform(kind), c.text);
        }
    }
}

TEST_F(MediaRouteTest, WhereTheDesktopHandlesMediaKeysTheyStayKeysUntilItsHandlerGoes) {
    on(Way::desktopsKeys);
    desktopHandlesKeys = true;
    EXPECT_EQ(perform(ActionKind::volumeUp), std::nullopt);
    EXPECT_EQ(perform(ActionKind::playPause), std::nullopt);
    EXPECT_EQ(synth.taps, (std::vector<Tap>{{"XF86AudioRaiseVolume", 0}, {"XF86AudioPlay", 0}}));
    // perform() asks sendsKeys() once and hands the answer on, so one entry per action also shows
    // that the route does not ask a second time while performing.
    EXPECT_EQ(asked, (std::vector<ActionKind>{ActionKind::volumeUp, ActionKind::playPause}))
        << "the handler is asked about each kind's keys";
    EXPECT_TRUE(output->changes.empty());
    EXPECT_TRUE(players->sent.empty());

    // The same route is kept while the handler goes away, so the choice has to be made for each
    // action and not once when the route is built.
    desktopHandlesKeys = false;
    EXPECT_EQ(perform(ActionKind::mute), std::nullopt);
    EXPECT_EQ(perform(ActionKind::nextTrack), std::nullopt);
    EXPECT_EQ(output->changes, std::vector<VolumeChange>{VolumeChange::toggleMute});
    EXPECT_EQ(players->sent, std::vector<PlayerCommand>{PlayerCommand::next});
    EXPECT_EQ(synth.taps.size(), 2u);
}

TEST_F(MediaRouteTest, InAnXSessionTheMediaKeysAreSentAsBefore) {
    on(Way::keys);
    const std::pair<ActionKind, const char*> rows[] = {
        {ActionKind::playPause, "XF86AudioPlay"},         {ActionKind::nextTrack, "XF86AudioNext"},
        {ActionKind::previousTrack, "XF86AudioPrev"},     {ActionKind::volumeUp, "XF86AudioRaiseVolume"},
        {ActionKind::volumeDown, "XF86AudioLowerVolume"}, {ActionKind::mute, "XF86AudioMute"},
    };
    std::vector<Tap> expected;
    for (const auto& [kind, keysym] : rows) {
        // With Way::keys the answer is yes without a question to the desktop, although
        // desktopHandlesKeys is false here; asked stays empty to the end.
        EXPECT_TRUE(route->sendsKeys(kind));
        EXPECT_EQ(perform(kind), std::nullopt);
        expected.push_back({keysym, 0});
    }
    EXPECT_EQ(synth.taps, expected);
    EXPECT_TRUE(players->sent.empty());
    EXPECT_TRUE(output->changes.empty());
    EXPECT_TRUE(asked.empty());
}

} // namespace
} // namespace pelmix
