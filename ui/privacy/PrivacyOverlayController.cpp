#include "ui/privacy/PrivacyOverlayController.h"

#include "platform/windowmanager/WindowManager.h"
#include "ui/common/LayerSurface.h"
#include "ui/privacy/OverlayPanel.h"
#include "ui/privacy/PrivacyOverlayView.h"

#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>
#include <chrono>

namespace pelmix {

// ---- the controller ----------------------------------------------------------------------------------------------

struct PrivacyOverlayController::Fade {
    std::vector<QPointer<QWidget>> panels;
    AnimatedValue alpha;
    bool out;
};

PrivacyOverlayController::PrivacyOverlayController(PrivacyGuard& guardState, Services services)
    : guard_(guardState), services_(std::move(services)) {
    if (!services_.grab)
        services_.grab = &PrivacyOverlayController::grabScreen;
    if (!services_.wallClock)
        services_.wallClock = [] {
            return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
        };
    if (!services_.screens)
        services_.screens = [] { return QGuiApplication::screens(); };
    if (auto* app = qGuiApp) {
        connect(app, &QGuiApplication::screenAdded, this, &PrivacyOverlayController::screenAdded);
        connect(app, &QGuiApplication::screenRemoved, this, &PrivacyOverlayController::screenRemoved);
    }
    connect(&services_.clock, &AnimationClock::frame, this, [this] {
        for (auto& fade : fades_)
            for (auto& panel : fade->panels)
                if (panel)
                    setSurfaceOpacity(panel, fade->alpha.value());
        std::vector<std::unique_ptr<Fade>> done;
        for (auto it = fades_.begin(); it != fades_.end();) {
            // The fade is over once its value has reached its target, whatever the frame's time.
            if ((*it)->alpha.value() == (*it)->alpha.target()) {
                done.push_back(std::move(*it));
                it = fades_.erase(it);
            } else {
                ++it;
            }
        }
        for (auto& fade : done) {
            if (fade->out) {
                for (auto& panel : fade->panels)
                    delete panel.data();
            } else if (services_.windows && services_.desktop.windowManager &&
                       services_.desktop.windowManager->compositing()) {
                // A compositing manager may have stopped drawing windows while a full-screen window that bypasses
                // it stood on top (xfwm4 draws such a window directly), and then never draws ours, which was
                // translucent when it appeared. Shown again now that it is opaque, it is the one drawn directly.
                for (auto& panel : fade->panels)
                    if (panel) {
                        panel->hide();
                        panel->show();
                    }
            }
        }
    });
}

PrivacyOverlayController::~PrivacyOverlayController() {
    if (services_.windows)
        services_.windows->keepOnTop({});
    dropFades();
    for (auto& panel : panels_)
        delete panel.data();
}

std::vector<QWidget*> PrivacyOverlayController::panels() const {
    std::vector<QWidget*> out;
    for (const auto& panel : panels_)
        if (panel)
            out.push_back(panel.data());
    return out;
}

void PrivacyOverlayController::dropFades() {
    // A fade-out still running is stopped and its windows go at once: nothing fading can hide a newer showing.
    for (auto& fade : fades_)
        if (fade->out)
            for (auto& panel : fade->panels)
                delete panel.data();
    fades_.clear();
}

void PrivacyOverlayController::show() {
    dropFades();
    for (auto& panel : panels_)
        delete panel.data();
    panels_.clear();
    showing_ = true;
    const QList<QScreen*> screens = services_.screens();
    // Every screen is grabbed before any window of ours is on it.
    std::vector<QImage> contents;
    for (QScreen* screen : screens)
        contents.push_back(services_.grab(screen));
    for (qsizetype i = 0; i < screens.size(); ++i)
        addPanel(screens[i], contents[static_cast<std::size_t>(i)]);
}

void PrivacyOverlayController::addPanel(QScreen* screen, const QImage& content) {
    QPointer<PrivacyGuard> guard(&guard_);
    auto* panel = new OverlayPanel(blurred(content), [guard] {
        if (guard)
            guard->release();
    });
    panel->setProperty("pelmixScreen", QVariant::fromValue<void*>(screen));
    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new PrivacyOverlayView(guard_, screen == QGuiApplication::primaryScreen(), services_.clock,
                                             services_.scheduler, services_.wallClock, panel));
    panel->setGeometry(screen->geometry());
    // Where the compositor offers it, a layer surface on the screen's output in place of a window of Qt's.
    const bool layered = services_.desktop.layers && services_.desktop.layers->mirror(panel, SurfaceRole::overlay, screen);
    if (!layered)
        panel->winId(); // the native window, so it can be put on its screen
    if (QWindow* window = layered ? nullptr : panel->windowHandle())
        window->setScreen(screen);
    setSurfaceOpacity(panel, 0);
    // On every desktop, so switching desktops uncovers nothing.
    if (services_.windows)
        services_.windows->showOnEveryDesktop(static_cast<WindowID>(panel->winId()));
    // Exactly its screen: no window manager places or sizes it. Shown without activation, so the keyboard focus
    // stays where it was.
    panel->show();
    panel->raise();
    panels_.emplace_back(panel);
    keepPanelsOnTop();

