/*
 * Tests the privacy overlay in three steps: the wording of its rows, the windows that the
 * controller puts on each screen, and the blur behind them. The window tests go through a real
 * PrivacyGuard: engage() brings the overlay up by way of the makeOverlay service, and release() or
 * a click takes it down. Devices, meetings and permissions are fakes. Fades move only when a test
 * advances the manual scheduler, while the elapsed line follows a separate wall time that the test
 * sets by hand. The application and its two offscreen screens are shared by the whole suite,
 * everything else is built anew for each test.
 */
#include "ui/privacy/PrivacyOverlayController.h"
#include "ui/privacy/PrivacyOverlayView.h"
#include "fakes/FakeAccessibility.h"
#include "fakes/FakeAudioInputs.h"
#include "fakes/FakeCameras.h"
#include "fakes/FakeMeetings.h"
#include "fakes/GuardApp.h"
#include "fakes/ManualScheduler.h"
#include "fakes/TempDir.h"
#include "fakes/TestPaths.h"
#include "ui/common/TabularDigits.h"
#include "ui/common/TextStyles.h"

#include <QAccessible>
#include <QScreen>
#include <QTest>
#include <gtest/gtest.h>

#include <filesystem>

namespace pelmix {
namespace {
using Mic = PrivacyGuard::MicState;
using Camera = PrivacyGuard::CameraState;
using View = PrivacyOverlayView;

TEST(PrivacyOverlayTexts, RowsForEachMicrophoneAndCameraState) {
    struct MicCase {
        Mic mic;
        View::Row row;
    };
    // The number after the state is the count of microphones, and the flag after it adds the
    // warning that they may stay muted. A count of 1 gives the singular without a number, a count
    // of 3 gives "3 microphones muted". The flag also turns the tone from done to warning.
    const std::vector<MicCase> mics = {
        {{Mic::muted, 1}, {"mic.slash", "Microphone muted", View::Tone::done}},
        {{Mic::muted, 3}, {"mic.slash", "3 microphones muted", View::Tone::done}},
        {{Mic::muted, 1, true},
         {"mic.slash", "Microphone muted, but it may stay muted if Pelmix quits unexpectedly", View::Tone::warning}},
        {{Mic::muted, 2, true},
         {"mic.slash", "2 microphones muted, but they may stay muted if Pelmix quits unexpectedly",
          View::Tone::warning}},
        {{Mic::idle}, {"mic.slash", "Muting the microphone…", View::Tone::working}},
        {{Mic::unavailable}, {"mic.slash", "Couldn't mute the microphone", View::Tone::warning}},
        {{Mic::skipped}, {"mic", "Microphone left on (your setting)", View::Tone::off}},
    };
    for (const auto& c : mics) {
        SCOPED_TRACE(c.row.text);
        EXPECT_EQ(View::micRow(c.mic), c.row);
    }
    struct CameraCase {
        Camera camera;
        View::Row row;
    };
    // The name is that of the app using the camera. stillOn has two wordings: with a name it
    // points to that app, without one it says that the app can't be controlled. idle and checking
    // share one row on purpose of the expected table, so the change between them can't be seen.
    const std::vector<CameraCase> cameras = {
        {{Camera::turnedOff, "Zoom"}, {"video.slash", "Camera turned off in Zoom", View::Tone::done}},
        {{Camera::stillOn, "Webex"}, {"video.slash", "Camera may still be on in Webex", View::Tone::warning}},
        {{Camera::stillOn}, {"video.slash", "Camera is on in an app Pelmix can't control", View::Tone::warning}},
        {{Camera::idle}, {"video.slash", "Checking the camera…", View::Tone::working}},
        {{Camera::checking}, {"video.slash", "Checking the camera…", View::Tone::working}},
        {{Camera::notInUse}, {"video", "Camera isn't in use", View::Tone::done}},
        {{Camera::needsAccessibility},
         {"video.slash", "Camera is on. Allow Accessibility so Pelmix can turn it off", View::Tone::warning}},
        {{Camera::skipped}, {"video", "Camera left alone (your setting)", View::Tone::off}},
    };
    for (const auto& c : cameras) {
        SCOPED_TRACE(c.row.text);
        EXPECT_EQ(View::cameraRow(c.camera), c.row);
    }
    EXPECT_EQ(View::screensRow(),
              (View::Row{"rectangle.on.rectangle.slash", "Every screen is hidden", View::Tone::done}));
}

TEST(PrivacyOverlayTexts, ElapsedLineHasMinutesAndTwoDigitSeconds) {
    // Seconds are cut, not rounded, so 9.99 still reads 0:09. Minutes run on past the hour: 3605 s
    // is 60 minutes and 5 seconds, hence 60:05. A negative time, as when the wall clock is set
    // back, reads 0:00.
    const std::vector<std::pair<double, std::string>> cases = {
        {0, "for 0:00"}, {9.99, "for 0:09"}, {59, "for 0:59"}, {75, "for 1:15"}, {3605, "for 60:05"}, {-3, "for 0:00"},
    };
    for (const auto& [seconds, text] : cases)
        EXPECT_EQ(View::elapsedLine(seconds), text) << seconds;
}

// Two offscreen screens side by side; the first is the main one.
class PrivacyOverlayTest : public ::testing::Test {
protected:
    // Qt's offscreen platform takes its screens from the configuration file, so the file has to be
    // written before the application is created. The right screen starts at x = 1280, where the
    // left one ends, so the two share an edge without overlapping.
    static void SetUpTestSuite() {
        config = new test::TempDir;
        test::writeText(*config / "screens.json", R"({"screens":[
            {"name":"left","x":0,"y":0,"width":1280,"height":800,"logicalDpi":96,"logicalBaseDpi":96,"dpr":1},
            {"name":"right","x":1280,"y":0,"width":1024,"height":768,"logicalDpi":96,"logicalBaseDpi":96,"dpr":1}]})");
        app = new test::GuardApp("offscreen:configfile=" + (*config / "screens.json").string());
    }
    // Undoes the setup in reverse: the application goes before the directory that holds its screen
    // file.
    static void TearDownTestSuite() {
        delete app;
        delete config;
    }
    static inline test::TempDir* config = nullptr;
    static inline test::GuardApp* app = nullptr;

