// The program's windows as the headless desktop's X server and window manager show them: the tray's panel stays
// as tall as its content after a profile switch while it is open (by the model, Ctrl+2 or a click on a segment),
// and stays open with its highlight on the new segment across switches after a profile was added in the settings
// window; the profile editor opened either way lies inside the screen and shows all of its content; and the update
// window is titled and closable only, with its release notes opening at the top.
// Time runs for real here; every wait polls with a deadline.
#include "DesktopSettingsRig.h"
#include "PanelFixture.h"
#include "SettingsRig.h"
#include "X11Input.h"
#include "tests/ui/Grabs.h"
#include "tests/ui/QtWindowManager.h"
#include "ui/menu/MenuRow.h"
#include "ui/menu/Tray.h"
#include "ui/profiles/ProfileEditor.h"
#include "ui/profiles/ProfileSwitcher.h"
#include "ui/settings/ProfilesPane.h"
#include "ui/settings/SettingsPane.h"
#include "ui/update/UpdateView.h"
#include "ui/update/UpdateWindow.h"

#include <QAction>
#include <QLayout>
#include <QTest>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextBrowser>
#include <QWindow>

// Xlib last: its macros clash with the headers above.
#include "X11Properties.h"

#include <X11/Xlib.h>

namespace pelmix::test {
namespace {

// What the X server says of a window: mapped and viewable, and its height there.
struct ServerView {
    bool viewable = false;
    int height = 0;
};

ServerView onServer(const QWidget& widget) {
    ServerView seen;
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return seen;
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(display, ::Window(widget.winId()), &attributes)) {
        seen.viewable = attributes.map_state == IsViewable;
        seen.height = attributes.height;
    }
    XCloseDisplay(display);
    return seen;
}

// The window manager's _NET_WM_ALLOWED_ACTIONS of a window, as atom names.
std::vector<std::string> allowedActions(const QWidget& widget) {
    std::vector<std::string> names;
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return names;
    for (long atom : propertyLongs(widget.winId(), "_NET_WM_ALLOWED_ACTIONS", 64))
        if (char* name = XGetAtomName(display, Atom(atom))) {
            names.emplace_back(name);
            XFree(name);
        }
    XCloseDisplay(display);
    return names;
}

bool skipWithoutX11() {
    return QGuiApplication::platformName() != "xcb";
}

// The ways a profile is switched while the tray's panel is open, each through the X server as a user's would be:
// the model's own switch, Ctrl+2 on the keyboard, and a click on the profile's segment.
enum class SwitchWay { model, key, segment };
struct SwitchCase {
    const char* name;
    SwitchWay way;
};
void PrintTo(const SwitchCase& c, std::ostream* out) {
    *out << c.name;
}

// Switches to profile `id`, the switcher's segment at `index`, through the X server where the way goes through it.
bool switchTo(SwitchWay way, AppModel& app, Tray& tray, const std::string& id, int index) {
    switch (way) {
    case SwitchWay::model:
        app.switchProfile(id);
        return true;
    case SwitchWay::key:
        // The panel has the keyboard once it is active; the profile's key.
        return spinUntil([&] { return tray.window().isActiveWindow(); }, 5) &&
               xdotool({"key", "--clearmodifiers", QString("ctrl+%1").arg(index + 1)});
    case SwitchWay::segment: {
        auto* segment = tray.panel().findChild<QWidget*>(QString::fromStdString("profileSegment." + id));
        return segment && segment->isVisible() && clickAt(segment->mapToGlobal(segment->rect().center()));
    }
    }
    return false;
}

class PanelX11 : public PanelFixture, public ::testing::WithParamInterface<SwitchCase> {
protected:
    void TearDown() override {
        tray.reset();
        PanelFixture::TearDown();
    }
    std::unique_ptr<Tray> tray;
};

TEST_P(PanelX11, AfterAProfileSwitchWhileOpenThePanelIsAsTallAsItsContent) {
    if (skipWithoutX11())
        GTEST_SKIP() << "needs the X server";
    // Two trained profiles; the second one's taps are trained again when it becomes active.
    std::vector<Profile> profiles = {Profile{.id = "default", .name = "Desk"}, Profile{.id = "p1", .name = "Sofa"}};
    std::vector<TapRun> runs;
    for (std::int64_t z = 0; z < 4; ++z)
        runs.push_back({zoneLabel(z), 6});
    store().save(storedDataset(Grid{2, 2}, runs), "p1");
    auto& app = makeApp(true, profiles);
    tray = std::make_unique<Tray>(app, sources, permissions, clock, [] {});
    tray->open();
    ASSERT_TRUE(spinUntil([&] { return tray->isOpen() && tray->window().isVisible(); }, 5));
    spinFor(0.3);

    auto fits = [&] {
        MenuPanel& panel = tray->panel();
        const int content = panel.heightForWidth(MenuPanel::kWidth);
        auto* scroll = tray->window().findChild<QScrollArea*>();
        const bool scrolls = scroll && scroll->verticalScrollBar()->isVisible();
        return tray->window().height() == content + 2 && !scrolls;
    };
    ASSERT_TRUE(fits()) << "as opened";
    const int opened = tray->window().height();

    ASSERT_TRUE(switchTo(GetParam().way, app, *tray, "p1", 1)) << "no switch";
    // Training runs in the background of the model; its result lands on the main thread.
    ASSERT_TRUE(spinUntil(
        [&] {
            settle();
            return app.config().activeProfileID == "p1" && app.isTrained() && !app.isTraining();
        },
        20))
        << "active profile " << app.config().activeProfileID;
    settleAnimations();
    spinFor(0.5);
    EXPECT_TRUE(tray->isOpen()) << "the panel stays open";
    saveImage(tray->window().grab().toImage(), QString("panel-after-profile-switch-%1").arg(GetParam().name));
    EXPECT_TRUE(fits()) << "height " << tray->window().height() << ", content "
                        << tray->panel().heightForWidth(MenuPanel::kWidth);
    EXPECT_EQ(tray->window().height(), opened) << "the same blocks as before the switch";
    // Every command row is on screen, inside the panel.
    for (auto* row : tray->panel().findChildren<MenuRow*>()) {
        SCOPED_TRACE(row->objectName().toStdString());
        EXPECT_TRUE(row->isVisible());
        const QRect inWindow(row->mapTo(&tray->window(), QPoint(0, 0)), row->size());
        EXPECT_TRUE(tray->window().rect().contains(inWindow));
    }
    // The switcher shows the new profile as the active one.
    auto* switcher = tray->panel().findChild<ProfileSwitcher*>("profileSwitcher");
    ASSERT_NE(switcher, nullptr);
    ASSERT_NE(switcher->segment("p1"), nullptr);
    EXPECT_TRUE(switcher->segment("p1")->isActive());
    EXPECT_FALSE(switcher->segment("default")->isActive());
}

INSTANTIATE_TEST_SUITE_P(Ways, PanelX11,
                         ::testing::Values(SwitchCase{"model", SwitchWay::model}, SwitchCase{"key", SwitchWay::key},
                                           SwitchCase{"segment", SwitchWay::segment}),
                         [](const auto& info) { return std::string(info.param.name); });

// After a profile was added in the settings window: the window opened on the profiles pane, "Desk" added there
// through the profile editor with the active profile's taps, the window closed. With the panel open, a switch to
// the first profile and back, each time the case's way, leaves the panel open with the switcher's highlight ending
// on the new segment.
class ProfileSwitchX11 : public DesktopTrayRig, public ::testing::WithParamInterface<SwitchCase> {
protected:
    void SetUp() override {
        DesktopTrayRig::SetUp();
        if (IsSkipped())
            return;
        makeTrainedModel();
        window.attach(context());
    }
};

TEST_P(ProfileSwitchX11, AfterAProfileIsAddedThePanelStaysOpenAcrossASwitchAndItsHighlightMoves) {
    // The settings window on the profiles pane: "Desk" added with the active profile's taps, as a user would.
    defaults.set(kSettingsPaneKey, std::string(rawValue(SettingsPane::profiles)));
    window.show();
    ASSERT_TRUE(activate(window.window()));
    auto* add = window.window()->findChild<QPushButton*>("addProfileButton");
    ASSERT_NE(add, nullptr);
    ASSERT_TRUE(add->isVisible());
    ASSERT_TRUE(clickAt(add->mapToGlobal(add->rect().center())));
    auto* pane = window.window()->findChild<ProfilesPane*>();
    ASSERT_NE(pane, nullptr);
    ASSERT_TRUE(spin([&] { return pane->editor() && QApplication::activeWindow() == pane->editor(); }, 5))
        << "the editor does not have the keyboard";
    ProfileEditor* editor = pane->editor();
    auto* field = editor->findChild<QLineEdit*>("nameField");
    ASSERT_NE(field, nullptr);
    ASSERT_TRUE(spin([&] { return field->hasFocus(); }, 5));
    ASSERT_TRUE(xdotool({"key", "--clearmodifiers", "ctrl+a"}));
    ASSERT_TRUE(xdotool({"type", "--delay", "30", "Desk"}));
    ASSERT_TRUE(spin([&] { return field->text() == "Desk"; }, 5)) << field->text().toStdString();
    auto* copy = editor->findChild<QWidget*>("copyCard");
    ASSERT_NE(copy, nullptr);
    ASSERT_TRUE(clickAt(copy->mapToGlobal(copy->rect().center())));
    spinFor(0.2);
    ASSERT_TRUE(xdotool({"key", "Return"}));
    ASSERT_TRUE(spin([&] { return model->config().profiles.size() == 2 && !pane->editor(); }, 5));
    settle();
    EXPECT_TRUE(log->contains("Added profile Desk (copied taps)"));
    window.window()->close();
    ASSERT_TRUE(spin([&] { return !window.window()->isVisible(); }));
    spinFor(0.3);

    ASSERT_TRUE(openPanel()) << "the panel is not up";
    auto* switcher = tray->panel().findChild<ProfileSwitcher*>("profileSwitcher");
    ASSERT_NE(switcher, nullptr);
    spinFor(0.3);

    // To the first profile, then back to "Desk".
    const std::vector<Profile> profiles = model->config().profiles;
    ASSERT_EQ(model->config().activeProfileID, profiles[1].id);
    for (std::size_t index : {std::size_t(0), std::size_t(1)}) {
        const std::string id = profiles[index].id;
        SCOPED_TRACE(profiles[index].name);
        ASSERT_NE(switcher->segment(id), nullptr);
        ASSERT_TRUE(switchTo(GetParam().way, *model, *tray, id, int(index))) << "no switch";
        ASSERT_TRUE(spin(
            [&] {
                settle();
                return model->config().activeProfileID == id && model->isTrained() && !model->isTraining();
            },
            20))
            << "active profile " << model->config().activeProfileID;
        spinFor(0.5);
        scheduler.advance(2.0);
        QApplication::processEvents();
        EXPECT_TRUE(tray->isOpen()) << "the panel closed";
        ProfileSegment* segment = switcher->segment(id);
        ASSERT_NE(segment, nullptr);
        EXPECT_TRUE(segment->isActive());
        EXPECT_EQ(switcher->track()->pillRect(), QRectF(segment->geometry())) << "the highlight is elsewhere";
        saveImage(tray->window().grab().toImage(),
                  QString("panel-after-added-profile-%1-%2").arg(GetParam().name).arg(index + 1));
    }
}

INSTANTIATE_TEST_SUITE_P(Ways, ProfileSwitchX11,
                         ::testing::Values(SwitchCase{"model", SwitchWay::model}, SwitchCase{"key", SwitchWay::key},
                                           SwitchCase{"segment", SwitchWay::segment}),
                         [](const auto& info) { return std::string(info.param.name); });

// The editor opened either way, on the desktop's screen: at 1920×1080, and again at twice the density (960×540
// points, the same cases under QT_SCALE_FACTOR=2, see tests/CMakeLists.txt), where a new profile's sheet is taller
// than the screen.
struct EditorCase {
    const char* name;
    bool isNew;
};
void PrintTo(const EditorCase& c, std::ostream* out) {
    *out << c.name;
}

class ProfileEditorX11 : public PanelFixture, public ::testing::WithParamInterface<EditorCase> {
protected:
    void TearDown() override {
        pane.reset();
        PanelFixture::TearDown();
    }
    std::unique_ptr<ProfilesPane> pane;
};

TEST_P(ProfileEditorX11, TheEditorIsOnScreenInsideItAndShowsAllItsContent) {
    if (skipWithoutX11())
        GTEST_SKIP() << "needs the X server";
    makeApp(true, {Profile{.id = "default", .name = "Desk"}, Profile{.id = "p1", .name = "Sofa"}});
    pane = std::make_unique<ProfilesPane>(*model);
    pane->resize(620, 480);
    pane->show();
    ASSERT_TRUE(spinUntil([&] { return pane->windowHandle() && pane->windowHandle()->isExposed(); }, 5));
    if (GetParam().isNew) {
        auto* add = pane->findChild<QPushButton*>("addProfileButton");
        ASSERT_NE(add, nullptr);
        add->click();
    } else {
        auto* row = pane->findChild<QWidget*>("profileRow:p1");
        ASSERT_NE(row, nullptr);
        auto* menu = row->findChild<QMenu*>("profileActions");
        ASSERT_NE(menu, nullptr);
        auto* edit = menu->findChild<QAction*>("editAction");
        ASSERT_NE(edit, nullptr);
        edit->trigger();
    }
    ProfileEditor* editor = pane->editor();
    ASSERT_NE(editor, nullptr);
    ASSERT_TRUE(spinUntil([&] { return onServer(*editor).viewable; }, 5)) << "the editor is not mapped";
    EXPECT_TRUE(spinUntil([&] { return editor->windowHandle() && editor->windowHandle()->isExposed(); }, 5));

    // Inside the screen with its frame, title bar included, once the window manager has framed and placed it.
    const QRect available = editor->screen()->availableGeometry();
    auto inside = [&] {
        const QRect frame = editor->frameGeometry();
        return frame != editor->geometry() && available.contains(frame);
    };
    spinUntil(inside, 5);
    spinFor(0.3);
    EXPECT_TRUE(available.contains(editor->frameGeometry()))
        << "frame at " << editor->frameGeometry().x() << "," << editor->frameGeometry().y() << " "
        << editor->frameGeometry().width() << "x" << editor->frameGeometry().height() << " on a screen of "
        << available.width() << "x" << available.height();
    EXPECT_EQ(onServer(*editor).height, std::lround(editor->height() * editor->devicePixelRatio()))
        << "as the X server has it, in its pixels";

    // All of the content can be seen: it fits, or the rest scrolls into view; the buttons are always there.
    auto* scroll = editor->findChild<QScrollArea*>("editorScroll");
    ASSERT_NE(scroll, nullptr);
    QWidget* content = scroll->widget();
    const int needed = content->layout()->totalHeightForWidth(scroll->viewport()->width());
    const bool scrolls = scroll->verticalScrollBar()->isVisible();
    EXPECT_GE(scroll->viewport()->height() + (scrolls ? scroll->verticalScrollBar()->maximum() : 0), needed);
    EXPECT_EQ(scrolls, needed > scroll->viewport()->height()) << "a scroll bar only when the content is taller";
    EXPECT_EQ(content->width(), 460) << "the sheet keeps its width beside a scroll bar";
    auto* commit = editor->findChild<QPushButton*>("commitButton");
    ASSERT_NE(commit, nullptr);
    EXPECT_TRUE(commit->isVisible());
    EXPECT_TRUE(editor->rect().contains(QRect(commit->mapTo(editor, QPoint(0, 0)), commit->size())));

    // Moved down to the screen's bottom edge, then grown by the name's problem (Return on an empty name): the sheet
    // stays inside the screen.
    editor->move(editor->frameGeometry().left(), available.bottom() + 1 - editor->frameGeometry().height());
    spinUntil([&] { return editor->frameGeometry().bottom() == available.bottom(); }, 5);
    const int before = editor->height();
    auto* field = editor->findChild<QLineEdit*>("nameField");
    ASSERT_NE(field, nullptr);
    field->clear();
    QTest::keyClick(field, Qt::Key_Return);
    ASSERT_TRUE(spinUntil([&] { return editor->findChild<QLabel*>("nameProblem")->isVisible(); }, 5));
    spinUntil(inside, 5);
    spinFor(0.3);
    EXPECT_TRUE(available.contains(editor->frameGeometry()))
        << "grown from " << before << " to " << editor->height() << ", frame bottom " << editor->frameGeometry().bottom()
        << " on a screen ending at " << available.bottom();

    const QString tag = QString("%1-%2x%3").arg(GetParam().name).arg(available.width()).arg(available.height());
    saveImage(editor->grab().toImage(), "profile-editor-on-x11-" + tag);
    QProcess::execute("import", {"-window", "root", grabPath("profile-editor-screen-" + tag)});
}

INSTANTIATE_TEST_SUITE_P(Modes, ProfileEditorX11, ::testing::Values(EditorCase{"edit", false}, EditorCase{"new", true}),
                         [](const auto& info) { return std::string(info.param.name); });

class UpdateWindowX11 : public SettingsRig {
protected:
    void TearDown() override {
        window.reset();
        SettingsRig::TearDown();
    }
    std::unique_ptr<WindowManager> windowManager = test::qtsWindowManager();
    std::unique_ptr<UpdateWindow> window;
};

TEST_F(UpdateWindowX11, TitledAndClosableOnlyAndTheNotesOpenAtTheTop) {
    if (skipWithoutX11())
        GTEST_SKIP() << "needs the X server";
    window = std::make_unique<UpdateWindow>(*updater, [](const std::string&) {}, windowManager.get());
    updater->check(true);
    std::string notes = "## What is new\n";
    for (int i = 1; i <= 40; ++i)
        notes += "- Change number " + std::to_string(i) + ", gently\n";
    answerRelease("1.3", notes);
    window->show();
    QWidget& shown = *window->window();
    ASSERT_TRUE(spinUntil([&] { return onServer(shown).viewable; }, 5));
    auto* browser = shown.findChild<QTextBrowser*>("releaseNotes");
    ASSERT_NE(browser, nullptr);
    ASSERT_TRUE(spinUntil([&] { return browser->verticalScrollBar()->maximum() > 0; }, 5)) << "the notes scroll";
    spinFor(0.3);
    EXPECT_EQ(browser->verticalScrollBar()->value(), 0) << "the notes open at their heading";
    saveImage(shown.grab().toImage(), "update-window-notes-on-x11");

    // The frame the window manager draws: a title and a close button, no minimise or maximise button
    // (_MOTIF_WM_HINTS: flags, functions, decorations, input mode, status), and no resizing or maximising.
    const std::vector<long> motif = propertyLongs(shown.winId(), "_MOTIF_WM_HINTS");
    ASSERT_GE(motif.size(), 3u);
    constexpr long decorationsGiven = 1L << 1, all = 1L << 0, minimise = 1L << 5, maximise = 1L << 6;
    EXPECT_TRUE(motif[0] & decorationsGiven);
    EXPECT_FALSE(motif[2] & (all | minimise | maximise)) << "decorations " << motif[2];
    std::vector<std::string> actions;
    ASSERT_TRUE(spinUntil([&] { return !(actions = allowedActions(shown)).empty(); }, 5));
    auto allows = [&](const char* name) { return std::find(actions.begin(), actions.end(), name) != actions.end(); };
    EXPECT_TRUE(allows("_NET_WM_ACTION_CLOSE"));
    // What the window manager lets the user do with it: close and move it, nothing that needs another button.
    for (const char* name : {"_NET_WM_ACTION_MINIMIZE", "_NET_WM_ACTION_MAXIMIZE_HORZ", "_NET_WM_ACTION_MAXIMIZE_VERT",
                             "_NET_WM_ACTION_RESIZE"})
        EXPECT_FALSE(allows(name)) << name;
    // Still the window the user works in: the keyboard goes to it, so Return and Escape reach its buttons.
    EXPECT_TRUE(spinUntil([&] { return shown.isActiveWindow(); }, 5)) << "not activated";
    QProcess::execute("import", {"-window", "root", grabPath("update-window-frame-on-x11")});
}

} // namespace
} // namespace pelmix::test
