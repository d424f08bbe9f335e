// The profiles pane, the profile editor and its flow layout over a real model: the name rules and the default
// button per name, the rows a flow makes per width, the pane's texts per profile count, what each control calls,
// everything but renaming refused while a calibration runs, and dialogs that close as cancelled when their
// profile changes. Pictures of each state go to ui-grabs/.
#include "ui/settings/ProfilesPane.h"
#include "tests/ui/Geometry.h"
#include "tests/ui/Grabs.h"
#include "tests/ui/PanelFixture.h"
#include "fakes/TempDir.h"
#include "ui/common/Colors.h"
#include "ui/profiles/FlowLayout.h"
#include "ui/profiles/ProfileEditor.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace pelmix::test {
namespace {

namespace fs = std::filesystem;

// ---------------------------------------------------------------- flow layout

TEST(FlowLayoutRows, BreaksItemsIntoRowsPerWidth) {
    // One arrangement to check: the item widths and the available width go in, and the expected
    // rows come out as item indexes with the width each row takes up. The gap is 6 throughout.
    struct Case {
        std::vector<double> widths;
        double width;
        std::vector<std::vector<int>> rows;
        std::vector<double> rowWidths;
    };
    // With a gap of 6, the first two items take 50 + 6 + 60 = 116, and the third brings the row to
    // 116 + 6 + 70 = 192. So 192 still holds one row and 191 breaks it: an exact fit counts as
    // fitting. An item wider than the space gets a row of its own and keeps its full width. No
    // items still give one empty row of width 0, and an infinite width never breaks.
    const std::vector<Case> cases = {
        {{50, 60, 70}, 130, {{0, 1}, {2}}, {116, 70}},
        {{50, 60, 70}, 192, {{0, 1, 2}}, {192}},
        {{50, 60, 70}, 191, {{0, 1}, {2}}, {116, 70}},
        {{200, 50}, 130, {{0}, {1}}, {200, 50}},
        {{50, 200, 50}, 130, {{0}, {1}, {2}}, {50, 200, 50}},
        {{}, 130, {{}}, {0}},
        {{50, 60, 70}, std::numeric_limits<double>::infinity(), {{0, 1, 2}}, {192}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.widths) + " in " + std::to_string(c.width));
        std::vector<QSizeF> sizes;
        for (double w : c.widths)
            sizes.emplace_back(w, 20);
        const auto rows = FlowLayout::arrange(sizes, c.width, 6);
        // Fatal on purpose, because the loop below indexes the expected rows by the actual row
        // number and would run past their end.
        ASSERT_EQ(rows.size(), c.rows.size());
        for (std::size_t i = 0; i < rows.size(); ++i) {
            EXPECT_EQ(rows[i].items, c.rows[i]);
            EXPECT_DOUBLE_EQ(rows[i].width, c.rowWidths[i]);
        }
    }
}

TEST(FlowLayoutRows, SizeIsTheWidestRowAndTheRowsWithTheirGaps) {
    // At 130 wide the first row is as tall as its tallest item, max(20, 30) = 30, and the second
    // is 24, so the height is 60 with one gap between them. The width is the wider of 116 and 70.
    const std::vector<QSizeF> sizes = {{50, 20}, {60, 30}, {70, 24}};
    EXPECT_EQ(FlowLayout::sizeThatFits(sizes, 130, 6), QSizeF(116, 30 + 6 + 24));
    // The one empty row that arrange() returns for no items must not add any height or gap here.
    EXPECT_EQ(FlowLayout::sizeThatFits({}, 130, 6), QSizeF(0, 0));
    // On a single row no vertical gap is added, so the height is just the tallest item, 30.
    EXPECT_EQ(FlowLayout::sizeThatFits(sizes, std::numeric_limits<double>::infinity(), 6), QSizeF(192, 30));
}

// A widget of a fixed ideal size.
class Block : public QWidget {
public:
    // Created without a parent; adding it to a layout installed on a widget makes that widget its
    // parent, which then deletes it.
    explicit Block(QSize size) : size_(size) {}
    QSize sizeHint() const override { return size_; }

private:
    QSize size_;
};

// Checks real widget geometry rather than the row arithmetic. The holder is never shown: the
// layout is given its rectangle directly, so the positions depend on nothing but the size hints
// and the gap.
TEST(FlowLayoutRows, PlacesRowsLeftAlignedAndCentresItemsInTheirRow) {
    QWidget holder;
    auto* flow = new FlowLayout(6, &holder);
    auto* a = new Block({50, 20});
    auto* b = new Block({60, 30});
    auto* c = new Block({70, 10});
    for (QWidget* w : {a, b, c})
        flow->addWidget(w);
    // The rectangle starts at (10, 5) instead of the origin, so a layout that forgot to add the
    // offset would fail. The second item lands at x = 10 + 50 + 6 = 66, and the third wraps
    // because 192 exceeds 130.
    flow->setGeometry(QRect(10, 5, 130, 100));
    EXPECT_EQ(a->geometry(), QRect(10, 5 + 5, 50, 20)); // centred in a row 30 high
    EXPECT_EQ(b->geometry(), QRect(66, 5, 60, 30));
    EXPECT_EQ(c->geometry(), QRect(10, 5 + 30 + 6, 70, 10));
    // The height for a width is the content alone, 46, without the y offset of 5 that the
    // rectangle had.
    EXPECT_EQ(flow->heightForWidth(130), 30 + 6 + 10);
}

// ---------------------------------------------------------------- editor rules

