// The settings panes' confirmations as the headless desktop's window manager shows them: each is wide enough for
// its title (in the window's title bar and in the dialog) and its text, its buttons look alike, the keyboard starts
// on the button that destroys nothing, and Return there destroys nothing.
// Time runs for real here; every wait polls with a deadline.
#include "tests/ui/Grabs.h"
#include "tests/ui/SettingsRig.h"
#include "tests/ui/X11Input.h"
#include "app/StoredTaps.h"
#include "ui/settings/ProfilesPane.h"
#include "ui/settings/SettingsPanes.h"
#include "ui/settings/TrainingPane.h"
#include "ui/settings/ZonesPane.h"

#include <QAction>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QToolButton>
#include <QWindow>

#include <algorithm>
#include <memory>

namespace pelmix::test {
namespace {

// Where each confirmation is asked for.
enum class Asked { deleteProfile, deleteAllTaps, switchGrid };
struct ConfirmationCase {
    const char* name;
    Asked asked;
    SettingsPane pane;
    const char* title;
    const char* firstProfile = "Default";
};
void PrintTo(const ConfirmationCase& c, std::ostream* out) {
    *out << c.name;
}

class ConfirmationsX11 : public SettingsRig, public ::testing::WithParamInterface<ConfirmationCase> {
protected:
    std::unique_ptr<QWidget> pane;