    test::TempDir temp;
    test::ManualScheduler scheduler;
    // The manual scheduler serves both as the source of frames and as the time they are measured
    // by, so advance() alone decides how far a fade has come.
    AnimationClock clock{scheduler, scheduler};
    std::shared_ptr<test::FakeAccessibility::State> trust = std::make_shared<test::FakeAccessibility::State>();
    Permissions permissions{std::make_unique<test::FakeAccessibility>(trust)};
    test::FakeCameras cameras;
    test::FakeMeetings meetings;
    test::FakeAudioInputs audio;
    // In seconds, and read through the wallClock services of both guard and overlay. Advancing the
    // scheduler leaves it as it is.
    double wall = 1797269739.0;
    // The controller gets this list through a callback, so a test can shorten it before engage()
    // to start with fewer screens.
    QList<QScreen*> screens = QGuiApplication::screens();
    // Not owned: the guard receives the unique_ptr, and this stays null until makeOverlay has run.
    PrivacyOverlayController* controller = nullptr;
    // Declared last so that it is destroyed first, while the fakes, the clock and the scheduler
    // handed to it still exist.
    std::optional<PrivacyGuard> guard;

    void SetUp() override {
        // The tests index both screens, so nothing runs if the screen file was not taken up.
        ASSERT_EQ(QGuiApplication::screens().size(), 2);
        // Two devices, which is why the card is expected to say "2 microphones muted".
        audio.devices = {{"mic1", false, {1.0f}}, {"mic2", false, {1.0f}}};
        PrivacyGuard::Services services{
            .scheduler = scheduler,
            .permissions = permissions,
            .cameras = cameras,
            .meetings = meetings,
            .wallClock = [this] { return wall; },
            .makeOverlay =
                [this](PrivacyGuard& g) {
                    auto made = std::make_unique<PrivacyOverlayController>(
                        g, PrivacyOverlayController::Services{.scheduler = scheduler,
                                                              .clock = clock,
                                                              .wallClock = [this] { return wall; },
                                                              .grab = [](QScreen* s) { return contentOf(s); },
                                                              .screens = [this] { return screens; }});
                    controller = made.get();
                    return made;
                }};
        guard.emplace(true, temp / "mic-restore.json", audio, services);
    }

