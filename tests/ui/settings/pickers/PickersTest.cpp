// The application and Shortcut pickers over lists set by the test: filtering, the running group, the messages over
// the list, choosing and cancelling, and background results that arrive late or out of order.
#include "tests/ui/Grabs.h"
#include "actions/Shortcuts.h"
#include "fakes/FakeApplications.h"
#include "fakes/FakePickerSources.h"
#include "fakes/FakeWindowSystem.h"
#include "fakes/ManualScheduler.h"
#include "fakes/TempDir.h"
#include "ui/settings/pickers/AppPicker.h"
#include "ui/settings/pickers/ShortcutPicker.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>

namespace pelmix::test {
namespace {

// Drives the two picker sheets through their widgets while background reads and posted results are
// held back, so each test decides when a list arrives. A helper opens a picker, which queues its
// read on `work`. land() runs that read and then its delivery, and until then the list is empty.
// Choices and cancels come back through callbacks into `chosen` and `cancels`, which belong to the
// fixture and so add up over the pickers of one test. The free functions measure drawn rows and
// buttons, and the last test reads the system sources with no picker at all.
class Pickers : public ::testing::Test {
protected:
    ManualScheduler scheduler;
    // Holds each read until runAll() or runAt() runs it, which lets a test look at the loading
    // state or finish two reads in the wrong order.
    HeldBackground work;
    FakePickerSources sources;
    CachedAppIcons icons{noDesktopIcon};
    QWidget window;
    // Bundle IDs from the application picker, names from the Shortcut picker, in the order chosen.
    std::vector<std::string> chosen;
    int cancels = 0;