    auto fade = std::make_unique<Fade>(Fade{{panel}, AnimatedValue(services_.clock, 0), false});
    fade->alpha.animate(1, Ease::inOut(kFadeIn));
    fades_.push_back(std::move(fade));
}

void PrivacyOverlayController::keepPanelsOnTop() {
    if (!services_.windows)
        return;
    std::vector<WindowID> ids;
    if (showing_)
        for (const auto& panel : panels_)
            if (panel)
                ids.push_back(static_cast<WindowID>(panel->winId()));
    services_.windows->keepOnTop(ids);
}

void PrivacyOverlayController::hide() {
    showing_ = false;
    keepPanelsOnTop();
    if (panels_.empty())
        return;
    auto fade = std::make_unique<Fade>(Fade{{}, AnimatedValue(services_.clock, 1), true});
    for (auto& panel : panels_)
        if (panel)
            fade->panels.push_back(panel);
    panels_.clear();
    // A fade-in still running for these windows gives way to the fade-out.
    for (auto& other : fades_)
        std::erase_if(other->panels, [&](const QPointer<QWidget>& p) {
            return std::find(fade->panels.begin(), fade->panels.end(), p) != fade->panels.end();
        });
    fade->alpha.animate(0, Ease::inOut(kFadeOut));
    fades_.push_back(std::move(fade));
}

void PrivacyOverlayController::screenAdded(QScreen* screen) {
    if (showing_ && screen)
        addPanel(screen, services_.grab(screen));
}

void PrivacyOverlayController::screenRemoved(QScreen* screen) {
    auto gone = [&](const QPointer<QWidget>& panel) {
        return !panel || panel->property("pelmixScreen").value<void*>() == screen;
    };
    for (auto& panel : panels_)
        if (panel && gone(panel))
            delete panel.data();
    std::erase_if(panels_, gone);
    keepPanelsOnTop();
    for (auto& fade : fades_)
        for (auto& panel : fade->panels)
            if (panel && gone(panel))
                delete panel.data();
}

QImage PrivacyOverlayController::grabScreen(QScreen* screen) {
    if (!screen)
        return {};
    return screen->grabWindow(0).toImage();
}

QImage PrivacyOverlayController::blurred(const QImage& image) {
    if (image.isNull())
        return {};
    // At an eighth of the size, three box passes of 9 pixels each way make a Gaussian of about 36 screen pixels:
    // strokes of even large text melt away. Smooth scaling back up leaves no blocks.
    constexpr int kScale = 8, kRadius = 4, kPasses = 3;
    const QSize size = image.size();
    QImage small = image.convertToFormat(QImage::Format_RGB32)
                       .scaled(std::max(1, size.width() / kScale), std::max(1, size.height() / kScale),
                               Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    const int w = small.width(), h = small.height();
    std::vector<QRgb> line;
    auto blurLine = [&](auto get, auto set, int n) {
        line.resize(static_cast<std::size_t>(n));
        for (int i = 0; i < n; ++i)
            line[static_cast<std::size_t>(i)] = get(i);
        int r = 0, g = 0, b = 0;
        auto at = [&](int i) { return line[static_cast<std::size_t>(std::clamp(i, 0, n - 1))]; };
        for (int i = -kRadius; i <= kRadius; ++i) {
            r += qRed(at(i));
            g += qGreen(at(i));
            b += qBlue(at(i));
        }
        constexpr int width = 2 * kRadius + 1;
        for (int i = 0; i < n; ++i) {
            set(i, qRgb(r / width, g / width, b / width));
            const QRgb in = at(i + kRadius + 1), out = at(i - kRadius);
            r += qRed(in) - qRed(out);
            g += qGreen(in) - qGreen(out);
            b += qBlue(in) - qBlue(out);
        }
    };
    for (int pass = 0; pass < kPasses; ++pass) {
        for (int y = 0; y < h; ++y) {
            auto* row = reinterpret_cast<QRgb*>(small.scanLine(y));
            blurLine([&](int x) { return row[x]; }, [&](int x, QRgb v) { row[x] = v; }, w);
        }
        for (int x = 0; x < w; ++x)
            blurLine([&](int y) { return reinterpret_cast<const QRgb*>(small.constScanLine(y))[x]; },
                     [&](int y, QRgb v) { reinterpret_cast<QRgb*>(small.scanLine(y))[x] = v; }, h);
    }
    // Half the size is plenty for something this soft; the window stretches it to the screen.
    return small.scaled(std::max(1, size.width() / 2), std::max(1, size.height() / 2), Qt::IgnoreAspectRatio,
                        Qt::SmoothTransformation);
}

} // namespace pelmix