    // Something readable on every screen, to be blurred.
    static QImage contentOf(QScreen* screen) {
        QImage image(screen->geometry().size(), QImage::Format_RGB32);
        image.fill(Qt::white);
        return image;
    }

    static View* viewOf(QWidget* panel) { return panel->findChild<View*>(); }

    // Searches all top-level widgets because windows that are fading out have already left
    // controller->panels() but are still on screen.
    std::vector<QWidget*> visiblePanels() const {
        std::vector<QWidget*> out;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == "privacyOverlayPanel" && w->isVisible())
                out.push_back(w);
        return out;
    }
};

TEST_F(PrivacyOverlayTest, OneWindowPerScreenWithTheCardOnTheMainOne) {
    guard->engage();
    ASSERT_TRUE(controller);
    const auto panels = controller->panels();
    ASSERT_EQ(panels.size(), 2u);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(panels[i]->geometry(), screens[i]->geometry()) << i;
        EXPECT_TRUE(panels[i]->isVisible());
        EXPECT_TRUE(panels[i]->windowFlags() & Qt::WindowStaysOnTopHint);
        EXPECT_TRUE(panels[i]->windowFlags() & Qt::FramelessWindowHint);
    }
    EXPECT_TRUE(viewOf(panels[0])->isPrimary());
    EXPECT_FALSE(viewOf(panels[1])->isPrimary());
    // The second screen shows no text at all, so the status is read in one place only.
    EXPECT_TRUE(viewOf(panels[1])->texts().empty());
    EXPECT_EQ(viewOf(panels[0])->texts(),
              (std::vector<std::string>{"Privacy Guard is on", "for 0:00", "2 microphones muted",
                                        "Checking the camera…", "Every screen is hidden", View::kFooter}));
    // The guard was engaged at the old wall time, so 75 seconds more must read 1:15. The scheduler
    // needs no advance for this, only its posted work run.
    wall += 75;
    scheduler.runPosted();
    EXPECT_EQ(viewOf(panels[0])->texts()[1], "for 1:15");
}