    void SetUp() override {
        // Two running applications and three others. With both headings that makes seven rows:
        // Running at 0, Firefox and Terminal at 1 and 2, Applications at 3, then Calculator, Files
        // and Maps at 4 to 6. Tests that use row numbers or count key presses depend on this
        // order.
        sources.apps = {
            {"Firefox", "firefox", "/e/firefox.desktop", true, ""},
            {"Terminal", "org.gnome.Terminal", "/e/t.desktop", true, ""},
            {"Calculator", "org.gnome.Calculator", "/e/c.desktop", false, ""},
            {"Files", "org.gnome.Nautilus", "/e/n.desktop", false, ""},
            {"Maps", "org.gnome.Maps", "/e/m.desktop", false, ""},
        };
        window.resize(700, 600);
        window.show();
    }
    PickerServices services() { return {scheduler, work, sources, icons}; }
    // The picker has both a unique_ptr and a parent window. That works because the pointer is a
    // local of the test and goes first: a deleted QObject leaves its parent, so `window` does not
    // delete it again.
    std::unique_ptr<AppPicker> appPicker() {
        auto p = std::make_unique<AppPicker>(
            services(), [this](const AppInfo& a) { chosen.push_back(a.bundleID); }, [this] { ++cancels; }, &window);
        p->open();
        return p;
    }
    std::unique_ptr<ShortcutPicker> shortcutPicker() {
        auto p = std::make_unique<ShortcutPicker>(
            services(), [this](const std::string& n) { chosen.push_back(n); }, [this] { ++cancels; }, &window);
        p->open();
        return p;
    }
    // The order matters: a read posts its result to the scheduler when it runs, so running the
    // posted calls first would deliver nothing.
    void land() {
        work.runAll();
        scheduler.runPosted();
    }
    // Rows that a filter excludes are taken out of the list widget, so its count and texts cover
    // just what is shown, headings included.
    static QStringList rows(QWidget& picker) {
        QStringList out;
        auto* list = picker.findChild<QListWidget*>("picker.list");
        for (int i = 0; i < list->count(); ++i)
            out << list->item(i)->text();
        return out;
    }
    // Replaces the whole query in one step, where QTest::keyClicks adds to it through key events.
    static void type(QWidget& picker, const QString& text) {
        picker.findChild<QLineEdit*>("picker.search")->setText(text);
    }
    // Reduces the overlay to one string: empty when it is hidden, "spinner" while that is visible,
    // otherwise the title, with " / " and the text added if the text is visible too.
    static QString message(QWidget& picker) {
        if (!picker.findChild<QWidget*>("picker.message")->isVisible())
            return {};
        if (picker.findChild<QWidget*>("picker.spinner")->isVisible())
            return "spinner";
        QString m = picker.findChild<QLabel*>("picker.messageTitle")->text();
        auto* text = picker.findChild<QLabel*>("picker.messageText");
        return text->isVisible() ? m + " / " + text->text() : m;
    }
    // The first row with exactly this text, or null when it is not in the list. Callers that
    // follow the pointer must know the row is shown.
    static QListWidgetItem* row(QWidget& picker, const QString& text) {
        auto found = picker.findChild<QListWidget*>("picker.list")->findItems(text, Qt::MatchExactly);
        return found.isEmpty() ? nullptr : found.front();
    }
    static QPushButton* choose(QWidget& picker) { return picker.findChild<QPushButton*>("picker.choose"); }
};

TEST_F(Pickers, ApplicationsFilterByNameWithRunningOnesFirst) {
    auto picker = appPicker();
    EXPECT_EQ(picker->windowTitle(), "Choose an App");
    EXPECT_EQ(picker->findChild<QLineEdit*>("picker.search")->placeholderText(), "Search apps");
    EXPECT_TRUE(rows(*picker).isEmpty());
    EXPECT_EQ(message(*picker), "") << "nothing over the list while loading";
    land();
    EXPECT_EQ(rows(*picker),
              (QStringList{"Running", "Firefox", "Terminal", "Applications", "Calculator", "Files", "Maps"}));
    EXPECT_EQ(row(*picker, "Running")->flags(), Qt::NoItemFlags) << "a heading cannot be chosen";

    struct Case {
        QString query;
        QStringList rows;
        QString message;
    };
    // A query matches any part of the name, whatever the case, and a heading appears only with a
    // match under it. The bundle ID is not searched: "a" leaves out Files although
    // org.gnome.Nautilus has an a in it.
    const std::vector<Case> cases = {
        {"FI", {"Running", "Firefox", "Applications", "Files"}, ""},
        {"calc", {"Applications", "Calculator"}, ""},
        {"term", {"Running", "Terminal"}, ""},
        {"a", {"Running", "Terminal", "Applications", "Calculator", "Maps"}, ""},
        {"zzz", {}, "No Results for “zzz”"},
    };
    // One picker goes through all the queries, so "a" after "term" also shows that rows filtered
    // out earlier come back.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query.toStdString());
        type(*picker, c.query);
        EXPECT_EQ(rows(*picker), c.rows);
        EXPECT_EQ(message(*picker), c.message);
        if (c.query == "FI")
            saveGrab(*picker, "app-picker-filtered");
        if (c.query == "zzz")
            saveGrab(*picker, "app-picker-no-results");
    }
}

TEST_F(Pickers, ApplicationChooseNeedsASelectionAndKeepsItWhenHidden) {
    auto picker = appPicker();
    land();
    EXPECT_FALSE(choose(*picker)->isEnabled());
    // Selecting is what enables the button; the row is then filtered away to see whether the
    // choice depends on it still being in the list.
    row(*picker, "Files")->setSelected(true);
    EXPECT_TRUE(choose(*picker)->isEnabled());
    type(*picker, "fire");
    EXPECT_EQ(row(*picker, "Files"), nullptr);
    EXPECT_TRUE(choose(*picker)->isEnabled()) << "a hidden selection stays";
    choose(*picker)->click();
    EXPECT_EQ(chosen, (std::vector<std::string>{"org.gnome.Nautilus"}));
    EXPECT_TRUE(picker->isVisible()) << "the picker never closes itself";

    // The query is still "fire", so Firefox has a row while the selection is the hidden Files. The
    // double-clicked row has to win over that selection.
    Q_EMIT picker->list()->itemDoubleClicked(row(*picker, "Firefox"));
    EXPECT_EQ(chosen.back(), "firefox") << "a double click chooses at once";
    EXPECT_EQ(cancels, 0);
    QTest::keyClick(picker->search(), Qt::Key_Escape);
    EXPECT_EQ(cancels, 1);
    EXPECT_EQ(chosen.size(), 2u) << "Escape chooses nothing";
}

// Both pickers from the keyboard alone, as a list is driven: from the search field Down selects the first shown
// row (headings are passed over), Down and Up move on from there, Return chooses, Escape cancels.
TEST_F(Pickers, DownFromTheSearchFieldSelectsTheFirstShownRowAndReturnChoosesIt) {
    sources.names = {"Backup", "Lights Off", "Lunch"};
    struct Case {
        const char* picker;
        QString query;
        std::vector<Qt::Key> keys;
        std::string chosen;
    };
    // With no query, three Downs go Firefox, Terminal, then over the Applications heading to
    // Calculator, and an Up goes back over it to Terminal. Four Downs on three Shortcuts stay on
    // Lunch: the selection stops at the end and does not wrap.
    const std::vector<Case> cases = {
        {"app", "", {Qt::Key_Down}, "firefox"},
        {"app", "calc", {Qt::Key_Down}, "org.gnome.Calculator"},
        {"app", "", {Qt::Key_Down, Qt::Key_Down, Qt::Key_Down}, "org.gnome.Calculator"},
        {"app", "", {Qt::Key_Down, Qt::Key_Down, Qt::Key_Down, Qt::Key_Up}, "org.gnome.Terminal"},
        {"shortcut", "", {Qt::Key_Down}, "Backup"},
        {"shortcut", "L", {Qt::Key_Down, Qt::Key_Down}, "Lunch"},
        {"shortcut", "", {Qt::Key_Down, Qt::Key_Down, Qt::Key_Down, Qt::Key_Down}, "Lunch"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.picker) + " \"" + c.query.toStdString() + "\" " + std::to_string(c.keys.size()));
        // `chosen` outlives each pass, so it is emptied here for the comparison at the end to see
        // this picker's choice alone.
        chosen.clear();
        std::unique_ptr<PickerSheet> picker;
        if (std::string(c.picker) == "app")
            picker = appPicker();
        else
            picker = shortcutPicker();
        land();
        QTest::keyClicks(picker->search(), c.query);
        // Filtering selects nothing by itself, even when "calc" leaves a single application.
        EXPECT_FALSE(choose(*picker)->isEnabled());
        // Every key goes to the search field and none to the list, so the field has to pass the
        // arrows on.
        for (Qt::Key k : c.keys)
            QTest::keyClick(picker->search(), k);
        EXPECT_TRUE(choose(*picker)->isEnabled()) << "a row is selected";
        EXPECT_EQ(picker->search()->text(), c.query) << "the arrows type nothing";
        QTest::keyClick(picker->search(), Qt::Key_Return);
        // Comparing the whole vector also catches a Return that is handled twice, which would
        // leave two entries.
        EXPECT_EQ(chosen, std::vector<std::string>{c.chosen});
    }
    // With the keyboard on the list, Down selects a row too.
    {
        chosen.clear();
        auto picker = shortcutPicker();
        land();
        QTest::keyClick(picker->list(), Qt::Key_Down);
        EXPECT_TRUE(choose(*picker)->isEnabled());
        QTest::keyClick(picker->list(), Qt::Key_Return);
        EXPECT_EQ(chosen.size(), 1u);
    }
    // Nothing shown, nothing selected: Return chooses nothing and Escape cancels.
    auto picker = appPicker();
    land();
    QTest::keyClicks(picker->search(), "zzz");
    QTest::keyClick(picker->search(), Qt::Key_Down);
    EXPECT_FALSE(choose(*picker)->isEnabled());
    chosen.clear();
    QTest::keyClick(picker->search(), Qt::Key_Return);
    EXPECT_TRUE(chosen.empty());
    // Counted from here, so the check does not depend on what earlier pickers in this test added.
    const int before = cancels;
    QTest::keyClick(picker->search(), Qt::Key_Escape);
    EXPECT_EQ(cancels, before + 1);
}

