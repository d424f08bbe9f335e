// The user's last input worked out from a compositor's idled and resumed notifications, on a manual time line
// (seconds): a timeout of 0.02 s, the notification asked for at 100.
#include "platform/input/IdleTracker.h"
#include "platform/keys/SentKeys.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pelmix {
namespace {

constexpr double kTimeout = 0.02;
constexpr double kStart = 100;
// Has to match the 0.1 s that SentKeys allows for a key's echo, as the test below stands in for it
// with its own list.
constexpr double kOwnWindow = 0.1;

struct Step {
    enum { idled, resumed, ourKey } what;
    double at;
};

struct Case {
    const char* name;
    std::vector<Step> steps;
    double now;
    // Empty when nothing up to now shows an input by the user.
    std::optional<double> last;
};

// An idled at t puts the last input at t - 0.02, so 102.1 gives 102.08; the one at 100.02 only
// leads back to the start and proves nothing. After a resumed with no idled yet, the answer is the
// later of the resumed and now - 0.02: 102.48 when asked at 102.5, but 102 when asked at 102.001.
TEST(IdleTracker, TheUsersLastInputFromIdledAndResumed) {
    using S = Step;
    // In the cases with our own key, the time worked out from an idled is not enough by itself.
    // The early idled at 103.013 leads back to 102.993, before our key at 103, and is passed over
    // only because the resumed before it was ours. An idled at 102.52 leads back to 102.5, our key
    // itself, so the user's typing is known only up to 102.48.
    const std::vector<Case> cases = {
        {"nothing yet", {}, 101, std::nullopt},
        {"the timer running out from the start is no input", {{S::idled, 100.02}}, 101, std::nullopt},
        {"input going on from before the start ends later", {{S::idled, 100.5}}, 101, 100.48},
        {"a key: resumed at the press, idled a timeout after the release",
         {{S::idled, 100.02}, {S::resumed, 102}, {S::idled, 102.1}},
         103,
         102.08},
        {"typing goes on: the latest input is at most a timeout old",
         {{S::idled, 100.02}, {S::resumed, 102}},
         102.5,
         102.48},
        {"just resumed: the resumed itself", {{S::idled, 100.02}, {S::resumed, 102}}, 102.001, 102},
        {"a second idled without the resumed between still moves the last input",
         {{S::idled, 100.02}, {S::resumed, 102}, {S::idled, 102.1}, {S::idled, 103.5}},
         104,
         103.48},
        // The program's own keys: their resets are passed over.
        {"our key after the user's: the user's stays",
         {{S::idled, 100.02},
          {S::resumed, 102},
          {S::idled, 102.1},
          {S::ourKey, 103},
          {S::resumed, 103.005},
          {S::idled, 103.03}},
         103.5,
         102.08},
        {"while our key's activity lasts, the user's input before it",
         {{S::idled, 100.02}, {S::resumed, 102}, {S::idled, 102.1}, {S::ourKey, 103}, {S::resumed, 103.005}},
         103.01,
         102.08},
        {"the user types after our key's window: it counts",
         {{S::idled, 100.02},
          {S::resumed, 102},
          {S::idled, 102.1},
          {S::ourKey, 103},
          {S::resumed, 103.005},
          {S::idled, 103.03},
          {S::resumed, 103.2},
          {S::idled, 103.3}},
         104,
         103.28},
        {"the user's typing that went on under our key's activity ends after the window",
         {{S::idled, 100.02}, {S::ourKey, 103}, {S::resumed, 103.005}, {S::idled, 103.5}},
         104,
         103.48},
        // KWin: the idled may come less than a timeout after the resumed.
        {"an early idled after our key's resumed is still ours",
         {{S::idled, 100.02}, {S::ourKey, 103}, {S::resumed, 103.002}, {S::idled, 103.013}},
         104,
         std::nullopt},
        {"a reset just outside the window after our key is the user's",
         {{S::idled, 100.02}, {S::ourKey, 103}, {S::resumed, 103.11}},
         103.111,
         103.11},
        {"the user typing when our key goes out: their input until a timeout before ours",
         {{S::idled, 100.02}, {S::resumed, 102}, {S::ourKey, 102.5}, {S::idled, 102.52}},
         103,
         102.48},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<double> ours;
        // The list is captured by reference because keys are added while the steps run. A key
        // counts only for times from its own on: 103.005 is 0.005 s after the key at 103 and ours,
        // 103.11 is 0.11 s after it and the user's.
        IdleTracker tracker(kTimeout, kStart, [&ours](double at) {
            for (double key : ours)
                if (key <= at && at - key <= kOwnWindow)
                    return true;
            return false;
        });
        // Our key is never told to the tracker, which learns of it only by asking the callback, so
        // a case must list the key before the resumed it causes.
        for (const Step& s : c.steps) {
            if (s.what == Step::idled)
                tracker.idled(s.at);
            else if (s.what == Step::resumed)
                tracker.resumed(s.at);
            else
                ours.push_back(s.at);
        }
        const std::optional<double> last = tracker.lastInput(c.now);
        // Stops the case here on a mismatch, since the expected value is dereferenced below.
        ASSERT_EQ(last.has_value(), c.last.has_value());
        if (last) {
            EXPECT_NEAR(*last, *c.last, 1e-9);
        }
    }
}

// A key's echo counts as ours for 0.1 s after the key.
TEST(SentKeys, AKeyCountsForTheWindowAfterItOnly) {
    SentKeys::note(5000.0);
    SentKeys::note(5000.05);
    EXPECT_FALSE(SentKeys::noted(4999.99)) << "before the first key";
    // The newest note, 5000.05, lies after this time, so the answer has to come from the older
    // one.
    EXPECT_TRUE(SentKeys::noted(5000.0));
    EXPECT_TRUE(SentKeys::noted(5000.09)) << "the first key's echo, after the second was noted";
    EXPECT_TRUE(SentKeys::noted(5000.15));
    EXPECT_FALSE(SentKeys::noted(5000.151));
    // A busy run of keys keeps only the latest notes; the oldest fall out first.
    for (int i = 0; i < 40; ++i)
        SentKeys::note(6000.0 + i);
    // This time was found above, so its note must have been dropped: 42 notes were made in all,
    // more than are kept.
    EXPECT_FALSE(SentKeys::noted(5000.0));
    EXPECT_TRUE(SentKeys::noted(6039.05));
}

} // namespace
} // namespace pelmix
