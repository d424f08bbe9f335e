/*
 * Checks when the updater looks for releases, which ones it offers and how its state moves, with a
 * clock moved by hand and a fake HTTPS client. A test advances the scheduler or calls the updater
 * directly, which leaves a request waiting in the client; the test then answers it and reads the
 * state, the stored dates and the recorded offers. Timers and wall clock follow the same
 * scheduler, so days pass at once and in step. Until a request is answered the updater stays in
 * its checking or downloading state.
 */
#include "updater/Updater.h"

#include "Feeds.h"
#include "fakes/CaptureLogSink.h"
#include "fakes/FakeHttpsClient.h"
#include "fakes/ManualScheduler.h"
#include "fakes/TempDir.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace pelmix {
namespace {

using test::FakeHttpsClient;
using Kind = Updater::State::Kind;

constexpr double kWallStart = 1.8e9; // seconds since 1970 when the test begins
constexpr double kHour = 3600;
constexpr double kDay = 86400;

// The updater works on the scheduler, background and defaults held here, so it is declared last
// and destroyed first.
struct Rig {
    test::TempDir temp;
    test::ManualScheduler scheduler;
    test::ManualBackground background;
    MemoryDefaults defaults;
    // Borrowed: the updater owns the client, so this pointer is good only while the updater lives.
    FakeHttpsClient* client = nullptr;
    std::vector<bool> found; // the flag of each onFound call
    std::unique_ptr<Updater> updater;