// Where the style draws a row's text: the list's own delegate fills in the row's options.
QRect textRectOf(QListWidget& list, int row) {
    // initStyleOption is protected in QStyledItemDelegate; the using declaration makes it callable
    // from here.
    struct Options : QStyledItemDelegate {
        using QStyledItemDelegate::initStyleOption;
    } options;
    QStyleOptionViewItem item;
    // Must come before the fields below: initFrom sets the rect to the whole viewport, and the
    // row's own rect then replaces it.
    item.initFrom(list.viewport());
    item.rect = list.visualItemRect(list.item(row));
    item.decorationSize = list.iconSize();
    item.showDecorationSelected = true;
    options.initStyleOption(&item, list.model()->index(row, 0));
    return list.style()->subElementRect(QStyle::SE_ItemViewItemText, &item, &list);
}

// The gaps between neighbouring buttons of one row, left to right.
std::vector<int> gapsBetween(const std::vector<QWidget*>& buttons) {
    std::vector<int> gaps;
    // Starting at 1 gives one gap fewer than there are buttons, and none for an empty or
    // single-button list.
    for (std::size_t i = 1; i < buttons.size(); ++i) {
        // Window coordinates make buttons comparable even when they sit in different parent
        // widgets.
        const QRect before(buttons[i - 1]->mapTo(buttons[i - 1]->window(), QPoint()), buttons[i - 1]->size());
        const QRect after(buttons[i]->mapTo(buttons[i]->window(), QPoint()), buttons[i]->size());
        // QRect::right() is the last pixel inside, hence the extra 1. A button at 10 that is 80
        // wide ends at 89; with the next one at 96 the gap is 96 - 89 - 1 = 6. Touching buttons
        // give 0 and overlapping ones a negative number.
        gaps.push_back(after.left() - before.right() - 1);
    }
    return gaps;
}