TEST(ProfileEditorRules, MessageAndButtonPerName) {
    const std::vector<Profile> stored = {Profile{.id = "default", .name = "desk"}, Profile{.id = "p1", .name = "Sofa"}};
    const std::string e24(24, 'e');
    std::string family24, family25, combining24, combining25;
    // Builds names of exactly 24 user-perceived characters that are far longer by other counts:
    // the family name has 24 × 5 = 120 code points and the combining one 24 × 2 = 48. Both have to
    // pass, so a limit counted in bytes or code points would fail here.
    for (int i = 0; i < 24; ++i) {
        family24 += "👨‍👩‍👧"; // one user-perceived character of five code points
        combining24 += "e\u0301";
    }
    family25 = family24 + "👨‍👩‍👧";
    combining25 = combining24 + "e\u0301";
    const std::string empty = "Give the profile a name.";
    const std::string tooLong = "Use 24 characters or fewer.";
    struct Case {
        std::string name;
        bool edited;
        std::optional<std::string> message; // the problem, whether shown or not
        bool shown;
    };
    // Three rules meet in this table. Surrounding whitespace is dropped before checking, so 24
    // letters with two spaces on either side pass. Duplicates are found regardless of case and
    // accents, so “Désk” collides with the stored “desk”, and the message quotes the trimmed name
    // as typed. Whether a problem is shown depends on the edited flag, so an untouched field has
    // its problem but stays quiet.
    const std::vector<Case> cases = {
        {"", false, empty, false},
        {"", true, empty, true},
        {" \n\t ", true, empty, true},
        {e24, true, std::nullopt, false},
        {e24 + "e", true, tooLong, true},
        {"  " + e24 + "  ", true, std::nullopt, false},
        {family24, true, std::nullopt, false},
        {family25, true, tooLong, true},
        {combining24, true, std::nullopt, false},
        {combining25, true, tooLong, true},
        {"DESK", true, "There's already a profile called “DESK”.", true},
        {" Désk ", true, "There's already a profile called “Désk”.", true},
        {"DESK", false, "There's already a profile called “DESK”.", false},
        {"שולחן", true, std::nullopt, false},
        {"Kitchen table", true, std::nullopt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The fourth argument is the choice to start from a copy. It is false here, which is why
        // the button offers to calibrate as well.
        const EditorState state = editorState(ProfileEditorMode::newProfile(), c.name, c.edited, false, stored);
        EXPECT_EQ(state.problem, c.message);
        EXPECT_EQ(state.showsProblem, c.shown);
        // Committing depends on the problem itself and not on whether it is shown: an untouched
        // empty name shows no message, yet the button stays off.
        EXPECT_EQ(state.canCommit, !c.message.has_value());
        EXPECT_EQ(state.commitTitle, "Create and Calibrate");
    }
}

TEST(ProfileEditorRules, EditingAllowsTheProfilesOwnNameAndSaysSave) {
    const std::vector<Profile> stored = {Profile{.id = "default", .name = "desk"}, Profile{.id = "p1", .name = "Sofa"}};
    // The mode carries the profile being edited, so the duplicate check can skip that profile.
    // Without this, saving an unchanged name or changing just its case, “desk” to “Desk”, would be
    // refused as a duplicate of itself.
    const auto mode = ProfileEditorMode::edit(stored[0]);
    EXPECT_EQ(editorState(mode, "Desk", true, false, stored).problem, std::nullopt);
    EXPECT_EQ(editorState(mode, "sofa", true, false, stored).problem, "There's already a profile called “sofa”.");
    EXPECT_EQ(editorState(mode, "Desk", true, false, stored).commitTitle, "Save");
    // Same new-profile mode as in the table above, but with the copy chosen: there is nothing to
    // calibrate, so the title drops that part.
    EXPECT_EQ(editorState(ProfileEditorMode::newProfile(), "Bed", true, true, stored).commitTitle, "Create Profile");
    EXPECT_EQ(mode.id(), "default");
    EXPECT_EQ(ProfileEditorMode::newProfile().id(), "new");
}

TEST(ProfileEditorRules, SuggestionsHideStoredNamesIgnoringCaseOnly) {
    // Reduces the offered suggestions to their names, in the order they are offered, so that a
    // whole list can be compared at once.
    auto names = [](const std::vector<Profile>& stored) {
        std::vector<std::string> out;
        for (const auto& s : offeredSuggestions(stored))
            out.emplace_back(s.name);
        return out;
    };
    EXPECT_EQ(names({}), (std::vector<std::string>{"Desk", "Lap", "Sofa", "Bed", "Café", "Travel"}));
    // The stored “desk” hides “Desk”, but “Cafe” does not hide “Café”. This comparison is stricter
    // about accents than the duplicate check in editorState(), so a chip may be offered whose name
    // is then reported as taken.
    EXPECT_EQ(names({Profile{.id = "a", .name = "desk"}, Profile{.id = "b", .name = "Cafe"}}),
              (std::vector<std::string>{"Lap", "Sofa", "Bed", "Café", "Travel"}));
    EXPECT_EQ(symbolAccessibleName("cup.and.saucer"), "cup and saucer");
}

TEST(ProfileEditorRules, StartWithNamesTheActiveProfileOrDefault) {
    // With no stored profiles there is no active one to name, so the texts fall back to “Default”,
    // and the copy is turned off with the reason in its detail line.
    AppConfig none;
    const StartWithTexts fresh = startWithTexts(none, 0);
    EXPECT_EQ(fresh.copyTitle, "A copy of “Default”");
    EXPECT_EQ(fresh.copyDetail, "“Default” isn't calibrated yet.");
    EXPECT_FALSE(fresh.copyEnabled);
    EXPECT_EQ(fresh.explanation, "Zone actions and sensitivity start as a copy of your current setup, which is kept "
                                 "as “Default”.");
    AppConfig two;
    two.profiles = {Profile{.id = "default", .name = "Desk"}, Profile{.id = "p1", .name = "Lap"}};
    // The active profile is deliberately the second in the list, so texts that simply took the
    // first profile would say “Desk” and fail.
    two.activeProfileID = "p1";
    const StartWithTexts copied = startWithTexts(two, 1);
    EXPECT_EQ(copied.copyTitle, "A copy of “Lap”");
    EXPECT_EQ(copied.copyDetail, "Ready right away. Calibrate later if taps are misread.");
    EXPECT_TRUE(copied.copyEnabled);
    EXPECT_EQ(copied.explanation, "Zone actions and sensitivity start as a copy of “Lap”. Change them any time.");
}

TEST(ProfilesPaneTexts, FooterHintsAndNotes) {
    // The range ends at the number of profiles but is capped at 9: two profiles give Ctrl+2, ten
    // give Ctrl+9.
    EXPECT_EQ(profilesFooter(2), "Switch from the Pelmix menu, or with Ctrl+1–Ctrl+2 while it's open.");
    EXPECT_EQ(profilesFooter(10), "Switch from the Pelmix menu, or with Ctrl+1–Ctrl+9 while it's open.");
    // The hint takes a zero-based row, so row 0 is Ctrl+1 and row 8 is Ctrl+9. Row 9 has no
    // shortcut and yields an empty text.
    EXPECT_EQ(rowHint(0), "Ctrl+1");
    EXPECT_EQ(rowHint(8), "Ctrl+9");
    EXPECT_EQ(rowHint(9), "");
    AppConfig none;
    EXPECT_EQ(introNote(none), "What you've set up so far is kept as your “Default” profile.");
    AppConfig one;
    one.profiles = {Profile{.id = "default", .name = "Sofa"}};
    EXPECT_EQ(introNote(one), "What you've set up so far is kept as your “Sofa” profile.");
    EXPECT_EQ(deleteTitle(Profile{.id = "x", .name = "Lap"}), "Delete “Lap”?");
    // A missing profile gives empty quotation marks instead of failing, so the title can be asked
    // for when there is no profile to delete.
    EXPECT_EQ(deleteTitle(std::nullopt), "Delete “”?");
}

// ---------------------------------------------------------------- against the model

std::vector<Profile> named(std::initializer_list<const char*> names) {
    // Builds stored profiles from names. Ids follow the position: the first is “default”, then
    // “p1”, “p2” and so on, and the tests below look up rows by these ids.
    std::vector<Profile> out;
    int i = 0;
    for (const char* name : names) {
        Profile p{.id = i == 0 ? "default" : "p" + std::to_string(i), .name = name, .symbol = "sofa"};
        // The second profile alone gets a stored calibration result, 2×3 with 90 taps at 0.9. A
        // list of three therefore has one profile with stored figures and two without.
        if (i == 1) {
            p.grid = Grid{2, 3};
            p.taps = 90;
            p.accuracy = 0.9;
        }
        out.push_back(p);
        ++i;
    }
    return out;
}

// Finds a widget that is expected to exist. A miss, or a null root, is recorded as a failure with
// the name, and null is returned while the test goes on. Where absence is the expected result, the
// tests call findChild() directly, since this helper would report it as an error.
template <class T = QWidget> T* child(QWidget* root, const QString& name) {
    T* found = root ? root->findChild<T*>(name) : nullptr;
    EXPECT_NE(found, nullptr) << name.toStdString();
    return found;
}

// A missing label yields a placeholder text such as “<no introNote>”, so the comparison fails with
// a readable message instead of dereferencing null.
QString labelText(QWidget* root, const char* name) {
    auto* label = root ? root->findChild<QLabel*>(name) : nullptr;
    return label ? label->text() : QString("<no %1>").arg(name);
}

// Fixture for a real pane over a real model. A test calls makeApp() first and makePane() second,
// because the pane is built on the model. The reverse holds at the end: the pane is dropped before
// the model is set up again or the base class tears down. After a change, refreshed() lets the
// pane catch up before its widgets are looked at.
class ProfilesPaneModel : public PanelFixture {
protected:
    // Points the user data directory into the temporary directory, so deleted datasets land in a
    // trash folder there, where a test can look for them, and not in the real one. Base class
    // members are built first, so dir is ready at this point.
    ScopedEnv dataHome{"XDG_DATA_HOME", (dir.path() / "xdg-data").c_str()};
    std::unique_ptr<ProfilesPane> pane;

    // Needs a model, so makeApp() must have run. The pane is really shown and events are
    // processed, which gives its widgets their final sizes and visibility before a test reads
    // them.
    ProfilesPane& makePane() {
        pane = std::make_unique<ProfilesPane>(*model);
        pane->resize(620, 560);
        pane->show();
        QApplication::processEvents();
        return *pane;
    }
    // Objects passed to deleteLater() are not removed by processEvents() when it is called outside
    // an event loop, so their deletion is sent by hand first. Otherwise replaced rows or closed
    // dialogs could still be found and mistaken for current ones.
    void refreshed() {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QApplication::processEvents();
    }
    // Looked up anew on each call, because a row may be replaced when the pane follows a change.
    // Null if there is no such row.
    QWidget* row(const std::string& id) { return pane->findChild<QWidget*>(QString("profileRow:") + id.c_str()); }
    // Reaches the action through the menu inside the row, so a test can trigger it without opening
    // the menu. A missing row or menu gives null without recording a failure.
    QAction* action(const std::string& id, const char* name) {
        QWidget* r = row(id);
        if (!r)
            return nullptr;
        auto* menu = r->findChild<QMenu*>("profileActions");
        return menu ? menu->findChild<QAction*>(name) : nullptr;
    }
    // Works from both the introduction and the list, as their buttons share one object name. The
    // editor opens without blocking, so control returns here while it is still on screen.
    ProfileEditor* openNew() {
        child<QPushButton>(pane.get(), "addProfileButton")->click();
        QApplication::processEvents();
        return pane->editor();
    }
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& p : model->config().profiles)
            out.push_back(p.name);
        return out;
    }
    // Reads the file on disk, which lets a test tell a saved change from one that is just in
    // memory. A missing file gives an empty text.
    std::string configFile() const {
        std::ifstream in(dir.path() / "config.json");
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    void tearDownDialogs() {
        pane.reset();
        refreshed();
    }
    // The order matters: the pane refers to the model, so it and its pending deletions go before
    // the base class takes its things down.
    void TearDown() override {
        tearDownDialogs();
        PanelFixture::TearDown();
    }
};

