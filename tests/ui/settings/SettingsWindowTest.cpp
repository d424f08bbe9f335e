// The settings window: its panes and the stored value that picks one, the sidebar, reopening, and the stand-in
// panes still to come.
#include "ui/settings/SettingsWindow.h"
#include "ui/profiles/ProfilePicker.h"
#include "ui/settings/SettingsPanes.h"
#include "ui/settings/SettingsSidebar.h"
#include "ui/settings/SettingsView.h"

#include "tests/ui/Grabs.h"
#include "tests/ui/SettingsRig.h"

#include <QApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QLayout>
#include <QPointer>
#include <QScreen>
#include <QSettings>

#include <algorithm>
#include <map>

namespace pelmix {
namespace {

using test::labelText;

TEST(SettingsPanes, NamesTitlesSymbolsAndWhichBelongToTheProfile) {
    struct Case {
        SettingsPane pane;
        const char* raw;
        const char* title;
        const char* symbol;
        bool perProfile;
    };
    const std::vector<Case> cases = {
        {SettingsPane::zones, "zones", "Zones", "rectangle.split.2x2", true},
        {SettingsPane::profiles, "profiles", "Profiles", "rectangle.stack", false},
        {SettingsPane::training, "training", "Training", "chart.bar.xaxis", true},
        {SettingsPane::detection, "detection", "Detection", "waveform.path.ecg", true},
        {SettingsPane::permissions, "permissions", "Permissions", "lock.shield", false},
        {SettingsPane::general, "general", "General", "gearshape", false},
    };
    ASSERT_EQ(kSettingsPanes.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.raw);
        EXPECT_EQ(kSettingsPanes[i], c.pane); // the sidebar's order
        EXPECT_EQ(rawValue(c.pane), c.raw);
        EXPECT_EQ(settingsPane(c.raw), c.pane);
        EXPECT_EQ(title(c.pane), c.title);
        EXPECT_EQ(symbol(c.pane), c.symbol);
        EXPECT_EQ(isPerProfile(c.pane), c.perProfile);
        // Only per-profile panes show the picker, and only with more than one profile.
        EXPECT_EQ(showsProfilePicker(true, c.pane), c.perProfile);
        EXPECT_FALSE(showsProfilePicker(false, c.pane));
    }
}

TEST(SettingsPanes, AStoredValueThatIsNoPaneShowsZones) {
    struct Case {
        std::optional<std::string> stored;
        SettingsPane shown;
    };
    const std::vector<Case> cases = {
        {"general", SettingsPane::general},  {"detection", SettingsPane::detection},
        {"General", SettingsPane::zones},    {"", SettingsPane::zones},
        {std::nullopt, SettingsPane::zones}, {" general", SettingsPane::zones},
        {"general\n", SettingsPane::zones},  {"permissions", SettingsPane::permissions},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored.value_or("(missing)"));
        EXPECT_EQ(shownPane(c.stored), c.shown);
    }
}

class SettingsWindowTest : public test::SettingsRig {
protected:
    SettingsWindow window;

    void SetUp() override {
        SettingsRig::SetUp();
        makeModel();
        window.attach(context());
    }
    void TearDown() override {
        window.attach(std::nullopt);
        SettingsRig::TearDown();
    }
    SettingsView& view() { return *window.view(); }
    QString shownTitle() { return labelText(window.window(), "settingsTitle"); }
    QString highlighted() {
        QListWidgetItem* item = view().sidebar()->currentItem();
        return item ? item->text() : QString();
    }
};

TEST_F(SettingsWindowTest, TheStoredPaneIsShownAndOpeningWritesNothing) {
    struct Case {
        std::optional<std::string> stored;
        const char* title;
        const char* paneName;
    };
    const std::vector<Case> cases = {
        {"general", "General", "generalPane"},
        {"permissions", "Permissions", "permissionsPane"},
        {"detection", "Detection", "detectionPane"},
        {"General", "Zones", "zonesPane"},
        {"", "Zones", "zonesPane"},
        {std::nullopt, "Zones", "zonesPane"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored.value_or("(missing)"));
        window.attach(std::nullopt);
        if (c.stored)
            defaults.set(kSettingsPaneKey, *c.stored);
        else
            defaults.remove(kSettingsPaneKey);
        window.attach(context());
        window.show();
        EXPECT_EQ(shownTitle(), c.title);
        EXPECT_EQ(highlighted(), c.title);
        EXPECT_EQ(view().paneView()->objectName(), c.paneName);
        // The value stays as it was until the user picks a pane.
        EXPECT_EQ(defaults.string(kSettingsPaneKey), c.stored);
    }
}

