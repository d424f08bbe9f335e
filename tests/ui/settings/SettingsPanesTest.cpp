// The Permissions and General panes against a real model: what each row and control shows for each state, that
// the user's change goes through the setter once, and that opening a pane writes nothing.
#include "ui/settings/SettingsPanes.h"
#include "ui/settings/GeneralPane.h"
#include "ui/settings/PermissionsPane.h"

#include "tests/ui/Grabs.h"
#include "tests/ui/SettingsRig.h"

#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <fstream>
#include <sstream>

namespace pelmix {
namespace {

using test::child;
using test::labelText;

// Builds a status in which only what differs from a healthy sensor has to be named: no error and
// accessibility granted are the defaults. To withhold trust a caller must also pass the error, as
// in status(0, std::nullopt, false).
SensorStatus status(double rate, std::optional<std::string> error = std::nullopt, bool accessibility = true) {
    SensorStatus s;
    s.rate = rate;
    s.error = std::move(error);
    s.accessibility = accessibility;
    return s;
}

// Runs permissionRows as a plain function, with no pane or model, so each combination of rate,
// error, trust and session is checked by itself. The pane tests below then need only show that the
// widgets carry these rows.
TEST(PermissionRows, StateDetailAndButtonForEachStatus) {
    struct Case {
        const char* name;
        SensorStatus status;
        bool wayland;
        bool idleTime;    // the compositor offers its idle time
        const char* need; // what the session's key route needs, as its trust says it
        bool streaming, accessibility, inputMonitoring;
        const char* sensorDetail;
        const char* accessibilityDetail;
        const char* inputMonitoringDetail;
    };
    const char* notYet = "Not streaming yet.";
    const char* keys = "To switch desktops, control music, start a note and turn meeting cameras off.";
    const char* events = "To tell taps from typing, clicks and scrolling.";
    const char* idle = "To tell taps from typing anywhere, through the compositor's idle time.";
    const char* noIdle = "The compositor offers no idle time: typing in other windows does not hold a tap back.";
    const char* entry = "Install a desktop entry whose Exec is /opt/Pelmix.app/bin/pelmix.";
    // Streaming means a rate strictly above 500: 500 gives off, 500.1 gives on with the fraction
    // left out of the text. An error replaces the detail but not the state, so 800 with an error
    // is still on. Input Monitoring follows streaming, and under Wayland needs the idle time as
    // well: 800.4 without it is off, and so is 0 with it. Its Wayland detail depends on the idle
    // time alone, whatever the rate.
    const std::vector<Case> cases = {
        {"exactly 500 is not streaming", status(500), false, false, "", false, true, false, notYet, keys, events},
        {"500.1 streams", status(500.1), false, false, "", true, true, true, "Streaming at 500 Hz", keys, events},
        {"800.4 reads 800 Hz", status(800.4), false, false, "", true, true, true, "Streaming at 800 Hz", keys, events},
        {"an error wins, the state follows the rate", status(800, "Motion sensor not found"), false, false, "", true,
         true, true, "Motion sensor not found", keys, events},
        {"an error while stopped", status(0, "No access to /dev/hidraw2", false), false, false, "", false, false,
         false, "No access to /dev/hidraw2", keys, events},
        {"stopped without error, no trust", status(0, std::nullopt, false), false, false, "", false, false, false,
         notYet, keys, events},
        {"Wayland without an idle time: keys work, input is not seen", status(800.4), true, false, "", true, true,
         false, "Streaming at 800 Hz", keys, noIdle},
        {"Wayland with the compositor's idle time", status(800.4), true, true, "", true, true, true,
         "Streaming at 800 Hz", keys, idle},
        {"Wayland with the idle time while stopped", status(0), true, true, "", false, true, false, notYet, keys, idle},
        {"Wayland: the key route needs an entry", status(800.4, std::nullopt, false), true, true, entry, true, false,
         true, "Streaming at 800 Hz", entry, idle},
        {"Wayland: a need is not shown while trusted", status(0), true, false, entry, false, true, false, notYet, keys,
         noIdle},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto rows = permissionRows(c.status, c.wayland, c.idleTime, c.need);
        // Stops the test on a wrong count, because the lines below index the rows by position and
        // would read past the end.
        ASSERT_EQ(rows.size(), 4u);
        EXPECT_EQ(rows[0].title, "Motion sensor");
        EXPECT_EQ(rows[0].ok, c.streaming);
        EXPECT_EQ(rows[0].detail, c.sensorDetail);
        EXPECT_EQ(rows[0].button, PermissionRow::Button::none);
        EXPECT_EQ(rows[1].title, "Accessibility");
        EXPECT_EQ(rows[1].ok, c.accessibility);
        EXPECT_EQ(rows[1].detail, c.accessibilityDetail);
        EXPECT_EQ(rows[1].buttonTitle, "Allow…"); // also when granted
        EXPECT_EQ(rows[2].title, "Input Monitoring");
        EXPECT_EQ(rows[2].ok, c.inputMonitoring);
        EXPECT_EQ(rows[2].detail, c.inputMonitoringDetail);
        EXPECT_EQ(rows[3].title, "Automation");
        // The state is an optional with three meanings: on, off, and none at all. Automation has
        // none, which the pane turns into a hidden state label rather than an Off.
        EXPECT_EQ(rows[3].ok, std::nullopt);
        // Nothing on this desktop asks for it: the row says so and offers nothing to open.
        EXPECT_EQ(rows[3].detail, "Nothing to allow: Privacy Guard finds a Google Meet tab by its window title.");
        EXPECT_EQ(rows[3].button, PermissionRow::Button::none);
    }
}

// The button's flag says whether a click starts a check. Once a release is known the click only
// leads to it, so title and flag have to change together.
TEST(VersionButton, ChecksUntilAReleaseIsKnown) {
    EXPECT_EQ(versionButton(std::nullopt).title, "Check Now");
    EXPECT_TRUE(versionButton(std::nullopt).checks);
    // The parsed version is dereferenced without a test, so the text here must be a valid version.
    const Release release{*AppVersion::parse("1.3"), "", "https://github.com/p", "https://github.com/a.zip"};
    EXPECT_EQ(versionButton(release).title, "Update…");
    EXPECT_FALSE(versionButton(release).checks);
}

// Gives each test a real model on top of the rig's fakes, so a click can be followed through the
// model to the saved file or to a fake that records the call.
class PaneTest : public test::SettingsRig {
protected:
    void SetUp() override {
        SettingsRig::SetUp();
        makeModel();
    }
    // Reads the saved configuration from disk rather than from the model, which shows what was
    // really written. A file that does not exist reads as empty, so comparing two reads also
    // catches one created in between.
    std::string configFile() {
        std::ifstream in(dir.path() / "data" / "config.json");
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
};

// Under Wayland the Input Monitoring row says what the tap gate sees in this session: the compositor's idle time,
// or that there is none.
TEST_F(PaneTest, UnderWaylandInputMonitoringFollowsTheCompositorsIdleTime) {
    // A separate Permissions object for a Wayland session, sharing the rig's trust. It is declared
    // ahead of the panes and therefore outlives them.
    Permissions wayland(std::make_unique<test::FakeAccessibility>(trust), true);
    // The sensor has to stream here: with a stopped one the row would be off in both cases and the
    // idle time would make no difference.
    setStatus(status(800.4));
    const std::pair<bool, const char*> cases[] = {
        {true, "To tell taps from typing anywhere, through the compositor's idle time."},
        {false, "The compositor offers no idle time: typing in other windows does not hold a tap back."},
    };
    for (const auto& [idleTime, detail] : cases) {
        SCOPED_TRACE(detail);
        // Set before the pane is built, and each case builds its own pane, so the test does not
        // depend on a live change of the idle time.
        inputSource.granted = idleTime;
        SettingsContext c = context(wayland);
        c.input = &inputSource;
        PermissionsPane pane(c);
        EXPECT_EQ(labelText(&pane, "inputMonitoringState"), idleTime ? "On" : "Off");
        // The subtitle label has the same object name in different rows, so the search starts at
        // the row and not at the pane.
        EXPECT_EQ(child(&pane, "inputMonitoringRow")->findChild<QLabel*>("formRowSubtitle")->text(), detail);
        if (idleTime)
            test::saveGrab(pane, "permissions-wayland-idle-time");
    }
}

TEST_F(PaneTest, PermissionsFollowTheStatusAndOpenTheSettings) {
    setStatus(status(0, std::nullopt, false));
    PermissionsPane pane(context());
    pane.resize(700, 500);
    EXPECT_EQ(labelText(&pane, "motionSensorState"), "Off");
    EXPECT_EQ(labelText(&pane, "accessibilityState"), "Off");
    EXPECT_EQ(labelText(&pane, "inputMonitoringState"), "Off");
    // The pane is never shown in this test, so isVisible would be false for each of its widgets.
    // isVisibleTo tells whether the label would appear if the pane did.
    EXPECT_FALSE(child(&pane, "automationState")->isVisibleTo(&pane));
    EXPECT_EQ(child(&pane, "accessibilityStateSymbol")->property("symbol"), "exclamationmark.circle.fill");
    EXPECT_EQ(child(&pane, "motionSensorRow")->findChild<QLabel*>("formRowSubtitle")->text(), "Not streaming yet.");
    EXPECT_EQ(child(&pane, "motionSensorRow")->findChild<QPushButton*>(), nullptr);
    test::saveGrab(pane, "permissions-off");

    // The next refresh turns the rows on while the pane is open.
    setStatus(status(800.4, std::nullopt, true));
    EXPECT_EQ(labelText(&pane, "motionSensorState"), "On");
    EXPECT_EQ(labelText(&pane, "accessibilityState"), "On");
    EXPECT_EQ(labelText(&pane, "inputMonitoringState"), "On");
    EXPECT_EQ(child(&pane, "accessibilityStateSymbol")->property("symbol"), "checkmark.circle.fill");
    EXPECT_EQ(child(&pane, "motionSensorRow")->findChild<QLabel*>("formRowSubtitle")->text(), "Streaming at 800 Hz");
    test::saveGrab(pane, "permissions-on");

    // The row is already on at this point, yet the button still works: each click both prompts and
    // opens the settings page, which is why two clicks leave two prompts and two equal entries in
    // the list below.
    QTest::mouseClick(child<QPushButton>(&pane, "accessibilityButton"), Qt::LeftButton);
    EXPECT_EQ(trust->prompts, 1);
    QTest::mouseClick(child<QPushButton>(&pane, "accessibilityButton"), Qt::LeftButton);
    EXPECT_EQ(trust->prompts, 2) << "asks on every click";
    QTest::mouseClick(child<QPushButton>(&pane, "inputMonitoringButton"), Qt::LeftButton);
    EXPECT_EQ(pane.findChild<QPushButton*>("automationButton"), nullptr);
    const std::string prefix = Permissions::kPaneURLPrefix;
    // Comparing the whole list checks order and count as well, so a click that opened a page
    // twice, or not at all, would fail.
    EXPECT_EQ(trust->opened,
              (std::vector<std::string>{prefix + "Privacy_Accessibility", prefix + "Privacy_Accessibility",
                                        prefix + "Privacy_ListenEvent"}));
    EXPECT_EQ(labelText(&pane, "formSectionFooter"), "Pelmix runs entirely on this Mac.");
}

// Every text of every pane as a user meets it: label and button texts, tooltips and accessible names.
QStringList shownTexts(QWidget& root) {
    QStringList texts;
    // Walks descendants at any depth, hidden ones included, so texts that appear only in some
    // state are read too. The root itself is not among them.
    for (QWidget* w : root.findChildren<QWidget*>()) {
        if (auto* label = qobject_cast<QLabel*>(w))
            texts << label->text();
        if (auto* button = qobject_cast<QAbstractButton*>(w))
            texts << button->text();
        texts << w->toolTip() << w->accessibleName() << w->accessibleDescription();
    }
    return texts;
}

// The search is a case-sensitive substring match. "Macs" is listed and "Mac" is not, so the footer
// "Pelmix runs entirely on this Mac." passes, while "Space" also catches "Spaces" but not
// "workspace".
TEST_F(PaneTest, NoPaneSpeaksOfTheOtherSystem) {
    // Words of the other system; "Mac" alone stays where it names the hardware.
    const QStringList foreign = {"Space", "menu bar", "macOS", "Macs", "System Settings", "Finder", "Safari", "⌘"};
    for (SettingsPane which : kSettingsPanes) {
        SCOPED_TRACE(std::string(rawValue(which)));
        // The pane is made without a parent, so the pointer owns it and deletes it before the next
        // one is built.
        std::unique_ptr<QWidget> pane(makePane(which, context()));
        pane->resize(700, 600);
        for (const QString& text : shownTexts(*pane))
            for (const QString& word : foreign)
                EXPECT_FALSE(text.contains(word)) << text.toStdString();
    }
    // The zones pane shows the selected zone's detail.
    for (ActionKind kind : allActionKinds())
        for (const QString& word : foreign)
            EXPECT_FALSE(QString::fromUtf8(detail(kind).data(), qsizetype(detail(kind).size())).contains(word))
                << detail(kind);
}

TEST_F(PaneTest, GeneralShowsTheConfigurationAndOpeningWritesNothing) {
    struct Case {
        bool enabled, feedback, sounds, automatic, login;
    };
    // All on, all off, then alternating. In the last case neighbouring flags have opposite values,
    // so a switch that read the flag beside its own would show the wrong state.
    for (const Case& c : std::vector<Case>{
             {true, true, true, true, true}, {false, false, false, false, false}, {true, false, true, false, true}}) {
        // Starts from a copy of the current configuration, so fields without a switch here keep
        // their values when the whole is set again.
        AppConfig config = model->config();
        config.enabled = c.enabled;
        config.showTapFeedback = c.feedback;
        config.playSounds = c.sounds;
        config.checkForUpdates = c.automatic;
        model->setConfig(config);
        // The fake system item and the model are given the same value, so the pane finds them in
        // agreement when it opens.
        loginItem.enabled = c.login;
        model->setLaunchAtLogin(c.login);
        // The file is read and the spy attached after the set-up's own writes and before the pane
        // exists. Whatever they register can then come only from building the pane.
        const std::string before = configFile();
        QSignalSpy changes(model.get(), &AppModel::configChanged);
        GeneralPane pane(context());
        EXPECT_EQ(child<ToggleSwitch>(&pane, "enabledSwitch")->isChecked(), c.enabled);
        EXPECT_EQ(child<ToggleSwitch>(&pane, "feedbackSwitch")->isChecked(), c.feedback);
        EXPECT_EQ(child<ToggleSwitch>(&pane, "soundsSwitch")->isChecked(), c.sounds);
        EXPECT_EQ(child<ToggleSwitch>(&pane, "automaticUpdatesSwitch")->isChecked(), c.automatic);
        EXPECT_EQ(child<ToggleSwitch>(&pane, "loginSwitch")->isChecked(), c.login);
        EXPECT_EQ(changes.count(), 0);
        EXPECT_EQ(configFile(), before);
    }
}

TEST_F(PaneTest, EachSwitchWritesItsOwnFlagOnceThroughTheSetter) {
    using Flag = bool AppConfig::*;
    struct Case {
        const char* name;
        Flag flag;
        const char* key;
    };
    // Each flag starts on, so one click has to turn it off, and the last column is the text the
    // saved file must then contain.
    const std::vector<Case> cases = {
        {"enabledSwitch", &AppConfig::enabled, "\"enabled\": false"},
        {"feedbackSwitch", &AppConfig::showTapFeedback, "\"showTapFeedback\": false"},
        {"soundsSwitch", &AppConfig::playSounds, "\"playSounds\": false"},
        {"automaticUpdatesSwitch", &AppConfig::checkForUpdates, "\"checkForUpdates\": false"},
    };
    // One pane serves the whole table and the changes add up: by the third case the first two
    // flags are already off. The loop therefore compares with the configuration taken just before
    // each click, not with the initial one.
    GeneralPane pane(context());
    pane.resize(700, 700);
    pane.show();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const AppConfig before = model->config();
        updaterCalls.clear();
        QSignalSpy changes(model.get(), &AppModel::configChanged);
        QTest::mouseClick(child<ToggleSwitch>(&pane, c.name), Qt::LeftButton);
        // The model's signal also refreshes the open pane. Exactly one change means that this
        // refresh does not come back through the setter as a second write.
        EXPECT_EQ(changes.count(), 1);
        AppConfig expected = before;
        // The member access binds tighter than the pointer-to-member operator, so this reads as
        // expected.*(c.flag) and clears the one flag named by the case.
        expected.*c.flag = false;
        EXPECT_EQ(model->config(), expected) << "only this flag changed";
        // The text is matched exactly, including the space after the colon, so it depends on how
        // the JSON is laid out.
        EXPECT_NE(configFile().find(c.key), std::string::npos) << "saved at once";
        EXPECT_FALSE(child<ToggleSwitch>(&pane, c.name)->isChecked());
        // The pane starts no check of its own.
        for (const std::string& call : updaterCalls)
            EXPECT_EQ(call.rfind("check", 0), std::string::npos) << call;
    }
    // A change made elsewhere shows at once, and is not written back.
    AppConfig config = model->config();
    // The first case left this flag off, so turning it on is a real change for the open pane to
    // follow.
    config.enabled = true;
    model->setConfig(config);
    EXPECT_TRUE(child<ToggleSwitch>(&pane, "enabledSwitch")->isChecked());
}

// Follows one switch through success, failure and recovery. After each click its position must
// match the login item, not merely the click.
TEST_F(PaneTest, TheLoginSwitchShowsWhatTheSystemReports) {
    GeneralPane pane(context());
    pane.resize(700, 700);
    pane.show();
    auto* login = child<ToggleSwitch>(&pane, "loginSwitch");
    QTest::mouseClick(login, Qt::LeftButton);
    EXPECT_TRUE(loginItem.enabled);
    EXPECT_TRUE(login->isChecked());
    // A registration that fails leaves the switch as the system reports, and says so.
    loginItem.failure = "Permission denied";
    // The item is on, so this click asks to turn it off. The request fails, and the switch, which
    // the click would have moved to off, has to return to on.
    QTest::mouseClick(login, Qt::LeftButton);
    EXPECT_TRUE(login->isChecked());
    EXPECT_TRUE(model->launchAtLogin());
    EXPECT_EQ(login->parentWidget()->findChild<QLabel*>("formRowSubtitle")->text(),
              "Couldn't change the login item. The log has the reason.");
    test::saveGrab(pane, "general-login-failed");
    loginItem.failure.reset();
    // The same click now succeeds, and success must also remove the message that the failed try
    // left in the row.
    QTest::mouseClick(login, Qt::LeftButton);
    EXPECT_FALSE(login->isChecked());
    EXPECT_TRUE(login->parentWidget()->findChild<QLabel*>("formRowSubtitle")->text().isEmpty());
}

// The running version is 1.2, so the 1.3 answered below counts as newer and is offered.
TEST_F(PaneTest, TheVersionButtonChecksThenShowsTheFoundRelease) {
    GeneralPane pane(context());
    pane.resize(700, 700);
    pane.show();
    auto* button = child<QPushButton>(&pane, "updateButton");
    EXPECT_EQ(labelText(&pane, "versionText"), "1.2");
    EXPECT_EQ(button->text(), "Check Now");
    test::saveGrab(pane, "general");
    QTest::mouseClick(button, Qt::LeftButton);
    // The first click does two things: it shows the update window and starts a check on the user's
    // behalf.
    EXPECT_EQ(windows.calls, std::vector<std::string>{"update.show"});
    EXPECT_EQ(updaterCalls, std::vector<std::string>{"check(user)"});
    answerRelease("1.3"); // the model offers it: the window is shown again
    EXPECT_EQ(button->text(), "Update…") << "follows the found release at once";
    QTest::mouseClick(button, Qt::LeftButton);
    // Three shows in all: the first click, the release being found, and the second click. Only the
    // first of them started a check.
    EXPECT_EQ(windows.calls, (std::vector<std::string>{"update.show", "update.show", "update.show"}));
    EXPECT_EQ(updaterCalls, std::vector<std::string>{"check(user)"}) << "no second check";
    test::saveGrab(pane, "general-update-found");
}

TEST_F(PaneTest, ShowInFilesRevealsTheDataFolderOrSaysWhyNot) {
    GeneralPane pane(context());
    pane.resize(700, 700);
    pane.show();
    auto* show = child<QPushButton>(&pane, "showDataButton");
    EXPECT_EQ(show->text(), "Show in Files");
    QTest::mouseClick(show, Qt::LeftButton);
    EXPECT_EQ(files.revealed, std::vector<std::filesystem::path>{model->dataDirectory()});
    // The fake now answers with a reason, which the pane puts after its own sentence in the row.
    // The button stays enabled so that the user can try again.
    files.failure = "It no longer exists: /gone";
    QTest::mouseClick(show, Qt::LeftButton);
    EXPECT_EQ(child(&pane, "dataRow")->findChild<QLabel*>("formRowSubtitle")->text(),
              "Couldn't show the data folder. It no longer exists: /gone");
    EXPECT_TRUE(show->isEnabled());
}

// Uses the real file manager instead of the fake. The path must be one that does not exist, since
// an existing folder could open a window on the machine running the test.
TEST(DesktopFileManager, AMissingFolderIsReportedAndNothingOpens) {
    auto manager = makeFileManager();
    EXPECT_EQ(manager->reveal("/nonexistent/pelmix-data"), "It no longer exists: /nonexistent/pelmix-data");
}

} // namespace
} // namespace pelmix