TEST_F(ProfilesPaneModel, TextsPerProfileCount) {
    struct Case {
        std::vector<Profile> profiles;
        bool intro;
        QString note;   // intro only
        QString footer; // list only
    };
    std::vector<Profile> ten;
    // These ids run from p0 to p9 with no “default” among them, so the row number equals the
    // number in the id.
    for (int i = 0; i < 10; ++i)
        ten.push_back(Profile{.id = "p" + std::to_string(i), .name = "Place " + std::to_string(i)});
    const std::vector<Case> cases = {
        {{}, true, "What you've set up so far is kept as your “Default” profile.", {}},
        {named({"Sofa"}), true, "What you've set up so far is kept as your “Sofa” profile.", {}},
        {named({"Desk", "Lap"}), false, {}, "Switch from the Pelmix menu, or with Ctrl+1–Ctrl+2 while it's open."},
        {ten, false, {}, "Switch from the Pelmix menu, or with Ctrl+1–Ctrl+9 while it's open."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.profiles.size());
        // Drops the previous case's pane before makeApp() runs again, since that pane was built on
        // the earlier model.
        tearDownDialogs();
        makeApp(false, c.profiles);
        makePane();
        // None or one profile shows the introduction; the list starts with two.
        EXPECT_EQ(pane->findChild<QWidget*>("profilesIntro") != nullptr, c.intro);
        if (c.intro) {
            EXPECT_EQ(labelText(pane.get(), "introNote"), c.note);
            EXPECT_EQ(labelText(pane.get(), "introTitle"), "A setup for every place");
            continue;
        }
        EXPECT_EQ(labelText(pane.get(), "profilesFooterText"), c.footer);
        EXPECT_EQ(pane->findChildren<QWidget*>(QRegularExpression("^profileRow:")).size(),
                  static_cast<qsizetype>(c.profiles.size()));
        // p8 is the ninth row and has the last shortcut. The tenth has no hint label at all,
        // rather than an empty one.
        if (c.profiles.size() == 10) {
            EXPECT_EQ(row("p8")->findChild<QLabel*>("shortcutHint")->text(), "Ctrl+9");
            EXPECT_EQ(row("p9")->findChild<QLabel*>("shortcutHint"), nullptr);
        }
    }
}