TEST_F(Pickers, NeighbouringButtonsKeepTheStylesSpacingAndEveryNameStartsAtOnePlace) {
    // The style's spacing between two push buttons side by side.
    QStyle* style = window.style();
    // A style without one uniform spacing answers with a negative number here and has to be asked
    // for this pair of controls instead.
    int spacing = style->pixelMetric(QStyle::PM_LayoutHorizontalSpacing);
    if (spacing < 0)
        spacing = style->layoutSpacing(QSizePolicy::PushButton, QSizePolicy::PushButton, Qt::Horizontal);
    // With a spacing of 0 the comparisons below would pass for buttons that touch.
    ASSERT_GT(spacing, 0);

    sources.names = {"Backup"};
    auto shortcuts = shortcutPicker();
    land();
    // Lets pending layout work finish, so that the positions measured next are the final ones.
    QApplication::processEvents();
    auto button = [&](const char* name) { return static_cast<QWidget*>(shortcuts->findChild<QPushButton*>(name)); };
    for (int gap : gapsBetween({button("picker.openShortcuts"), button("picker.refresh")}))
        EXPECT_GE(gap, spacing) << "Open Shortcuts and Refresh";
    for (int gap : gapsBetween({button("picker.cancel"), button("picker.choose")}))
        EXPECT_GE(gap, spacing) << "Cancel and Choose";
    saveGrab(*shortcuts, "shortcut-picker-buttons");

    // Firefox and Files have icons of their own; the others have none.
    CachedAppIcons someIcons{[](const std::string& id) {
        QPixmap square(44, 44);
        square.fill(Qt::blue);
        if (id == "firefox" || id == "org.gnome.Nautilus")
            return CachedAppIcons::Entry{true, QIcon(square)};
        return CachedAppIcons::Entry{true, QIcon()};
    }};
    // Built directly because it needs `someIcons` in place of the fixture's icons. It is declared
    // after them and so is destroyed before them.
    AppPicker apps({scheduler, work, sources, someIcons}, [](const AppInfo&) {}, [] {}, &window);
    apps.open();
    land();
    QApplication::processEvents();
    QListWidget& list = *apps.list();
    ASSERT_EQ(list.count(), 7);
    auto* cancel = apps.findChild<QPushButton*>("picker.cancel");
    EXPECT_GE(gapsBetween({cancel, apps.chooseButton()}).front(), spacing) << "Cancel and Choose";
    // Row 1 is Firefox, which has an icon. Measuring the rows without one against it shows that
    // they keep the icon's space.
    const int firefox = textRectOf(list, 1).left();
    for (int row = 1; row < list.count(); ++row) {
        if (list.item(row)->flags() == Qt::NoItemFlags)
            continue; // a heading
        SCOPED_TRACE(list.item(row)->text().toStdString());
        EXPECT_EQ(textRectOf(list, row).left(), firefox) << "the name starts where every other row's does";
    }
    saveGrab(apps, "app-picker-icons-and-none");
}