// Each status row is one element that reads its text where it is drawn; the elapsed line counts in cells of one
// width, so it keeps its width as the seconds change.
TEST_F(PrivacyOverlayTest, AssistiveTechnologiesReadEachStatusRow) {
    guard->engage();
    scheduler.advance(1);
    const auto panels = controller->panels();
    View* card = viewOf(panels[0]);
    panels[0]->grab(); // lays the card out
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(card);
    ASSERT_NE(iface, nullptr);
    EXPECT_EQ(iface->text(QAccessible::Name), "Privacy Guard is on");
    // The texts on screen between the title and the footer.
    const std::vector<std::string> shown = card->texts();
    // Title, elapsed line, three status rows and footer make six. Dropping the first and the last
    // leaves the four lines that must each have an accessible child.
    ASSERT_EQ(shown.size(), 6u);
    const std::vector<std::string> lines(shown.begin() + 1, shown.end() - 1);
    EXPECT_EQ(lines[1], "2 microphones muted");
    ASSERT_EQ(iface->childCount(), int(lines.size()));
    // A default QRect has its bottom at -1, so the first row passes the order check below without
    // a special case.
    QRect previous;
    for (int i = 0; i < iface->childCount(); ++i) {
        SCOPED_TRACE(lines[std::size_t(i)]);
        QAccessibleInterface* line = iface->child(i);
        ASSERT_NE(line, nullptr);
        EXPECT_EQ(line->role(), QAccessible::StaticText);
        EXPECT_EQ(line->text(QAccessible::Name).toStdString(), lines[std::size_t(i)]);
        EXPECT_EQ(line->childCount(), 0) << "one element for the whole row";
        const QRect rect = line->rect();
        EXPECT_FALSE(rect.isEmpty());
        EXPECT_TRUE(panels[0]->geometry().contains(rect));
        // QRect::bottom() is the last pixel row inside the rectangle, so neighbours may touch or
        // share that one row, but may not overlap further.
        EXPECT_GE(rect.top(), previous.bottom()) << "top to bottom";
        // Hit testing uses screen coordinates, as rect() does. Comparing pointers also demands
        // that the card hands out the same object for a row each time it is asked.
        EXPECT_EQ(iface->childAt(rect.center().x(), rect.center().y()), line);
        previous = rect;
    }
    QAccessibleInterface* symbol = QAccessible::queryAccessibleInterface(viewOf(panels[1]));
    EXPECT_EQ(symbol->childCount(), 0);

    const QFontMetricsF metrics(styledFont(TextStyle::title3));
    // In many fonts a 1 is narrower than an 8 or a 4, so these two strings would differ in width
    // if digits were not given equal cells.
    EXPECT_EQ(tabularWidth(metrics, "for 1:11"), tabularWidth(metrics, "for 8:40"));
}

TEST_F(PrivacyOverlayTest, AClickAnywhereSwitchesTheGuardOff) {
    for (Qt::MouseButton button : {Qt::LeftButton, Qt::RightButton}) {
        guard->engage();
        // The window without the card is clicked, to show that the card is not needed as a target.
        QWidget* second = controller->panels().at(1);
        QTest::mouseClick(second, button, {}, QPoint(30, 40));
        EXPECT_FALSE(guard->isActive()) << button;
        // Switching off by a click must also give the microphone back, not just hide the windows.
        EXPECT_FALSE(audio.device("mic1")->muted);
    }
    // Both rounds above ended with the guard off, so it is engaged again to show that the middle
    // button leaves it on.
    guard->engage();
    QTest::mouseClick(controller->panels().at(0), Qt::MiddleButton);
    EXPECT_TRUE(guard->isActive());
}

TEST_F(PrivacyOverlayTest, WindowsFadeInAndOut) {
    guard->engage();
    QWidget* panel = controller->panels().at(0);
    // The windows exist at once but start fully transparent; the opacity moves with the scheduler
    // and is complete 0.2 s later.
    EXPECT_EQ(panel->windowOpacity(), 0.0);
    scheduler.advance(0.1);
    EXPECT_GT(panel->windowOpacity(), 0.0);
    EXPECT_LT(panel->windowOpacity(), 1.0);
    scheduler.advance(0.1);
    EXPECT_EQ(panel->windowOpacity(), 1.0);

    guard->release();
    // The controller gives up its panels as soon as the guard is released, though the windows
    // themselves live on until the fade ends.
    EXPECT_TRUE(controller->panels().empty());
    // 0.235 s is just short of the 0.25 s fade. The next step brings the total to 0.275 s, which
    // leaves room for the frame that ends it.
    scheduler.advance(0.235);
    EXPECT_EQ(visiblePanels().size(), 2u) << "still fading";
    scheduler.advance(0.04); // the first frame at or after 0.25 s
    EXPECT_TRUE(visiblePanels().empty());
}