TEST_F(ProfilesPaneModel, TheIntroductionsButtonReadsWellAndNoTextIsCut) {
    makeApp(false);
    makePane();
    pane->resize(600, 520);
    pane->show();
    refreshed();
    auto* add = child<QPushButton>(pane.get(), "addProfileButton");
    const QImage image = add->grab().toImage();
    // Picks a pixel near the left edge at half height, where the button's fill shows and not its
    // text. The grabbed image is in device pixels, so the point is scaled by the pixel ratio;
    // without that the sample would be off on a scaled display.
    const QColor fill = image.pixelColor(QPoint(8, add->height() / 2) * image.devicePixelRatio());
    EXPECT_GE(contrastRatio(fill, Qt::white), 4.5) << fill.name().toStdString();
    expectLabelsFit(pane.get());
    saveGrab(*pane, "profiles-pane-intro-wide");
}

TEST_F(ProfilesPaneModel, RowsShowInUseSwitchAndCalibrationState) {
    makeApp(true, named({"Desk", "Lap", "Sofa"}));
    makePane();
    // Desk is active and trained; Lap is calibrated as stored; Sofa has never been.
    EXPECT_NE(row("default")->findChild<QLabel*>("inUseBadge"), nullptr);
    // The badge and the switch button exclude each other: the active row has the badge, the others
    // the button. Plain findChild() is used because null is the expected answer here.
    EXPECT_EQ(row("default")->findChild<QPushButton*>("switchButton"), nullptr);
    EXPECT_EQ(row("p1")->findChild<QLabel*>("inUseBadge"), nullptr);
    EXPECT_NE(row("p1")->findChild<QPushButton*>("switchButton"), nullptr);
    // The figures come from the second profile of named(): 0.9 is shown as 90%.
    EXPECT_EQ(row("p1")->findChild<QLabel*>("profileSummary")->text(), "2×3 · 90 taps · 90% accurate");
    EXPECT_EQ(action("p1", "calibrateAction")->text(), "Calibrate Again…");
    // The mark exists in both rows and is merely hidden in this one, so its visibility is tested
    // and not its presence. isVisibleTo() asks about the row alone, whatever the state of the
    // windows above it.
    EXPECT_FALSE(row("p1")->findChild<QLabel*>("needsCalibrationMark")->isVisibleTo(row("p1")));
    EXPECT_EQ(row("p2")->findChild<QLabel*>("profileSummary")->text(), "Not calibrated yet");
    EXPECT_EQ(action("p2", "calibrateAction")->text(), "Calibrate…");
    EXPECT_TRUE(row("p2")->findChild<QLabel*>("needsCalibrationMark")->isVisibleTo(row("p2")));
    EXPECT_EQ(action("p2", "editAction")->text(), "Edit…");
    EXPECT_EQ(action("p2", "deleteAction")->text(), "Delete…");
    saveGrab(*pane, "profiles-pane-three");

    // Switch makes the profile active; the pane follows.
    row("p1")->findChild<QPushButton*>("switchButton")->click();
    refreshed();
    EXPECT_EQ(model->config().activeProfileID, "p1");
    EXPECT_NE(row("p1")->findChild<QLabel*>("inUseBadge"), nullptr);
    EXPECT_NE(row("default")->findChild<QPushButton*>("switchButton"), nullptr);
}