TEST_F(Pickers, AnEmptyCatalogueShowsAnEmptyListWithoutMessage) {
    sources.apps.clear();
    auto picker = appPicker();
    land();
    EXPECT_TRUE(rows(*picker).isEmpty());
    EXPECT_EQ(message(*picker), "");
    // The same kind of query over a filled catalogue gives "No Results"; with nothing to search,
    // the overlay stays hidden.
    type(*picker, "x");
    EXPECT_EQ(message(*picker), "") << "no results message without a catalogue";
    saveGrab(*picker, "app-picker-empty");
}

TEST_F(Pickers, ACatalogueArrivingAfterTheSheetClosedIsDropped) {
    auto picker = appPicker();
    // Makes sure a read really is outstanding; otherwise closing the sheet below would test
    // nothing.
    EXPECT_EQ(work.pending(), 1u);
    picker.reset(); // closed while loading
    land();         // must not touch the destroyed sheet
    EXPECT_TRUE(chosen.empty());
    EXPECT_EQ(cancels, 0);
}

TEST_F(Pickers, ThousandsOfApplicationsWithOddNames) {
    sources.apps.clear();
    // Number 7 has an empty name and the others contain markup. The first three are running, so
    // both groups appear.
    for (int i = 0; i < 3000; ++i)
        sources.apps.push_back({i == 7 ? std::string() : "App <b>" + std::to_string(i) + "</b>",
                                "app" + std::to_string(i), "", i < 3, ""});
    auto picker = appPicker();
    land();
    // 3000 applications and two headings: the one with the empty name gets a row as well.
    EXPECT_EQ(rows(*picker).size(), 3002);
    // The tag is matched as plain text, without regard to case, and only the last application has
    // 2999 after it.
    type(*picker, "<B>2999");
    EXPECT_EQ(rows(*picker), (QStringList{"Applications", "App <b>2999</b>"}));
}