    // A given store takes the place of the rig's own defaults. The rig does not own it, so it must
    // outlive the rig.
    explicit Rig(const std::string& current = "1.2", UserDefaults* store = nullptr) {
        auto fake = std::make_unique<FakeHttpsClient>();
        // Taken before the client is moved into the updater, after which fake is empty.
        client = fake.get();
        Updater::Options options;
        options.current = AppVersion::parse(current);
        options.settings = test::testSettings();
        options.tempDir = temp.path();
        updater = std::make_unique<Updater>(Updater::Services{.scheduler = scheduler,
                                                              .background = background,
                                                              .defaults = store ? *store : defaults,
                                                              .wallClock = [this] { return wall(); },
                                                              .client = std::move(fake),
                                                              .checkTimers = &scheduler},
                                            options);
        updater->setOnFound([this](bool userAsked) { found.push_back(userAsked); });
    }
    // The manual clock starts at 1000, so the wall clock starts at kWallStart; after advance(20)
    // it reads kWallStart + 20.
    double wall() const { return kWallStart + scheduler.now() - 1000.0; }
    void answerRelease(const std::string& tag) {
        client->answer(200, test::feedAnswer(tag, "https://github.com/pelmix/pelmix/releases/download/x/a.zip"));
    }
};

TEST(UpdaterSchedule, FirstTickAfterTwentySecondsChecksOnlyWhenADayHasPassed) {
    struct Case {
        const char* name;
        // The age at the first tick is 20 s more: 23 hours becomes 23 h 20 s, still under a day,
        // while 24 hours is past it. A date one hour ahead gives a negative age and no check.
        std::optional<double> lastCheckedAgo; // seconds before the start; negative: in the future
        bool checks;
    };
    const std::vector<Case> cases = {
        {"never checked", std::nullopt, true}, {"23 hours ago", 23 * kHour, false}, {"24 hours ago", kDay, true},
        {"two days ago", 2 * kDay, true},      {"in the future", -kHour, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        if (c.lastCheckedAgo)
            rig.defaults.setDate(Updater::kLastChecked, kWallStart - *c.lastCheckedAgo);
        rig.updater->startAutomaticChecks();
        // The two steps pin the first tick: nothing at 19.9 s, then the check at 20 s.
        rig.scheduler.advance(19.9);
        EXPECT_EQ(rig.client->requests.size(), 0u);
        rig.scheduler.advance(0.1);
        EXPECT_EQ(rig.client->requests.size(), c.checks ? 1u : 0u);
    }
}

TEST(UpdaterSchedule, LooksHourlyAndChecksOnceADayAfterASuccess) {
    Rig rig;
    rig.updater->startAutomaticChecks();
    rig.scheduler.advance(20);
    ASSERT_EQ(rig.client->requests.size(), 1u);
    rig.answerRelease("1.2.0");
    EXPECT_EQ(rig.updater->state().kind, Kind::upToDate);
    // The time of the successful answer is stored, here the moment of the first tick.
    EXPECT_EQ(rig.updater->lastChecked(), kWallStart + 20);

    // The hourly ticks count from the start, not from the first tick, so this step ends at 23 h 20
    // s with the check not yet a day old.
    rig.scheduler.advance(23 * kHour);
    EXPECT_EQ(rig.client->requests.size(), 1u);
    // The tick at 24 h comes 20 s short of a day after the check; the one at 25 h checks.
    rig.scheduler.advance(kHour);
    EXPECT_EQ(rig.client->requests.size(), 1u);
    rig.scheduler.advance(kHour);
    EXPECT_EQ(rig.client->requests.size(), 2u);
}

TEST(UpdaterSchedule, AFailedAutomaticCheckGoesBackToIdleAndIsTriedAgainNextHour) {
    Rig rig;
    test::ScopedLogCapture log;
    rig.defaults.setDate(Updater::kLastChecked, kWallStart - 2 * kDay);
    rig.updater->startAutomaticChecks();
    rig.scheduler.advance(20);
    ASSERT_EQ(rig.client->requests.size(), 1u);
    // Nothing has answered yet; the fake client holds the request until the next line.
    EXPECT_EQ(rig.updater->state().kind, Kind::checking);
    rig.client->answer(500);
    // Nobody asked for this check, so its failure goes to the log and not into the state.
    EXPECT_EQ(rig.updater->state(), (Updater::State{Kind::idle, {}}));
    // A failure leaves the stored date alone. It is still two days old, which is why the next
    // hourly tick checks again rather than waiting a day.
    EXPECT_EQ(rig.updater->lastChecked(), kWallStart - 2 * kDay);
    EXPECT_TRUE(log->contains("Update check failed: Couldn't reach GitHub: GitHub answered 500"));
    rig.scheduler.advance(kHour);
    EXPECT_EQ(rig.client->requests.size(), 2u);
}

TEST(UpdaterSchedule, StoppingBeforeTheFirstTickPreventsIt) {
    Rig rig;
    rig.updater->startAutomaticChecks();
    rig.scheduler.advance(10);
    rig.updater->stopAutomaticChecks();
    // Long enough for the first tick and many hourly ones, so this shows that both are stopped.
    rig.scheduler.advance(2 * kDay);
    EXPECT_EQ(rig.client->requests.size(), 0u);
    rig.updater->stopAutomaticChecks(); // safe when none runs
}

TEST(UpdaterSchedule, TheLastSuccessfulCheckIsKeptInTheSettingsFile) {
    test::TempDir config;
    // Set before a store is made, so that the settings file lies in the test's folder and not in
    // the user's.
    test::ScopedEnv home("XDG_CONFIG_HOME", config.path().c_str());
    {
        // Declared before the rig so that it outlives the updater using it. Both end with this
        // block, so the date can reach the second store only through the file.
        auto file = makeUserDefaults();
        Rig rig("1.2", file.get());
        rig.updater->check(false);
        rig.answerRelease("1.2");
    }
    auto file = makeUserDefaults();
    EXPECT_EQ(file->date(Updater::kLastChecked), kWallStart);
    // The new rig's clock starts at kWallStart again, so at its first tick the stored date is 20 s
    // old and no check is due.
    Rig rig("1.2", file.get());
    rig.updater->startAutomaticChecks();
    rig.scheduler.advance(20);
    EXPECT_TRUE(rig.client->requests.empty());
}

TEST(UpdaterSchedule, ADateOfTheWrongFormCountsAsNeverChecked) {
    Rig rig;
    rig.defaults.set(Updater::kLastChecked, "yesterday");
    rig.updater->startAutomaticChecks();
    rig.scheduler.advance(20);
    EXPECT_EQ(rig.client->requests.size(), 1u);
}

TEST(UpdaterOffers, SkippedAndSnoozedVersionsSilenceOnlyAutomaticOffers) {
    struct Case {
        const char* name;
        // Compared as text once the tag's leading letter is gone: V1.5 matches a skipped 1.5, but
        // 1.5.0 does not, although a check treats 1.2.0 and 1.2 as the same version.
        std::optional<std::string> skipped;
        std::optional<double> snoozedFor; // seconds from now
        std::string tag;
        bool userAsked;
        bool offered;
    };
    const std::vector<Case> cases = {
        {"nothing held back", {}, {}, "1.5", false, true},
        {"skipped, automatic", "1.5", {}, "1.5", false, false},
        {"skipped, tag V1.5", "1.5", {}, "V1.5", false, false},
        {"skipped, asked", "1.5", {}, "1.5", true, true},
        {"skipped 1.5, tag 1.5.0", "1.5", {}, "1.5.0", false, true},
        {"skipped 1.5, tag 1.5.1", "1.5", {}, "1.5.1", false, true},
        {"snoozed, automatic", {}, kDay, "1.6", false, false},
        {"snoozed, asked", {}, kDay, "1.6", true, true},
        {"snooze lapsed", {}, -1, "1.6", false, true},
        {"snooze in the wrong form", {}, {}, "1.6", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        if (c.skipped)
            rig.defaults.set(Updater::kSkippedVersion, *c.skipped);
        // Without a number the store gets a text that is no date, so the cases about skipping also
        // run with an unreadable snooze, which must hold nothing back.
        if (c.snoozedFor)
            rig.defaults.setDate(Updater::kSnoozedUntil, rig.wall() + *c.snoozedFor);
        else
            rig.defaults.set(Updater::kSnoozedUntil, "tomorrow");
        rig.updater->check(c.userAsked);
        rig.answerRelease(c.tag);
        // Held back or not, the release is published.
        EXPECT_EQ(rig.updater->state().kind, Kind::available);
        ASSERT_TRUE(rig.updater->available());
        EXPECT_EQ(rig.updater->available()->version, *AppVersion::parse(c.tag));
        // One call carrying the userAsked flag when the release is offered, none when it is held
        // back.
        EXPECT_EQ(rig.found, c.offered ? std::vector<bool>{c.userAsked} : std::vector<bool>{});
    }
}

TEST(UpdaterOffers, SkipStoresTheVersionTextAndRemindLaterSnoozesADay) {
    Rig rig;
    // 1.4.0 is not the version answered below, so the silence that follows comes from the snooze
    // alone.
    rig.updater->skip(Release{*AppVersion::parse("V1.4.0"), "", "", ""});
    EXPECT_EQ(rig.defaults.string(Updater::kSkippedVersion), "1.4.0");
    rig.updater->remindLater();
    EXPECT_EQ(rig.defaults.date(Updater::kSnoozedUntil), rig.wall() + kDay);

    // One second of the snooze is left here; the step of 2 s further down ends one second past it.
    rig.scheduler.advance(kDay - 1);
    rig.updater->check(false);
    rig.answerRelease("1.6");
    EXPECT_TRUE(rig.found.empty());
    rig.scheduler.advance(2);
    // The once-a-day rule belongs to the timer's ticks; a direct check sends its request even
    // seconds after a success. The release is offered now although it was already published during
    // the snooze.
    rig.updater->check(false);
    rig.answerRelease("1.6");
    EXPECT_EQ(rig.found, std::vector<bool>{false});
}

TEST(UpdaterChecks, OutcomesOfAskedAndAutomaticChecks) {
    Rig rig;
    rig.updater->check(true);
    rig.answerRelease("1.3");
    EXPECT_EQ(rig.updater->state().kind, Kind::available);
    EXPECT_EQ(rig.found, std::vector<bool>{true});

    // A failure keeps the release found before; an equal version clears it.
    rig.updater->check(true);
    rig.client->failWith("The network connection was lost.");
    EXPECT_EQ(rig.updater->state(), Updater::State::failed("Couldn't reach GitHub: The network connection was lost."));
    EXPECT_TRUE(rig.updater->available());
    rig.updater->check(false);
    rig.answerRelease("V1.2.0");
    EXPECT_EQ(rig.updater->state().kind, Kind::upToDate);
    EXPECT_FALSE(rig.updater->available());
    // Neither the failure nor the equal version made an offer, so the first one is still the only
    // one.
    EXPECT_EQ(rig.found.size(), 1u);
}

TEST(UpdaterChecks, ChecksNeverOverlapAndAnInstallWaitsForTheCheck) {
    Rig rig;
    rig.updater->check(true);
    rig.updater->check(false);
    EXPECT_EQ(rig.client->requests.size(), 1u);
    const Release release{*AppVersion::parse("1.3"), "", "", "https://github.com/a.zip"};
    rig.updater->install(release, "/nonexistent/Pelmix.app");
    // The install left the running check alone and sent no request of its own.
    EXPECT_EQ(rig.updater->state().kind, Kind::checking);
    EXPECT_EQ(rig.client->requests.size(), 1u);
    rig.answerRelease("1.3");

    // While downloading, neither a check nor a second install starts anything.
    rig.updater->install(release, "/nonexistent/Pelmix.app");
    EXPECT_EQ(rig.updater->state().kind, Kind::downloading);
    // The feed request and the download. The download is never answered, so the updater stays in
    // downloading and the folder named above is never replaced.
    ASSERT_EQ(rig.client->requests.size(), 2u);
    rig.updater->check(true);
    rig.updater->install(release, "/nonexistent/Pelmix.app");
    EXPECT_EQ(rig.client->requests.size(), 2u);
    EXPECT_EQ(rig.updater->state().kind, Kind::downloading);
}

TEST(UpdaterChecks, StateAndAvailableAreAnnouncedOnlyWhenTheyChange) {
    Rig rig;
    int states = 0, releases = 0;
    // Connected before the first check, so the counts start from the idle state.
    QObject::connect(rig.updater.get(), &Updater::stateChanged, [&] { ++states; });
    QObject::connect(rig.updater.get(), &Updater::availableChanged, [&] { ++releases; });
    rig.updater->check(false);
    rig.answerRelease("1.0");
    EXPECT_EQ(states, 2);   // checking, upToDate
    EXPECT_EQ(releases, 0); // none stays none
    rig.updater->check(false);
    rig.answerRelease("1.3");
    rig.updater->check(false);
    rig.answerRelease("1.3");
    // Three checks with two changes each: checking and upToDate, then twice checking and
    // available.
    EXPECT_EQ(states, 6);
    // The second 1.3 equals the release already held, so it is not announced again.
    EXPECT_EQ(releases, 1);
}

} // namespace
} // namespace pelmix