TEST_F(ProfilesPaneModel, TrainingKeepsAnOpenMenuAndTheScrollPosition) {
    std::vector<Profile> many;
    // Twelve rows in a pane 420 high overflow the page, which gives it something to scroll.
    for (int i = 0; i < 12; ++i)
        many.push_back(
            Profile{.id = i == 0 ? "default" : "p" + std::to_string(i), .name = "Place " + std::to_string(i)});
    makeApp(true, many);
    makePane();
    pane->resize(560, 420);
    pane->show();
    refreshed();
    // Guarded pointers to the page, the row and the menu turn null if their object is deleted,
    // which is how the checks below notice that the pane rebuilt them.
    QPointer<QScrollArea> page = pane->findChild<QScrollArea*>("profilesPage");
    ASSERT_TRUE(page);
    page->verticalScrollBar()->setValue(page->verticalScrollBar()->maximum());
    const int scrolled = page->verticalScrollBar()->value();
    // At position 0 a lost scroll position would look the same as a kept one, so the test stops
    // here if the page cannot scroll.
    ASSERT_GT(scrolled, 0);
    QPointer<QWidget> last = row("p11");
    QPointer<QMenu> menu = last->findChild<QMenu*>("profileActions");
    // popup() returns at once, unlike exec(), so the menu stays open while the test goes on.
    menu->popup(last->mapToGlobal(QPoint(0, 0)));
    refreshed();
    ASSERT_TRUE(menu->isVisible());

    model->retrain();
    ASSERT_TRUE(model->isTraining());
    refreshed();
    EXPECT_EQ(row("default")->findChild<QLabel*>("profileSummary")->text(), "Learning your taps…");
    // The first pass checks while the training is running; settle() at its end lets it finish, and
    // the second pass repeats the same checks afterwards. Both the start and the end change the
    // summary, and neither may cost the user the open menu or the place on the page.
    for (int step = 0; step < 2; ++step) {
        SCOPED_TRACE(step == 0 ? "training started" : "training ended");
        EXPECT_TRUE(last) << "the row was not built anew";
        EXPECT_TRUE(menu && menu->isVisible()) << "the open menu stays open";
        ASSERT_TRUE(page) << "the page was not built anew";
        EXPECT_EQ(page->verticalScrollBar()->value(), scrolled);
        settle();
        refreshed();
    }
    EXPECT_FALSE(model->isTraining());
    EXPECT_NE(row("default")->findChild<QLabel*>("profileSummary")->text(), "Learning your taps…");
    // An open popup grabs mouse and keyboard input, so it is closed before the pane is taken down.
    if (menu)
        menu->hide();
}

TEST_F(ProfilesPaneModel, WhileACalibrationRunsOnlyEditStaysEnabled) {
    makeApp(true, named({"Desk", "Lap"}));
    makePane();
    model->startCalibration();
    refreshed();
    ASSERT_FALSE(model->canChangeProfile());
    EXPECT_FALSE(child<QPushButton>(pane.get(), "addProfileButton")->isEnabled());
    EXPECT_FALSE(row("p1")->findChild<QPushButton*>("switchButton")->isEnabled());
    // Covers the active and an inactive profile, as the refusal must not depend on which one the
    // menu belongs to.
    for (const char* id : {"default", "p1"}) {
        SCOPED_TRACE(id);
        EXPECT_TRUE(action(id, "editAction")->isEnabled());
        EXPECT_FALSE(action(id, "calibrateAction")->isEnabled());
        EXPECT_FALSE(action(id, "deleteAction")->isEnabled());
    }
    // Ending the calibration has to enable the controls again without the pane being built anew by
    // the test.
    model->endCalibration();
    refreshed();
    EXPECT_TRUE(child<QPushButton>(pane.get(), "addProfileButton")->isEnabled());

    // The introduction's button too.
    tearDownDialogs();
    makeApp(false);
    makePane();
    model->startCalibration();
    refreshed();
    EXPECT_FALSE(child<QPushButton>(pane.get(), "addProfileButton")->isEnabled());
}