TEST_F(Pickers, ShortcutsShowSpinnerThenNamesOrTheEmptyState) {
    sources.names = {};
    auto picker = shortcutPicker();
    EXPECT_EQ(picker->windowTitle(), "Choose a Shortcut");
    EXPECT_EQ(picker->search()->placeholderText(), "Search shortcuts");
    // Unlike the application picker, this one shows that it is loading.
    EXPECT_EQ(message(*picker), "spinner");
    // The spinner stands in the middle of the list, wherever the sheet's layout put the list.
    QApplication::processEvents();
    auto* viewport = picker->list()->viewport();
    auto* spinner = picker->findChild<QWidget*>("picker.spinner");
    // mapTo needs the viewport to be an ancestor of the spinner. The tolerance of 2 pixels below
    // leaves room for whole-pixel centring.
    const QPoint spinnerCentre = spinner->mapTo(viewport, spinner->rect().center());
    EXPECT_NEAR(spinnerCentre.x(), viewport->rect().center().x(), 2);
    EXPECT_NEAR(spinnerCentre.y(), viewport->rect().center().y(), 2);
    saveGrab(*picker, "shortcut-picker-loading");
    land();
    EXPECT_EQ(message(*picker), "No Shortcuts / Make one in the Shortcuts folder, then choose it here.");
    auto* symbol = picker->findChild<QLabel*>("picker.messageSymbol");
    ASSERT_NE(symbol, nullptr);
    EXPECT_TRUE(symbol->isVisible());
    EXPECT_EQ(symbol->property("symbol").toString(), "square.2.layers.3d.fill");
    EXPECT_FALSE(symbol->pixmap().isNull());
    auto* description = picker->findChild<QLabel*>("picker.messageText");
    QColor secondary = picker->palette().color(QPalette::WindowText);
    // The description is expected in the sheet's own text colour at 55% opacity, so it follows the
    // palette and is not a fixed grey.
    secondary.setAlphaF(0.55f);
    EXPECT_EQ(description->palette().color(description->foregroundRole()), secondary);
    saveGrab(*picker, "shortcut-picker-empty");

    sources.setNames({"Backup", "Lights “off” & <on>", "backlight"});
    picker->findChild<QPushButton*>("picker.refresh")->click();
    land();
    EXPECT_EQ(rows(*picker), (QStringList{"Backup", "Lights “off” & <on>", "backlight"}));
    type(*picker, "BACK");
    EXPECT_EQ(rows(*picker), (QStringList{"Backup", "backlight"}));
    saveGrab(*picker, "shortcut-picker-filtered");
    type(*picker, "nope");
    EXPECT_EQ(message(*picker), "No Results for “nope”");
    EXPECT_FALSE(symbol->isVisible()) << "the search placeholder has no symbol";

    picker->findChild<QPushButton*>("picker.openShortcuts")->click();
    EXPECT_EQ(sources.folderOpened, 1);
    EXPECT_TRUE(picker->isVisible()) << "the sheet stays open";
}

TEST_F(Pickers, ANewerRefreshWinsOverAnOlderOneThatEndsLater) {
    sources.names = {"Old"};
    auto picker = shortcutPicker();
    land();
    // Old moves from row 0 to row 1 in the newer list, so the selection can survive only by being
    // found again by name.
    row(*picker, "Old")->setSelected(true);
    picker->load();
    picker->load();
    ASSERT_EQ(work.pending(), 2u);
    EXPECT_EQ(rows(*picker), QStringList{"Old"}) << "a refresh keeps the list until a new one lands";
    // Each read takes the folder as it is when it runs: the newer one first.
    sources.setNames({"Fast", "Old"});
    // Index 1 is the second load() call, the newer one; the older stays pending at index 0.
    work.runAt(1);
    scheduler.runPosted();
    EXPECT_EQ(rows(*picker), (QStringList{"Fast", "Old"}));
    EXPECT_TRUE(row(*picker, "Old")->isSelected()) << "the selection survives a refresh";
    // Were the older read applied, the list would shrink to Slow alone, which makes a wrong winner
    // easy to see.
    sources.setNames({"Slow"});
    work.runAt(0);
    scheduler.runPosted();
    EXPECT_EQ(rows(*picker), (QStringList{"Fast", "Old"})) << "the older read ended last but lost";
}

