// The tray icon's and the menu panel's rules, as tables: which symbol, which status line, which notice, which
// rows, the first-run text, the row colours and a profile's summary.
#include "ui/common/Colors.h"
#include "ui/menu/MenuRules.h"
#include "ui/profiles/ProfileSummary.h"

#include <gtest/gtest.h>

namespace pelmix {
namespace {

// Feeds plain fact structs to the functions behind the icon, the panel and the profile text, and
// compares what comes back; no app, window or sensor is built here. The status and notice tests
// start from the healthy facts of listening() and let a table row change only what it is about.
// Because the rules are ordered and the first match decides, many rows make several facts true at
// once: the expected value then shows which rule ranks higher. Tables are walked under a trace, so
// a failure names its row or expected value.
TEST(MenuBarSymbol, FollowsTheFirstRuleThatHolds) {
    struct Case {
        // Rows use designated initializers, so a field a row leaves out takes the default of the
        // struct.
        LabelFacts facts;
        const char* symbol;
    };
    // Rows run in order of precedence: guard, calibration, pause, tap flash. The first row sets
    // all the facts and expects the guard's symbol; without the guard, calibration wins over both
    // a flash and a pause.
    const Case cases[] = {
        {{.guardActive = true, .calibrating = true, .enabled = true, .tapFlash = true}, "eye.slash.fill"},
        {{.guardActive = true, .enabled = false}, "eye.slash.fill"},
        {{.calibrating = true, .enabled = true, .tapFlash = true}, "scope"},
        {{.calibrating = true, .enabled = false}, "scope"},
        {{.enabled = true, .tapFlash = true}, "hand.tap.fill"},
        {{.enabled = true, .tapFlash = false}, "hand.tap"},
        // Paused: a felt tap does not flash the icon.
        {{.enabled = false, .tapFlash = true}, "hand.raised.slash"},
        {{.enabled = false, .tapFlash = false}, "hand.raised.slash"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.symbol);
        EXPECT_EQ(menuBarSymbol(c.facts), c.symbol);
    }
}

// A panel with nothing wrong: a rate well above the limit of 50, access granted, taps enabled and
// a trained 2×3 grid. No error, update or accuracy is set, so unchanged it gives "Listening on
// 2×3" and no notice.
PanelFacts listening() {
    return {.rate = 800, .accessibility = true, .enabled = true, .trained = true, .grid = {2, 3}};
}

TEST(StatusLine, FollowsTheFirstRuleThatHolds) {
    struct Case {
        const char* name;
        // Edits the healthy facts in place, so whatever the row does not touch stays as
        // listening() set it.
        std::function<void(PanelFacts&)> change;
        QString text;
    };
    const Case cases[] = {
        {"error", [](PanelFacts& f) { f.sensorError = "No motion sensor found"; }, "Motion sensor unavailable"},
        {"error wins over a low rate and the guard",
         [](PanelFacts& f) {
             // Each of these three facts would give a line of its own, so the result proves the
             // error is looked at first. The status keeps its fixed wording; the message itself,
             // "gone", belongs to the notice.
             f.sensorError = "gone";
             f.rate = 0;
             f.guardActive = true;
         },
         "Motion sensor unavailable"},
        {"empty error is none", [](PanelFacts& f) { f.sensorError = ""; }, "Listening on 2×3"},
        {"rate 49.9", [](PanelFacts& f) { f.rate = 49.9; }, "Starting the motion sensor…"},
        {"rate 0 with the guard on",
         [](PanelFacts& f) {
             // A rate below 50 counts as still starting, and that is decided before the guard. The
             // limit itself passes: 49.9 is starting, 50 is listening.
             f.rate = 0;
             f.guardActive = true;
         },
         "Starting the motion sensor…"},
        {"rate of exactly 50 passes", [](PanelFacts& f) { f.rate = 50; }, "Listening on 2×3"},
        {"guard during a calibration",
         [](PanelFacts& f) {
             // With both set the guard decides, though calibrating alone would give "Calibrating".
             f.guardActive = true;
             f.calibrating = true;
         },
         "Privacy Guard is on"},
        {"calibrating while paused",
         [](PanelFacts& f) {
             // Being disabled alone would read "Paused", so this row fixes calibration above the
             // pause.
             f.calibrating = true;
             f.enabled = false;
         },
         "Calibrating"},
        {"paused while training",
         [](PanelFacts& f) {
             // The pause ranks above training: "Learning your taps…" appears only while taps are
             // enabled.
             f.enabled = false;
             f.training = true;
         },
         "Paused"},
        {"training", [](PanelFacts& f) { f.training = true; }, "Learning your taps…"},
        {"untrained", [](PanelFacts& f) { f.trained = false; }, "Not calibrated yet"},
        {"accuracy 0.92", [](PanelFacts& f) { f.accuracy = 0.92; }, "Listening on 2×3 · 92% accurate"},
        {"accuracy 0.625 rounds half away from zero", [](PanelFacts& f) { f.accuracy = 0.625; },
         "Listening on 2×3 · 63% accurate"},
        {"accuracy 1", [](PanelFacts& f) { f.accuracy = 1.0; }, "Listening on 2×3 · 100% accurate"},
        {"no score for the classifier in use", [](PanelFacts& f) { f.accuracy.reset(); }, "Listening on 2×3"},
        {"3×3 grid",
         [](PanelFacts& f) {
             f.grid = {3, 3};
             // 0.875 is 87.5%, shown as 88. Rounding half to even would give 88 here too; only the
             // 0.625 row tells them apart, as 62.5 must become 63 and not 62. Both fractions are
             // exact in binary, so these are true halves.
             f.accuracy = 0.875;
         },
         "Listening on 3×3 · 88% accurate"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh copy for each row, so one row's changes cannot leak into the next.
        PanelFacts facts = listening();
        c.change(facts);
        EXPECT_EQ(statusLine(facts), c.text);
    }
}

// The order under test is sensor error, then missing access, then an update. Only one notice is
// returned, so a lower one stays hidden until those above it are gone.
TEST(Notice, FollowsTheFirstRuleThatHolds) {
    using K = Notice::Kind;
    struct Case {
        const char* name;
        std::function<void(PanelFacts&)> change;
        // Without a value the row expects no notice at all, and its symbol, text and button are
        // not compared.
        std::optional<K> kind;
        const char* symbol;
        QString text;
        std::optional<QString> button;
    };
    const Case cases[] = {
        {"nothing to tell", [](PanelFacts&) {}, std::nullopt, "", "", std::nullopt},
        {"sensor error", [](PanelFacts& f) { f.sensorError = "Couldn't open /dev/hidraw3"; }, K::sensorError,
         "exclamationmark.triangle.fill", "Couldn't open /dev/hidraw3", std::nullopt},
        {"error wins over Accessibility and an update",
         [](PanelFacts& f) {
             f.sensorError = "gone";
             f.accessibility = false;
             f.updateVersion = "1.4";
         },
         K::sensorError, "exclamationmark.triangle.fill", "gone", std::nullopt},
        {"an empty error counts as none", [](PanelFacts& f) { f.sensorError = ""; }, std::nullopt, "", "",
         std::nullopt},
        {"empty error with Accessibility missing",
         [](PanelFacts& f) {
             // An empty error must not merely show nothing: it has to let the next rule through,
             // here the missing access.
             f.sensorError = "";
             f.accessibility = false;
         },
         K::accessibility, "hand.raised.fill", "Allow Accessibility to switch desktops and control music.",
         QString("Allow…")},
        {"Accessibility wins over an update",
         [](PanelFacts& f) {
             f.accessibility = false;
             f.updateVersion = "1.4";
         },
         K::accessibility, "hand.raised.fill", "Allow Accessibility to switch desktops and control music.",
         QString("Allow…")},
        {"update", [](PanelFacts& f) { f.updateVersion = "1.4.2"; }, K::update, "arrow.down.circle.fill",
         "Pelmix 1.4.2 is available.", QString("Update…")},
        // Where the session says what its keys need, that is the notice, and no prompt would help: no button.
        {"the session's key route needs something",
         [](PanelFacts& f) {
             // The need replaces the usual Accessibility text and drops the button, and still
             // ranks above the update.
             f.accessibilityNeed = "Install a desktop entry for Pelmix.";
             f.accessibility = false;
             f.updateVersion = "1.4";
         },
         K::accessibility, "hand.raised.fill", "Install a desktop entry for Pelmix.", std::nullopt},
        {"a trusted route shows no need",
         [](PanelFacts& f) {
             // Access is still granted from listening(), so the need alone raises no notice and
             // the update comes through.
             f.accessibilityNeed = "Install a desktop entry for Pelmix.";
             f.updateVersion = "1.4";
         },
         K::update, "arrow.down.circle.fill", "Pelmix 1.4 is available.", QString("Update…")},
        {"an error wins over the need",
         [](PanelFacts& f) {
             f.accessibilityNeed = "Install a desktop entry for Pelmix.";
             f.accessibility = false;
             f.sensorError = "gone";
         },
         K::sensorError, "exclamationmark.triangle.fill", "gone", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PanelFacts facts = listening();
        c.change(facts);
        // The two callbacks do nothing but are not empty, so the check on the action below can
        // tell a notice that received one from a notice that did not.
        const auto notice = noticeFor(facts, {[] {}, [] {}});
        // Has to stop the test on a mismatch: past the check for no notice, both optionals are
        // dereferenced.
        ASSERT_EQ(notice.has_value(), c.kind.has_value());
        if (!notice)
            continue;
        EXPECT_EQ(notice->kind, *c.kind);
        EXPECT_EQ(notice->symbol, c.symbol);
        EXPECT_EQ(notice->text, c.text);
        EXPECT_EQ(notice->button, c.button);
        // Button and action go together: a label without an action, or an action without a label,
        // fails.
        EXPECT_EQ(static_cast<bool>(notice->action), c.button.has_value());
    }
}

TEST(Notice, ButtonsRunTheirOwnAction) {
    int allowed = 0, updated = 0;
    // The first callback belongs to the Accessibility button, the second to the update button.
    const NoticeActions actions{[&] { ++allowed; }, [&] { ++updated; }};
    PanelFacts facts = listening();
    facts.accessibility = false;
    noticeFor(facts, actions)->action();
    // Access must be restored before the update can show, since a missing permission would win
    // again and run the first callback twice.
    facts.accessibility = true;
    facts.updateVersion = "2.0";
    noticeFor(facts, actions)->action();
    EXPECT_EQ(allowed, 1);
    EXPECT_EQ(updated, 1);
}

// The flag decides whether the name is used: when false, "Default" is ignored and the general text
// appears. When true without a name, the quotes stay and are empty.
TEST(FirstRunCard, NamesTheActiveProfileOnlyWithProfiles) {
    EXPECT_EQ(firstRunText(true, std::string("Sofa")),
              "Calibrate “Sofa” on this surface: tap each highlighted zone a few times. About two minutes.");
    EXPECT_EQ(firstRunText(true, std::nullopt),
              "Calibrate “” on this surface: tap each highlighted zone a few times. About two minutes.");
    EXPECT_EQ(firstRunText(false, std::string("Default")),
              "Tap each highlighted zone a few times so Pelmix learns your screen. About two minutes.");
}

TEST(CommandRows, CalibrateAgainOnlyOnceTrained) {
    using C = CommandRow::Command;
    // Reduces the rows to their commands, so the vector comparison checks both which rows exist
    // and their order.
    auto commands = [](bool trained) {
        std::vector<C> out;
        for (const auto& row : commandRows(trained))
            out.push_back(row.command);
        return out;
    };
    EXPECT_EQ(commands(false), (std::vector<C>{C::privacyGuard, C::settings, C::quit}));
    EXPECT_EQ(commands(true), (std::vector<C>{C::privacyGuard, C::calibrate, C::settings, C::quit}));

    struct Expect {
        QString title;
        std::string symbol;
        std::optional<QString> shortcut;
        std::optional<QKeySequence> keys;
    };
    // Matched to the rows by index, so the order here is the order in the menu.
    const std::vector<Expect> expected = {
        {"Privacy Guard", "eye.slash", std::nullopt, std::nullopt},
        {"Calibrate Again…", "scope", std::nullopt, std::nullopt},
        {"Settings…", "gearshape", QString("Ctrl+,"), QKeySequence("Ctrl+,")},
        {"Quit Pelmix", "power", QString("Ctrl+Q"), QKeySequence("Ctrl+Q")},
    };
    const auto rows = commandRows(true);
    // Stops on a size mismatch, because the loop indexes the expected rows by the size of the
    // actual ones.
    ASSERT_EQ(rows.size(), expected.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(expected[i].title.toStdString());
        EXPECT_EQ(rows[i].title, expected[i].title);
        EXPECT_EQ(rows[i].symbol, expected[i].symbol);
        EXPECT_EQ(rows[i].shortcutText, expected[i].shortcut);
        EXPECT_EQ(rows[i].keys, expected[i].keys);
    }
    EXPECT_EQ(rows[0].tooltip, "Mute every microphone, turn your meeting camera off and hide the screen");
}

TEST(MenuRowColours, AccentAndWhiteUnderThePointer) {
    QPalette palette;
    // Sets known colours for the roles compared below, so the results do not hang on the desktop's
    // theme.
    palette.setColor(QPalette::Highlight, QColor(10, 100, 200));
    palette.setColor(QPalette::WindowText, QColor(20, 20, 20));
    const RowColors over = rowColors(true, palette);
    EXPECT_EQ(over.background, QColor(10, 100, 200));
    EXPECT_EQ(over.title, QColor(Qt::white));
    EXPECT_EQ(over.symbol, QColor(Qt::white));
    // QColor keeps alpha as an integer, so 0.85 comes back only approximately.
    EXPECT_NEAR(over.shortcut.alphaF(), 0.85, 0.01);
    const RowColors off = rowColors(false, palette);
    // Only the alpha matters: a fully transparent background shows nothing, whatever its colour.
    EXPECT_EQ(off.background.alpha(), 0);
    EXPECT_EQ(off.title, QColor(20, 20, 20));
    EXPECT_EQ(off.symbol, secondaryColor(palette));
    EXPECT_EQ(off.shortcut, secondaryColor(palette));
}

// Training is decided first, so it wins even with 0 taps; then a count of 0 or less reads as not
// calibrated, even with an accuracy of 0.9 stored. Otherwise the text is grid and taps, plus the
// accuracy if there is one. The flag is true for the uncalibrated rows and those without a usable
// accuracy, but false while training.
TEST(ProfileSummaryText, TableOfCases) {
    struct Case {
        SummaryFacts facts;
        ProfileSummary summary;
    };
    const Case cases[] = {
        {{.training = false, .grid = {2, 2}, .taps = 60, .accuracy = 0.93}, {"2×2 · 60 taps · 93% accurate", false}},
        {{.training = false, .grid = {3, 3}, .taps = 12, .accuracy = std::nullopt}, {"3×3 · 12 taps", true}},
        {{.training = false, .grid = {2, 3}, .taps = 1, .accuracy = std::nullopt}, {"2×3 · 1 taps", true}},
        {{.training = false, .grid = {2, 2}, .taps = 40, .accuracy = 0.875}, {"2×2 · 40 taps · 88% accurate", false}},
        {{.training = false, .grid = {2, 2}, .taps = 40, .accuracy = 1.0}, {"2×2 · 40 taps · 100% accurate", false}},
        {{.training = false, .grid = {2, 2}, .taps = 0, .accuracy = 0.9}, {"Not calibrated yet", true}},
        {{.training = false, .grid = {2, 2}, .taps = -3, .accuracy = std::nullopt}, {"Not calibrated yet", true}},
        {{.training = true, .grid = {2, 2}, .taps = 0, .accuracy = std::nullopt}, {"Learning your taps…", false}},
        // A stored accuracy that is not a number is no accuracy.
        {{.training = false, .grid = {2, 2}, .taps = 5, .accuracy = std::nan("")}, {"2×2 · 5 taps", true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.summary.text);
        // Compares text and flag together, so the right words with the wrong flag still fail.
        EXPECT_EQ(summarize(c.facts), c.summary);
    }
}

} // namespace
} // namespace pelmix