TEST_F(ProfilesPaneModel, CalibrateSwitchesToTheProfileAndStarts) {
    makeApp(true, named({"Desk", "Lap"}));
    makePane();
    // Calibrating works on the active profile, so an inactive one has to become active as part of
    // the same action.
    action("p1", "calibrateAction")->trigger();
    refreshed();
    EXPECT_EQ(model->config().activeProfileID, "p1");
    ASSERT_TRUE(model->calibration().has_value());
    EXPECT_EQ(model->calibration()->perZone, 15);
}

TEST_F(ProfilesPaneModel, FreshEditorThenReturnOnEmptyShowsWhyAndStaysOpen) {
    makeApp(false);
    makePane();
    ProfileEditor* editor = openNew();
    ASSERT_NE(editor, nullptr);
    auto* field = child<QLineEdit>(editor, "nameField");
    auto* commit = child<QPushButton>(editor, "commitButton");
    EXPECT_EQ(field->text(), "");
    EXPECT_EQ(editor->symbol(), "figure.seated.side");
    EXPECT_TRUE(child<QAbstractButton>(editor, "symbol:figure.seated.side")->isChecked());
    EXPECT_TRUE(child<QAbstractButton>(editor, "calibrateCard")->isChecked());
    EXPECT_FALSE(child<QAbstractButton>(editor, "copyCard")->isEnabled());
    EXPECT_EQ(child<QLabel>(editor, "optionDetail") != nullptr, true);
    EXPECT_EQ(commit->text(), "Create and Calibrate");
    // The button is off from the start, but the reason stays hidden until the user has tried
    // something.
    EXPECT_FALSE(commit->isEnabled());
    EXPECT_FALSE(child<QLabel>(editor, "nameProblem")->isVisibleTo(editor));
    // hasFocus() is true just in an active window, which a test run may not get. The editor's
    // focusWidget() tells which child would take the keys once it is active, so either answer will
    // do.
    EXPECT_TRUE(field->hasFocus() || editor->focusWidget() == field);
    saveGrab(*editor, "profile-editor-new");

    // Return on an untouched empty field counts as an attempt: the hidden problem becomes visible,
    // the editor stays open and no profile is added.
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_TRUE(editor->isVisible());
    EXPECT_EQ(child<QLabel>(editor, "nameProblem")->text(), "Give the profile a name.");
    EXPECT_TRUE(child<QLabel>(editor, "nameProblem")->isVisibleTo(editor));
    EXPECT_TRUE(model->config().profiles.empty());
    saveGrab(*editor, "profile-editor-empty");

    // 25 letters are one over the limit, and the message changes while typing, with no second
    // Return.
    QTest::keyClicks(field, std::string(25, 'x').c_str());
    EXPECT_EQ(child<QLabel>(editor, "nameProblem")->text(), "Use 24 characters or fewer.");
    saveGrab(*editor, "profile-editor-too-long");
}

TEST_F(ProfilesPaneModel, TypingANameAndReturnAddsTheProfileAndCalibratesIt) {
    makeApp(false);
    makePane();
    ProfileEditor* editor = openNew();
    // Taken before the commit, because the closed editor may be either hidden or already deleted
    // by the time it is checked; both count as closed.
    QPointer<ProfileEditor> watch = editor;
    auto* field = child<QLineEdit>(editor, "nameField");
    QTest::keyClicks(field, "  Kitchen table ");
    child<QAbstractButton>(editor, "symbol:fork.knife")->click();
    QTest::keyClick(field, Qt::Key_Return);
    refreshed();
    EXPECT_TRUE(!watch || !watch->isVisible());
    // The first added profile makes two: the setup so far is stored as “Default” and the new one
    // follows it, with its surrounding spaces trimmed.
    EXPECT_EQ(names(), (std::vector<std::string>{"Default", "Kitchen table"}));
    EXPECT_EQ(model->config().activeProfile()->symbol, "fork.knife");
    // Proves that the new profile has reached the disk and not just the model.
    EXPECT_NE(configFile().find("\"Kitchen table\""), std::string::npos);
    ASSERT_TRUE(model->calibration().has_value());
    EXPECT_EQ(model->calibration()->perZone, 15);
    // The pane moved to its list.
    EXPECT_NE(row(model->config().activeProfileID), nullptr);
}