TEST_F(SettingsWindowTest, AStoredValueOfAnotherTypeShowsZones) {
    // The settings file holds a number under the key: it reads as absent.
    const std::filesystem::path config = dir.path() / "config";
    qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(config.string()));
    {
        QSettings file(QString::fromStdString((config / "Pelmix" / "Pelmix.conf").string()), QSettings::IniFormat);
        file.setValue(kSettingsPaneKey, 5);
        file.setValue("other", QStringList{"general", "zones"});
    }
    auto stored = makeUserDefaults();
    qunsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(shownPane(stored->string(kSettingsPaneKey)), SettingsPane::zones);
    EXPECT_EQ(stored->string("other"), std::nullopt);
}

TEST_F(SettingsWindowTest, PickingAPaneStoresItAndBuildsItAfresh) {
    window.show();
    auto* sidebar = view().sidebar();
    sidebar->setCurrentItem(sidebar->row(SettingsPane::detection));
    EXPECT_EQ(defaults.string(kSettingsPaneKey), "detection");
    EXPECT_EQ(shownTitle(), "Detection");
    EXPECT_EQ(view().paneView()->objectName(), "detectionPane");

    sidebar->setCurrentItem(sidebar->row(SettingsPane::general));
    QPointer<QWidget> general = view().paneView();
    EXPECT_EQ(general->objectName(), "generalPane");
    sidebar->setCurrentItem(sidebar->row(SettingsPane::permissions));
    sidebar->setCurrentItem(sidebar->row(SettingsPane::general));
    settle();
    EXPECT_TRUE(general.isNull()) << "coming back rebuilds the pane";
    EXPECT_EQ(view().paneView()->objectName(), "generalPane");

    // A cleared selection stores the zones pane.
    sidebar->setCurrentItem(nullptr);
    EXPECT_EQ(defaults.string(kSettingsPaneKey), "zones");
    EXPECT_EQ(shownTitle(), "Zones");
    EXPECT_EQ(highlighted(), "Zones");
}

TEST_F(SettingsWindowTest, TheModelsPaneRequestSwitchesAnOpenWindowAndNoPaneKeepsTheLast) {
    window.show();
    defaults.set(kSettingsPaneKey, "general");
    EXPECT_EQ(shownTitle(), "General");
    // What AppModel::showSettings does: without a pane nothing is written, with one it is stored first.
    model->showSettings();
    EXPECT_EQ(defaults.string(kSettingsPaneKey), "general");
    model->showSettings("zones", 1, ActionKind::openApp);
    EXPECT_EQ(shownTitle(), "Zones");
    EXPECT_EQ(highlighted(), "Zones");
}

TEST_F(SettingsWindowTest, OneWindowOfTheRightSizeThatKeepsItsPlaceAndPane) {
    EXPECT_EQ(window.window(), nullptr) << "nothing before the first show";
    window.show();
    QWidget* first = window.window();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->windowTitle(), "Pelmix");
    // 980 × 700 at least 880 × 620, but never past the screen (the offscreen screen is 800 × 600): there the window
    // takes the available size, centred.
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_EQ(first->size(), QSize(980, 700).boundedTo(screen.size()));
    EXPECT_EQ(first->minimumSize(), QSize(880, 620).boundedTo(screen.size()));
    EXPECT_TRUE(first->isVisible());
    EXPECT_TRUE(first->windowFlags() & Qt::WindowMinimizeButtonHint);
    QRect centred(QPoint(), first->size());
    centred.moveCenter(screen.center());
    EXPECT_EQ(first->pos(), centred.topLeft());

    view().sidebar()->setCurrentItem(view().sidebar()->row(SettingsPane::permissions));
    first->move(10, 20);
    first->close();
    EXPECT_FALSE(first->isVisible());
    window.show();
    EXPECT_EQ(window.window(), first) << "the same window comes back";
    EXPECT_TRUE(first->isVisible());
    EXPECT_EQ(first->pos(), QPoint(10, 20)) << "it is not centred again";
    EXPECT_EQ(shownTitle(), "Permissions");
    window.show();
    EXPECT_EQ(window.window(), first);
}

TEST_F(SettingsWindowTest, TheProfilePickerStandsInTheToolbarOfThePerProfilePanesOnceTwoProfilesExist) {
    window.show();
    auto picker = [&] { return window.window()->findChild<ProfilePicker*>(); };
    EXPECT_EQ(picker(), nullptr) << "one profile";
    ASSERT_TRUE(model->addProfile("Desk", "desktopcomputer", false).has_value());
    ASSERT_TRUE(model->addProfile("Lap", "laptopcomputer", false).has_value());
    ASSERT_NE(picker(), nullptr);
    EXPECT_EQ(picker()->count(), static_cast<int>(model->config().profiles.size()));
    defaults.set(kSettingsPaneKey, "general");
    settle();
    EXPECT_EQ(picker(), nullptr) << "General holds no per-profile settings";
    defaults.set(kSettingsPaneKey, "training");
    EXPECT_NE(picker(), nullptr);
}