TEST_F(PrivacyOverlayTest, ShowingAgainReplacesTheWindowsAtOnceAndNothingFadingHidesThem) {
    guard->engage();
    scheduler.advance(0.2);
    // QPointer turns null when the widget is destroyed, so the check right after show() fails if
    // deletion is put off to the event loop.
    QPointer<QWidget> first = controller->panels().at(0);
    controller->show();
    EXPECT_TRUE(first.isNull()) << "the first set goes at once";
    // Two, not four: the old set must not linger beneath the new one.
    EXPECT_EQ(visiblePanels().size(), 2u);

    guard->release();
    guard->engage(); // during the fade-out
    EXPECT_EQ(visiblePanels().size(), 2u) << "the fading windows went at once";
    // Well past the 0.25 s of the fade-out cut short above, so a leftover end of that fade would
    // have hidden or dimmed the new windows by now.
    scheduler.advance(1);
    EXPECT_EQ(visiblePanels().size(), 2u);
    for (QWidget* panel : controller->panels())
        EXPECT_EQ(panel->windowOpacity(), 1.0);
}

TEST_F(PrivacyOverlayTest, AScreenAttachedWhileUpIsCoveredAndOneThatGoesLosesItsWindow) {
    // Keeps both screens at hand, since the list that the controller sees is cut to one.
    const QList<QScreen*> all = screens;
    screens = {all[0]};
    guard->engage();
    ASSERT_EQ(controller->panels().size(), 1u);
    // The screen list is not updated here or for the removal below, so the controller has to act
    // on the screen it is passed.
    controller->screenAdded(all[1]);
    ASSERT_EQ(controller->panels().size(), 2u);
    EXPECT_EQ(controller->panels()[1]->geometry(), all[1]->geometry());

    controller->screenRemoved(all[0]);
    ASSERT_EQ(controller->panels().size(), 1u);
    EXPECT_EQ(controller->panels()[0]->geometry(), all[1]->geometry());
    guard->release();
    controller->screenAdded(all[0]);
    EXPECT_TRUE(controller->panels().empty()) << "nothing is covered while the guard is off";
}

TEST_F(PrivacyOverlayTest, Pictures) {
    // To look at: the card on the main screen and the symbol on the other, after the card came in.
    cameras.running = true;
    guard->engage();
    scheduler.advance(1);
    const auto panels = controller->panels();
    // QImage::save() does not create directories, and would only return false if this one were
    // absent.
    std::filesystem::create_directories(test::kActionsGrabsDir);
    const QImage card = panels[0]->grab().toImage();
    card.save(QString(test::kActionsGrabsDir) + "/overlay-card.png");
    panels[1]->grab().toImage().save(QString(test::kActionsGrabsDir) + "/overlay-symbol.png");
    // The screens have a device pixel ratio of 1, so the picture has as many pixels as the screen
    // has units: 1280 by 800.
    EXPECT_EQ(card.size(), screens[0]->geometry().size());
}

TEST_F(PrivacyOverlayTest, TheOverlayBlursWhatIsBehind) {
    QImage sharp(400, 200, QImage::Format_RGB32);
    sharp.fill(Qt::white);
    // Black lines one pixel wide at x = 0, 8, 16 and so on, on white: the full range of grey
    // before the blur.
    for (int x = 0; x < 400; x += 8)
        for (int y = 0; y < 200; ++y)
            sharp.setPixel(x, y, qRgb(0, 0, 0));
    const QImage soft = PrivacyOverlayController::blurred(sharp);
    // The result is half as large each way, 200 by 100 here, so the stripes would lie 4 pixels
    // apart in it.
    ASSERT_EQ(soft.size(), sharp.size() / 2);
    int lo = 255, hi = 0;
    // Reads one row through the middle and leaves out 20 pixels at either end, so that the edges
    // of the picture do not count. Halving alone would not pass: a black and a white pixel average
    // about 127 against 255 elsewhere, far more than the 24 allowed.
    for (int x = 20; x < 180; ++x) {
        const int v = qGray(soft.pixel(x, 50));
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    }
    EXPECT_LT(hi - lo, 24) << "stripes 8 pixels apart are gone";
    // An empty picture must come back empty, so a screen that gave no content is not a special
    // case for the caller.
    EXPECT_TRUE(PrivacyOverlayController::blurred(QImage()).isNull());
}

} // namespace
} // namespace pelmix