TEST_F(ProfilesPaneModel, ChipsSetNameAndIconAndACopyNeedsNoCalibration) {
    makeApp(true, named({"Desk", "Cafe"}));
    makePane();
    ProfileEditor* editor = openNew();
    // "Desk" is stored; "Café" is still offered although the name check finds "Cafe".
    EXPECT_EQ(editor->findChild<QAbstractButton*>("chip:Desk"), nullptr);
    auto* cafe = child<QAbstractButton>(editor, "chip:Café");
    // One click on a chip sets the name, the icon and the chip's own checked state, and counts as
    // an edit, so the duplicate message shows right away.
    cafe->click();
    EXPECT_EQ(editor->name(), "Café");
    EXPECT_EQ(editor->symbol(), "cup.and.saucer");
    EXPECT_TRUE(cafe->isChecked());
    EXPECT_EQ(child<QLabel>(editor, "nameProblem")->text(), "There's already a profile called “Café”.");
    // With the message shown the sheet grows: still exactly 460 wide, every card as tall as its lines need.
    QApplication::processEvents();
    EXPECT_EQ(editor->width(), 460);
    for (const char* name : {"calibrateCard", "copyCard"}) {
        auto* card = child<QWidget>(editor, name);
        // The cards' height depends on their width because their text wraps, so each is compared
        // with the height it asks for at the width it was given.
        EXPECT_GE(card->height(), card->heightForWidth(card->width())) << name;
    }
    expectLabelsFit(editor);
    saveGrab(*editor, "profile-editor-duplicate");

    auto* field = child<QLineEdit>(editor, "nameField");
    field->clear();
    QTest::keyClicks(field, "caf");
    // The accented letter is sent as its own key event with its text given explicitly; the plain
    // letters around it go through keyClicks().
    QTest::sendKeyEvent(QTest::Click, field, Qt::Key_Eacute, QString::fromUtf8("é"), Qt::NoModifier);
    QTest::keyClicks(field, " nook");
    // Once the typed name differs from the suggestion, the chip no longer counts as chosen.
    EXPECT_FALSE(cafe->isChecked());
    auto* copy = child<QAbstractButton>(editor, "copyCard");
    ASSERT_TRUE(copy->isEnabled());
    copy->click();
    EXPECT_EQ(child<QPushButton>(editor, "commitButton")->text(), "Create Profile");
    // Noted before the copy: the new profile becomes active with the same number of samples, and
    // no calibration is started.
    const std::size_t samples = model->dataset().samples.size();
    child<QPushButton>(editor, "commitButton")->click();
    refreshed();
    EXPECT_EQ(names(), (std::vector<std::string>{"Desk", "Cafe", "café nook"}));
    EXPECT_FALSE(model->calibration().has_value());
    EXPECT_EQ(model->dataset().samples.size(), samples);
}

TEST_F(ProfilesPaneModel, EditRenamesAndClosesOnlyWhenTheModelTookIt) {
    makeApp(true, named({"Desk", "Lap"}));
    makePane();
    action("p1", "editAction")->trigger();
    ProfileEditor* editor = pane->editor();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->findChild<QWidget*>("suggestions"), nullptr);
    EXPECT_EQ(editor->findChild<QWidget*>("startWith"), nullptr);
    auto* commit = child<QPushButton>(editor, "commitButton");
    EXPECT_EQ(commit->text(), "Save");
    EXPECT_EQ(labelText(editor, "editorTitle"), "Edit Profile");
    EXPECT_EQ(child<QLineEdit>(editor, "nameField")->text(), "Lap");
    saveGrab(*editor, "profile-editor-edit");

    // A name another profile has keeps the sheet open with the reason.
    auto* field = child<QLineEdit>(editor, "nameField");
    // Selecting first makes the typed text replace the old name instead of adding to it.
    field->selectAll();
    QTest::keyClicks(field, "desk");
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_TRUE(editor->isVisible());
    EXPECT_EQ(names(), (std::vector<std::string>{"Desk", "Lap"}));

    // The same editor and button are used again, which works because the refused save left them
    // open. The guarded pointer is for the save that follows, which closes the editor.
    QPointer<ProfileEditor> watch = editor;
    field->selectAll();
    QTest::keyClicks(field, " Lap top ");
    child<QAbstractButton>(editor, "symbol:moon")->click();
    commit->click();
    refreshed();
    EXPECT_TRUE(!watch || !watch->isVisible());
    // The outer spaces are trimmed and the inner one is kept. The profile also keeps its place in
    // the list, which the icon check below relies on.
    EXPECT_EQ(names(), (std::vector<std::string>{"Desk", "Lap top"}));
    EXPECT_EQ(model->config().profiles[1].symbol, "moon");
}

TEST_F(ProfilesPaneModel, RenamingWorksWhileACalibrationRunsButAddingStaysOpen) {
    makeApp(true, named({"Desk", "Lap"}));
    makePane();
    ProfileEditor* editor = openNew();
    // The name is valid, so the button can be disabled below for no other reason than the running
    // calibration.
    QTest::keyClicks(child<QLineEdit>(editor, "nameField"), "Bed");
    model->startCalibration();
    refreshed();
    EXPECT_FALSE(child<QPushButton>(editor, "commitButton")->isEnabled());
    // Return in the name field is a second way to commit, so it must be refused just like the
    // disabled button.
    QTest::keyClick(child<QLineEdit>(editor, "nameField"), Qt::Key_Return);
    EXPECT_TRUE(editor->isVisible());
    EXPECT_EQ(names(), (std::vector<std::string>{"Desk", "Lap"}));
    editor->reject();
    refreshed();

    action("p1", "editAction")->trigger();
    editor = pane->editor();
    auto* field = child<QLineEdit>(editor, "nameField");
    field->selectAll();
    QTest::keyClicks(field, "Lap 2");
    QTest::keyClick(field, Qt::Key_Return);
    // Read without refreshed(): the rename reaches the model while the key press is being handled.
    EXPECT_EQ(names(), (std::vector<std::string>{"Desk", "Lap 2"}));
}