TEST_F(SettingsWindowTest, NothingIsShownBeforeTheModelIsAttached) {
    SettingsWindow unattached;
    unattached.show();
    EXPECT_EQ(unattached.window(), nullptr);
}

// The whole detail content has one grouped form style: every pane's sections draw the same rounded box, with the
// same header above it.
TEST_F(SettingsWindowTest, EveryPaneDrawsItsSectionsInOneStyle) {
    std::optional<QColor> fill;
    std::optional<QFont> headerFont;
    for (const char* pane : {"zones", "profiles", "training", "detection", "permissions", "general"}) {
        SCOPED_TRACE(pane);
        defaults.set(kSettingsPaneKey, std::string(pane));
        window.show();
        settle();
        QCoreApplication::processEvents();
        std::vector<QWidget*> boxes;
        for (QWidget* widget : view().paneView()->findChildren<QWidget*>())
            if (widget->property("formSectionBox").toBool() && widget->isVisibleTo(view().paneView()))
                boxes.push_back(widget);
        ASSERT_FALSE(boxes.empty()) << "no section box of the form";
        for (QWidget* box : boxes) {
            SCOPED_TRACE(box->objectName().toStdString());
            const QImage picture = box->grab().toImage();
            ASSERT_GT(picture.height(), 20);
            // A rounded box: its corner is not filled, its top edge is (the commonest colour just under it).
            std::map<QRgb, int> seen;
            for (int x = 12; x < picture.width() - 12; ++x)
                ++seen[picture.pixel(x, 2)];
            const QColor side = QColor::fromRgba(std::max_element(seen.begin(), seen.end(), [](auto& a, auto& b) {
                                                     return a.second < b.second;
                                                 })->first);
            EXPECT_NE(picture.pixelColor(0, 0), side) << "square corners";
            if (!fill)
                fill = side;
            EXPECT_EQ(side, *fill) << "another fill";
            // The header, where the section has one, is the label just above the box in the section's column.
            QLayout* column = box->parentWidget() ? box->parentWidget()->layout() : nullptr;
            const int at = column ? column->indexOf(box) : -1;
            if (at > 0)
                if (auto* header = qobject_cast<QLabel*>(column->itemAt(at - 1)->widget());
                    header && header->isVisibleTo(view().paneView())) {
                    if (!headerFont)
                        headerFont = header->font();
                    EXPECT_EQ(header->font().pointSizeF(), headerFont->pointSizeF()) << header->text().toStdString();
                    EXPECT_EQ(header->font().weight(), headerFont->weight()) << header->text().toStdString();
                }
        }
        test::saveGrab(*window.window(), QString("settings-sections-") + pane);
    }
    EXPECT_TRUE(headerFont.has_value());
}

// Every window shown while it is on: the settings window's parts are shown inside it, never as windows of their own.
class WindowsShown : public QObject {
public:
    WindowsShown() { qApp->installEventFilter(this); }
    ~WindowsShown() override { qApp->removeEventFilter(this); }
    std::vector<std::string> names;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show && watched->isWidgetType() && static_cast<QWidget*>(watched)->isWindow())
            names.push_back(watched->metaObject()->className() + std::string(" ") +
                            watched->objectName().toStdString());
        return false;
    }
};

// Each pane built, then rebuilt by a profile switch with the window open and again with it closed: only the
// settings window itself is ever shown. (A part shown before it is put in its pane would appear on its own for a
// moment and close whatever popup is open, the tray's panel among them.)
TEST_F(SettingsWindowTest, BuildingAndRebuildingAPaneShowsNoWindowButTheSettingsWindow) {
    window.attach(std::nullopt);
    AppConfig config;
    config.actions = ZoneAction::defaults(Grid{2, 2});
    config.profiles = {Profile{.id = "default", .name = "Default"}, Profile{.id = "p1", .name = "Desk"}};
    config.activeProfileID = "default";
    store().save(config);
    // Neither has taps: each shows its mark of a profile to calibrate.
    makeModel();
    window.attach(context());
    for (const char* pane : {"zones", "profiles", "training", "detection", "permissions", "general"}) {
        SCOPED_TRACE(pane);
        WindowsShown shown;
        defaults.set(kSettingsPaneKey, std::string(pane));
        window.show();
        settle();
        model->switchProfile(model->config().activeProfileID == "p1" ? "default" : "p1");
        settle();
        window.window()->close();
        model->switchProfile(model->config().activeProfileID == "p1" ? "default" : "p1");
        settle();
        QCoreApplication::processEvents();
        EXPECT_EQ(shown.names, std::vector<std::string>{"QWidget settingsWindow"});
    }
}

TEST_F(SettingsWindowTest, PictureOfTheFirstPane) {
    window.show();
    test::saveGrab(*window.window(), "settings-zones");
    EXPECT_EQ(view().sidebar()->count(), 6);
}

} // namespace
} // namespace pelmix