    void SetUp() override {
        if (QGuiApplication::platformName() != "xcb")
            GTEST_SKIP() << "needs the X server";
        SettingsRig::SetUp();
    }
    void TearDown() override {
        pane.reset();
        if (model)
            SettingsRig::TearDown();
    }
    // Opens the case's confirmation from its pane, as a click would.
    QMessageBox* ask() {
        switch (GetParam().asked) {
        case Asked::deleteProfile: {
            auto* row = pane->findChild<QWidget*>("profileRow:default");
            auto* menu = row ? row->findChild<QMenu*>("profileActions") : nullptr;
            auto* remove = menu ? menu->findChild<QAction*>("deleteAction") : nullptr;
            if (!remove)
                return nullptr;
            remove->trigger();
            return static_cast<ProfilesPane*>(pane.get())->confirmation();
        }
        case Asked::deleteAllTaps:
            if (auto* button = pane->findChild<QPushButton*>("deleteAll"))
                button->click();
            return static_cast<TrainingPane*>(pane.get())->confirmation();
        case Asked::switchGrid:
            if (auto* button = pane->findChild<QToolButton*>("zones.grid.3×3"))
                button->click();
            return static_cast<ZonesPane*>(pane.get())->gridAlert();
        }
        return nullptr;
    }
    // Nothing the confirmation would destroy is gone.
    void expectNothingDestroyed() {
        EXPECT_EQ(model->config().profiles.size(), 2u);
        EXPECT_EQ(model->dataset().zoneTapCount(), 12);
        EXPECT_EQ(model->grid(), (Grid{2, 2}));
        EXPECT_FALSE(model->calibration().has_value());
    }
};

TEST_P(ConfirmationsX11, WideEnoughForTitleAndTextWithLikeButtonsAndTheKeyboardOnCancel) {
    const ConfirmationCase& c = GetParam();
    // Two profiles, the first with 12 taps on 2×2.
    AppConfig config;
    config.actions = ZoneAction::defaults(Grid{2, 2});
    config.profiles = {Profile{.id = "default", .name = c.firstProfile}, Profile{.id = "p1", .name = "Desk"}};
    config.activeProfileID = "p1";
    if (c.asked != Asked::deleteProfile)
        config.activeProfileID = "default";
    Store(dir.path() / "data").save(config);
    Store(dir.path() / "data").save(storedDataset(Grid{2, 2}, {{"z0", 6}, {"z1", 6}}), "default");
    if (c.asked == Asked::deleteProfile)
        Store(dir.path() / "data").save(storedDataset(Grid{2, 2}, {{"z0", 6}, {"z1", 6}}), "p1");
    makeModel();
    pane.reset(makePane(c.pane, context()));
    pane->resize(760, 640);
    pane->show();
    ASSERT_TRUE(activateOnServer(pane.get()));

    // Some confirmations delete themselves once closed.
    QPointer<QMessageBox> box = ask();
    ASSERT_NE(box, nullptr);
    ASSERT_TRUE(spinUntil([&] { return box->isVisible() && box->frameGeometry() != box->geometry(); }, 5))
        << "not framed";
    ASSERT_TRUE(activateOnServer(box));
    spinFor(0.3);
    EXPECT_EQ(box->text(), c.title);
    EXPECT_EQ(box->windowTitle(), c.title);

    // The window manager's title bar draws the title in about the application's bold font, beside the window's
    // icon and its three buttons (some 120 pixels).
    QFont bold = box->font();
    bold.setBold(true);
    const int titleBar = QFontMetrics(bold).horizontalAdvance(box->windowTitle()) + 120;
    EXPECT_GE(box->width(), titleBar) << "the title bar cuts the title";
    // The dialog's own title on one line, whole; the message in at most three.
    auto* title = box->findChild<QLabel*>("qt_msgbox_label");
    ASSERT_NE(title, nullptr);
    EXPECT_GE(title->width(), title->fontMetrics().horizontalAdvance(title->text())) << "the title is cut or wrapped";
    auto* message = box->findChild<QLabel*>("qt_msgbox_informativelabel");
    ASSERT_NE(message, nullptr);
    EXPECT_LE(message->height(), 3 * message->fontMetrics().lineSpacing() + 4)
        << message->height() / message->fontMetrics().lineSpacing() << " lines";

    // Buttons alike: with icons or without, all of them.
    const auto buttons = box->buttons();
    ASSERT_EQ(buttons.size(), 2);
    EXPECT_EQ(buttons[0]->icon().isNull(), buttons[1]->icon().isNull())
        << buttons[0]->text().toStdString() << " / " << buttons[1]->text().toStdString();

    // The keyboard starts on the button that destroys nothing, and Return takes it.
    QAbstractButton* cancel = nullptr;
    for (QAbstractButton* b : buttons)
        if (box->buttonRole(b) == QMessageBox::RejectRole)
            cancel = b;
    ASSERT_NE(cancel, nullptr);
    EXPECT_EQ(cancel->text(), "Cancel");
    EXPECT_EQ(QApplication::focusWidget(), cancel);
    const QString tag = QString("confirmation-%1").arg(c.name);
    saveImage(box->grab().toImage(), tag);
    QProcess::execute("import", {"-window", "root", grabPath(tag + "-screen")});
    ASSERT_TRUE(xdotool({"key", "Return"}));
    ASSERT_TRUE(spinUntil([&] { return !box || !box->isVisible(); }, 5)) << "Return left the dialog open";
    settle();
    expectNothingDestroyed();
}

INSTANTIATE_TEST_SUITE_P(
    Panes, ConfirmationsX11,
    ::testing::Values(ConfirmationCase{"delete-profile", Asked::deleteProfile, SettingsPane::profiles,
                                       "Delete “Default”?"},
                      // The longest name a profile has (24 characters), of the widest letters.
                      ConfirmationCase{"delete-widest-name", Asked::deleteProfile, SettingsPane::profiles,
                                       "Delete “WWWWWWWWWWWWWWWWWWWWWWWW”?", "WWWWWWWWWWWWWWWWWWWWWWWW"},
                      ConfirmationCase{"delete-all-taps", Asked::deleteAllTaps, SettingsPane::training,
                                       "Delete all 12 recorded taps?"},
                      ConfirmationCase{"switch-grid", Asked::switchGrid, SettingsPane::zones, "Switch to 3×3?"}),
    [](const auto& info) {
        std::string name = info.param.name;
        std::replace(name.begin(), name.end(), '-', '_');
        return name;
    });

} // namespace
} // namespace pelmix::test