TEST_F(ProfilesPaneModel, DialogsCloseAsCancelledWhenTheirProfileChanges) {
    makeApp(true, named({"Desk", "Lap", "Sofa"}));
    makePane();
    // An editor for Lap, and Lap is deleted elsewhere (the menu bar, a hook).
    action("p1", "editAction")->trigger();
    QPointer<ProfileEditor> editor = pane->editor();
    // Leaves unsaved typing in the editor, so closing it must discard the text and not write it to
    // a profile.
    QTest::keyClicks(child<QLineEdit>(editor, "nameField"), " renamed");
    model->deleteProfile("p1");
    refreshed();
    EXPECT_TRUE(!editor || !editor->isVisible());
    EXPECT_EQ(names(), (std::vector<std::string>{"Desk", "Sofa"}));

    // A new profile's editor names the active profile; switching elsewhere cancels it.
    editor = openNew();
    // Changes the model directly, behind the open editor, whose texts about copying would
    // otherwise go on naming a profile that is no longer active.
    model->switchProfile("p2");
    refreshed();
    EXPECT_TRUE(!editor || !editor->isVisible());
    EXPECT_EQ(names(), (std::vector<std::string>{"Desk", "Sofa"}));

    // A confirmation for Sofa, and Sofa is renamed elsewhere: it closes and nothing is deleted.
    action("p2", "deleteAction")->trigger();
    QPointer<QMessageBox> box = pane->confirmation();
    ASSERT_TRUE(box);
    // The icon is the one named() already gave, so the name is the one thing that changes. That is
    // enough to close the question, since its title quotes the old name.
    model->updateProfile("p2", "Couch", "sofa");
    refreshed();
    EXPECT_TRUE(!box || !box->isVisible());
    EXPECT_EQ(names(), (std::vector<std::string>{"Desk", "Couch"}));
    // A training finishing (the summary changes) leaves an open editor alone.
    action("p2", "editAction")->trigger();
    editor = pane->editor();
    model->retrain();
    settle();
    refreshed();
    EXPECT_TRUE(editor && editor->isVisible());
}

TEST_F(ProfilesPaneModel, DeletingTheActiveFirstOfThreeSwitchesThenTrashesIt) {
    makeApp(true, named({"Desk", "Lap", "Sofa"}));
    makePane();
    // Makes sure the file is there to begin with; otherwise its absence after the deletion would
    // prove nothing.
    ASSERT_TRUE(fs::exists(dir.path() / "dataset.json"));
    action("default", "deleteAction")->trigger();
    QMessageBox* box = pane->confirmation();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), "Delete “Desk”?");
    EXPECT_EQ(box->informativeText(), kDeleteMessage);
    saveGrab(*box, "profiles-delete-confirmation");
    child<QPushButton>(box, "deleteProfileButton")->click();
    // Lets the work started by the click finish before the profiles and files are compared.
    settle();
    refreshed();
    EXPECT_EQ(names(), (std::vector<std::string>{"Lap", "Sofa"}));
    // With the active first profile gone, the next one in the list takes over.
    EXPECT_EQ(model->config().activeProfileID, "p1");
    EXPECT_FALSE(fs::exists(dir.path() / "dataset.json"));
    // The dataset is moved and not erased: it keeps its file name under Trash/files in the data
    // directory that the fixture redirected.
    EXPECT_TRUE(fs::exists(dir.path() / "xdg-data" / "Trash" / "files" / "dataset.json"));
}

TEST_F(ProfilesPaneModel, DismissingTheConfirmationDeletesNothingAndTwoToOneShowsTheIntro) {
    makeApp(true, named({"Desk", "Lap"}));
    makePane();
    action("p1", "deleteAction")->trigger();
    QPointer<QMessageBox> box = pane->confirmation();
    // Escape must count as a refusal, leaving both profiles in place.
    QTest::keyClick(box, Qt::Key_Escape);
    refreshed();
    EXPECT_TRUE(!box || !box->isVisible());
    EXPECT_EQ(names(), (std::vector<std::string>{"Desk", "Lap"}));

    action("p1", "deleteAction")->trigger();
    // Asks the pane for its confirmation again, because the box dismissed above is closed and the
    // second request opened a new one.
    child<QPushButton>(pane->confirmation(), "deleteProfileButton")->click();
    settle();
    refreshed();
    EXPECT_EQ(names(), (std::vector<std::string>{"Desk"}));
    EXPECT_EQ(labelText(pane.get(), "introNote"), "What you've set up so far is kept as your “Desk” profile.");
    saveGrab(*pane, "profiles-pane-intro");
}

TEST_F(ProfilesPaneModel, AHundredProfilesWithOddNamesAndMissingDatasetsStayUsable) {
    std::vector<Profile> many;
    // Right-to-left scripts, an emoji joined from several code points and an accent stored as a
    // separate combining character. They become the names of p0 to p3.
    const char* odd[] = {"שולחן", "👨‍👩‍👧 family", "Cafe\u0301", "مكتب"};
    for (int i = 0; i < 100; ++i)
        many.push_back(Profile{.id = "p" + std::to_string(i),
                               .name = i < 4 ? odd[i] : "Place " + std::to_string(i),
                               .symbol = i == 5 ? "no.such.symbol" : "house"});
    makeApp(false, many);
    makePane();
    EXPECT_EQ(pane->findChildren<QWidget*>(QRegularExpression("^profileRow:")).size(), 100);
    // p50 has no dataset file: switching to it works and keeps every profile.
    row("p50")->findChild<QPushButton*>("switchButton")->click();
    refreshed();
    EXPECT_EQ(model->config().activeProfileID, "p50");
    EXPECT_EQ(model->config().profiles.size(), 100u);
    action("p1", "editAction")->trigger();
    // p1 holds the joined emoji, so this checks that the name arrives in the edit field unchanged,
    // without being split or shortened.
    EXPECT_EQ(child<QLineEdit>(pane->editor(), "nameField")->text(), QString::fromUtf8("👨‍👩‍👧 family"));
    saveGrab(*pane, "profiles-pane-hundred");
}

} // namespace
} // namespace pelmix::test