TEST_F(Pickers, AShortcutThatVanishedCannotBeChosen) {
    sources.names = {"Backup", "Gone"};
    auto picker = shortcutPicker();
    land();
    // Unlike a row hidden by a query, which can still be chosen, a name missing from a newly read
    // list is no longer a valid choice.
    row(*picker, "Gone")->setSelected(true);
    sources.setNames({"Backup"}); // the file was removed, or the whole folder
    picker->load();
    land();
    EXPECT_EQ(rows(*picker), QStringList{"Backup"});
    // click() does nothing on a disabled button, so this holds whether the button is disabled or
    // the choice is refused.
    choose(*picker)->click();
    EXPECT_TRUE(chosen.empty());
    sources.setNames({});
    picker->load();
    land();
    EXPECT_EQ(message(*picker), "No Shortcuts / Make one in the Shortcuts folder, then choose it here.");
    choose(*picker)->click();
    EXPECT_TRUE(chosen.empty());
    sources.setNames({"Backup"});
    picker->load();
    land();
    row(*picker, "Backup")->setSelected(true);
    QTest::keyClick(picker->search(), Qt::Key_Return);
    EXPECT_EQ(chosen, std::vector<std::string>{"Backup"}) << "Return chooses the selection";
}

TEST_F(Pickers, AShortcutNameThatIsNotUtf8IsChosenByteForByte) {
    // A file name on disk may hold any bytes; the row shows a stand-in character, but the choice is the file's.
    const std::string odd = "Back\xffup";
    // The second name holds the real replacement character, so both rows show the same text. Only
    // the name kept for each row can tell them apart, which is why the rows are taken by index
    // below.
    sources.names = {odd, "Back\xef\xbf\xbdup"};
    auto picker = shortcutPicker();
    land();
    auto* list = picker->findChild<QListWidget*>("picker.list");
    ASSERT_EQ(list->count(), 2);
    // Row 0 goes through the double click and row 1 through the Choose button, so both routes must
    // hand over the stored bytes.
    Q_EMIT list->itemDoubleClicked(list->item(0));
    list->item(1)->setSelected(true);
    choose(*picker)->click();
    EXPECT_EQ(chosen, (std::vector<std::string>{odd, "Back\xef\xbf\xbdup"}));
}

TEST(SystemPickerSources, ListTheDesktopsApplicationsAndTheShortcutsFolder) {
    FakeWindowSystem windows;
    FakeApplications apps;
    Workspace workspace{windows, apps};
    TempDir dir;
    // Backup is a script made executable for its owner, notes.txt a plain text file; only the
    // first is listed as a Shortcut.
    writeText(dir / "Backup", "#!/bin/sh\n");
    std::filesystem::permissions(dir / "Backup", std::filesystem::perms::owner_all);
    writeText(dir / "notes.txt", "not a Shortcut");
    Shortcuts shortcuts(dir.path().string());
    apps.add("firefox", "Firefox");
    apps.add("org.gnome.Calculator", "Calculator");
    apps.add("org.pelmix.Pelmix", "Pelmix");
    windows.open({1, "firefox", "Navigator", "page"});
    windows.open({2, "org.pelmix.Pelmix", "pelmix", "Pelmix"});
    auto sources = makeSystemPickerSources(workspace, apps, shortcuts, "org.pelmix.Pelmix");

    // The running applications are read when the picker asks, on the main thread; the entries when it runs.
    auto read = sources->catalogue();
    // Opened between catalogue() and read(), so Calculator is listed without the running mark:
    // which applications run was settled by the first call.
    windows.open({3, "org.gnome.Calculator", "calc", "Calculator"});
    std::vector<std::string> listed;
    for (const AppInfo& app : read())
        listed.push_back(app.name + (app.isRunning ? " (running)" : ""));
    // The program itself is never in the running group.
    EXPECT_EQ(listed, (std::vector<std::string>{"Firefox (running)", "Calculator", "Pelmix"}));
    EXPECT_EQ(sources->shortcuts(), std::vector<std::string>{"Backup"});
}

} // namespace
} // namespace pelmix::test
