#include "ui/privacy/PrivacyOverlayController.h"

#include "ui/common/Colors.h"
#include "ui/common/DS.h"
#include "ui/common/Glass.h"
#include "ui/common/LayerSurface.h"
#include "ui/common/Symbols.h"
#include "ui/common/TabularDigits.h"
#include "ui/common/Text.h"
#include "ui/common/TextStyles.h"
#include "ui/privacy/PrivacyOverlayAccessibility.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace pelmix {
namespace {

constexpr double kCardWidth = 420;
constexpr double kRowPadX = 18, kRowPadY = 14, kRowSpacing = 12, kSymbolColumn = 26, kIndicator = 20;
constexpr double kBounceSeconds = 0.4;

// One window of the overlay: the blurred screen under the veil, the view on top. Clicks switch the guard off.
// It bypasses the window manager (on X11 an override-redirect window, which no window manager stacks below its
// own), so it stands above full-screen and always-on-top windows on every desktop, and it never takes the
// keyboard focus: that stays with the application behind.
class OverlayPanel final : public QWidget {
public:
    OverlayPanel(QImage backdrop, std::function<void()> onClick)
        : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                               Qt::BypassWindowManagerHint | Qt::WindowDoesNotAcceptFocus),
          backdrop_(std::move(backdrop)), onClick_(std::move(onClick)) {
        setAttribute(Qt::WA_OpaquePaintEvent);
        setObjectName("privacyOverlayPanel");
        setWindowTitle("Privacy Guard");
        setCursor(Qt::ArrowCursor);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        if (backdrop_.isNull())
            p.fillRect(rect(), DS::screen());
        else {
            p.setRenderHint(QPainter::SmoothPixmapTransform);
            p.drawImage(QRectF(rect()), backdrop_);
        }
        p.fillRect(rect(), QColor::fromRgbF(0, 0, 0, 0.38f));
    }
    void mousePressEvent(QMouseEvent* event) override {
        // Left and right clicks end the guard; no click reaches anything behind.
        event->accept();
        if ((event->button() == Qt::LeftButton || event->button() == Qt::RightButton) && onClick_)
            onClick_();
    }
    void mouseReleaseEvent(QMouseEvent* event) override { event->accept(); }

private:
    QImage backdrop_;
    std::function<void()> onClick_;
};

QColor white(double opacity) {
    return withOpacity(Qt::white, opacity);
}

} // namespace

// ---- texts -------------------------------------------------------------------------------------------------------

PrivacyOverlayView::Row PrivacyOverlayView::micRow(const PrivacyGuard::MicState& mic) {
    using M = PrivacyGuard::MicState;
    switch (mic.kind) {
    case M::muted:
        if (mic.unsaved)
            return {"mic.slash",
                    mic.count == 1 ? "Microphone muted, but it may stay muted if Pelmix quits unexpectedly"
                                   : std::to_string(mic.count) +
                                         " microphones muted, but they may stay muted if Pelmix quits unexpectedly",
                    Tone::warning};
        return {"mic.slash", mic.count == 1 ? "Microphone muted" : std::to_string(mic.count) + " microphones muted",
                Tone::done};
    case M::idle:
        return {"mic.slash", "Muting the microphone…", Tone::working};
    case M::unavailable:
        return {"mic.slash", "Couldn't mute the microphone", Tone::warning};
    case M::skipped:
        break;
    }
    return {"mic", "Microphone left on (your setting)", Tone::off};
}

PrivacyOverlayView::Row PrivacyOverlayView::cameraRow(const PrivacyGuard::CameraState& camera) {
    using C = PrivacyGuard::CameraState;
    const std::string name = camera.name.value_or("");
    switch (camera.kind) {
    case C::turnedOff:
        return {"video.slash", "Camera turned off in " + name, Tone::done};
    case C::stillOn:
        if (camera.name)
            return {"video.slash", "Camera may still be on in " + name, Tone::warning};
        return {"video.slash", "Camera is on in an app Pelmix can't control", Tone::warning};
    case C::idle:
    case C::checking:
        return {"video.slash", "Checking the camera…", Tone::working};
    case C::notInUse:
        return {"video", "Camera isn't in use", Tone::done};
    case C::needsAccessibility:
        return {"video.slash", "Camera is on. Allow Accessibility so Pelmix can turn it off", Tone::warning};
    case C::skipped:
        break;
    }
    return {"video", "Camera left alone (your setting)", Tone::off};
}

PrivacyOverlayView::Row PrivacyOverlayView::screensRow() {
    return {"rectangle.on.rectangle.slash", "Every screen is hidden", Tone::done};
}

std::string PrivacyOverlayView::elapsedLine(double seconds) {
    const long total = std::isfinite(seconds) && seconds > 0 ? static_cast<long>(std::floor(seconds)) : 0;
    const long s = total % 60;
    return "for " + std::to_string(total / 60) + ":" + (s < 10 ? "0" : "") + std::to_string(s);
}

// ---- the view ----------------------------------------------------------------------------------------------------

PrivacyOverlayView::PrivacyOverlayView(PrivacyGuard& guardState, bool isPrimary, AnimationClock& clock,
                                       Scheduler& scheduler, std::function<double()> wallClock, QWidget* parent)
    : QWidget(parent), guard_(&guardState), isPrimary_(isPrimary), clock_(clock), scheduler_(scheduler),
      wallClock_(std::move(wallClock)), shown_(clock, 0) {
    setObjectName(isPrimary ? "privacyOverlayCard" : "privacyOverlaySymbol");
    installPrivacyOverlayAccessibility();
    setAttribute(Qt::WA_TransparentForMouseEvents); // clicks belong to the panel
    for (auto signal : {&PrivacyGuard::micChanged, &PrivacyGuard::cameraChanged})
        connect(&guardState, signal, this, qOverload<>(&QWidget::update));
    connect(&guardState, &PrivacyGuard::sinceChanged, this, [this] {
        scheduleElapsedTick();
        update();
    });
    // Only the card moves: the rest of the screen is redrawn only when something else asks for it.
    if (isPrimary_)
        connect(&clock_, &AnimationClock::frame, this, [this] {
            const bool bouncing = shownAt_ >= 0 && clock_.now() - shownAt_ <= kBounceSeconds + 0.05;
            if (shown_.isAnimating() || bouncing || spinning_)
                update(columnRect_.toAlignedRect().adjusted(-4, -4, 4, 4));
        });
}

PrivacyOverlayView::~PrivacyOverlayView() {
    scheduler_.cancel(elapsedTimer_);
}

std::vector<std::string> PrivacyOverlayView::texts() const {
    if (!isPrimary_ || !guard_)
        return {};
    std::vector<std::string> out{kTitle};
    if (auto since = guard_->since())
        out.push_back(elapsedLine(wallClock_() - *since));
    out.push_back(micRow(guard_->mic()).text);
    out.push_back(cameraRow(guard_->camera()).text);
    out.push_back(screensRow().text);
    out.push_back(kFooter);
    return out;
}

std::vector<PrivacyOverlayView::Line> PrivacyOverlayView::accessibleLines() const {
    if (!isPrimary_ || !guard_)
        return {};
    std::vector<Line> out;
    if (auto since = guard_->since())
        out.push_back({elapsedLine(wallClock_() - *since), elapsedRect_});
    const std::vector<Row> rows{micRow(guard_->mic()), cameraRow(guard_->camera()), screensRow()};
    for (std::size_t i = 0; i < rows.size(); ++i)
        out.push_back({rows[i].text, i < rowRects_.size() ? rowRects_[i] : QRectF()});
    return out;
}

void PrivacyOverlayView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (shownAt_ >= 0)
        return;
    // The first display: the card fades and grows in, the eye bounces once.
    shownAt_ = clock_.now();
    shown_.animate(1, DS::Motion::overlayIn);
    clock_.runUntil(shownAt_ + kBounceSeconds);
    scheduleElapsedTick();
}

void PrivacyOverlayView::scheduleElapsedTick() {
    scheduler_.cancel(elapsedTimer_);
    elapsedTimer_ = 0;
    if (!isPrimary_ || !guard_ || !guard_->since())
        return;
    // The line changes on each whole second counted from `since`.
    const double elapsed = std::max(0.0, wallClock_() - *guard_->since());
    const double wait = 1.0 - std::fmod(elapsed, 1.0);
    elapsedTimer_ = scheduler_.after(wait, [this] {
        elapsedTimer_ = 0;
        update();
        scheduleElapsedTick();
    });
}

void PrivacyOverlayView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (!isPrimary_) {
        const QRectF box(width() / 2.0 - 24, height() / 2.0 - 24, 48, 48);
        paintSymbol(p, box, "eye.slash", white(0.45));
        return;
    }
    paintColumn(p);
}

void PrivacyOverlayView::paintColumn(QPainter& p) {
    if (!guard_)
        return;
    const double shown = std::clamp(shown_.value(), 0.0, 1.0);
    const QFont titleFont = sizedFont(34, QFont::DemiBold);
    const QFont elapsedFont = styledFont(TextStyle::title3);
    const QFont bodyFont = styledFont(TextStyle::body);
    const QFont footerFont = styledFont(TextStyle::callout);
    const std::vector<Row> rows{micRow(guard_->mic()), cameraRow(guard_->camera()), screensRow()};
    const std::optional<double> since = guard_->since();

    // Heights, top to bottom.
    const double textWidth = kCardWidth - 2 * kRowPadX - kSymbolColumn - 2 * kRowSpacing - kIndicator;
    std::vector<double> rowHeights;
    for (const Row& row : rows) {
        const QRectF text =
            QFontMetricsF(bodyFont).boundingRect(QRectF(0, 0, textWidth, 1000), Qt::TextWordWrap, qtext(row.text));
        rowHeights.push_back(std::max({text.height(), 20.0}) + 2 * kRowPadY);
    }
    const double cardHeight = rowHeights[0] + rowHeights[1] + rowHeights[2] + 2;
    const double titleHeight = QFontMetricsF(titleFont).height();
    const double elapsedHeight = since ? 12 + QFontMetricsF(elapsedFont).height() : 0;
    const double footerWidth = std::min<double>(width() - 40, 640);
    const double footerHeight =
        QFontMetricsF(footerFont).boundingRect(QRectF(0, 0, footerWidth, 1000), Qt::TextWordWrap, kFooter).height();
    const double total = 52 + 12 + titleHeight + elapsedHeight + 28 + cardHeight + 28 + footerHeight;

    const QPointF centre(width() / 2.0, height() / 2.0);
    columnRect_ = QRectF(centre.x() - std::max(kCardWidth, footerWidth) / 2, centre.y() - total / 2,
                         std::max(kCardWidth, footerWidth), total);
    spinning_ = std::any_of(rows.begin(), rows.end(), [](const Row& r) { return r.tone == Tone::working; });
    p.save();
    p.setOpacity(shown);
    p.translate(centre);
    p.scale(0.97 + 0.03 * shown, 0.97 + 0.03 * shown);
    p.translate(-centre);

    double y = centre.y() - total / 2;
    // The eye bounces once when the card first shows.
    const double t = shownAt_ >= 0 ? clock_.now() - shownAt_ : kBounceSeconds;
    const double bounce = t < kBounceSeconds ? 1 + 0.12 * std::sin(M_PI * t / kBounceSeconds) : 1.0;
    const double eye = 52 * bounce;
    paintSymbol(p, QRectF(centre.x() - eye / 2, y + 26 - eye / 2, eye, eye), "eye.slash", Qt::white);
    y += 52 + 12;
    p.setPen(Qt::white);
    p.setFont(titleFont);
    p.drawText(QRectF(0, y, width(), titleHeight), Qt::AlignHCenter | Qt::AlignTop, kTitle);
    y += titleHeight;
    if (since) {
        y += 12;
        p.setFont(elapsedFont);
        p.setPen(white(0.6));
        elapsedRect_ = QRectF(0, y, width(), elapsedHeight - 12);
        drawTabularCentred(p, elapsedRect_, qtext(elapsedLine(wallClock_() - *since)));
        y += elapsedHeight - 12;
    }
    y += 28;

    const QRectF card(centre.x() - kCardWidth / 2, y, kCardWidth, cardHeight);
    paintFloatingGlass(p, continuousRoundedRect(card, 18), true, false);
    double rowTop = card.top();
    rowRects_.clear();
    for (std::size_t i = 0; i < rows.size(); ++i) {
        rowRects_.emplace_back(card.left(), rowTop, kCardWidth, rowHeights[i]);
        paintRow(p, rowRects_.back(), rows[i]);
        rowTop += rowHeights[i];
        if (i + 1 < rows.size()) {
            p.fillRect(QRectF(card.left(), rowTop, kCardWidth, 1), DS::hairline());
            rowTop += 1;
        }
    }
    y = card.bottom() + 28;

    p.setFont(footerFont);
    p.setPen(white(0.6));
    p.drawText(QRectF(centre.x() - footerWidth / 2, y, footerWidth, footerHeight),
               Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, kFooter);
    p.restore();
}

void PrivacyOverlayView::paintRow(QPainter& p, const QRectF& box, const Row& row) {
    const QRectF inner = box.adjusted(kRowPadX, kRowPadY, -kRowPadX, -kRowPadY);
    const double mid = inner.center().y();
    paintSymbol(p, QRectF(inner.left() + (kSymbolColumn - 17) / 2, mid - 8.5, 17, 17), row.symbol, white(0.9));

    const QRectF text(inner.left() + kSymbolColumn + kRowSpacing, inner.top(),
                      inner.width() - kSymbolColumn - 2 * kRowSpacing - kIndicator, inner.height());
    p.setFont(styledFont(TextStyle::body));
    p.setPen(Qt::white);
    p.drawText(text, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap, qtext(row.text));

    const QRectF indicator(inner.right() - kIndicator, mid - kIndicator / 2, kIndicator, kIndicator);
    switch (row.tone) {
    case Tone::done:
        paintSymbol(p, indicator.adjusted(2, 2, -2, -2), "checkmark", namedColor(NamedColor::green, true));
        break;
    case Tone::warning:
        paintSymbol(p, indicator.adjusted(1, 1, -1, -1), "exclamationmark.triangle.fill",
                    namedColor(NamedColor::orange, true));
        break;
    case Tone::off:
        paintSymbol(p, indicator.adjusted(3, 3, -3, -3), "minus", white(0.5));
        break;
    case Tone::working: {
        // A small indeterminate spinner: eight spokes, the brightest one turning once a second.
        const double now = clock_.now();
        clock_.runUntil(now + 0.2);
        const int lead = static_cast<int>(std::fmod(now, 1.0) * 8);
        p.save();
        p.translate(indicator.center());
        for (int i = 0; i < 8; ++i) {
            const int age = (lead - i + 8) % 8;
            p.setPen(QPen(white(1.0 - age * 0.1), 2, Qt::SolidLine, Qt::RoundCap));
            const double a = i * M_PI / 4;
            p.drawLine(QPointF(4 * std::cos(a), 4 * std::sin(a)), QPointF(8 * std::cos(a), 8 * std::sin(a)));
        }
        p.restore();
        break;
    }
    }
}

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
    if (!services_.windows && QGuiApplication::platformName() == QLatin1String("xcb")) {
        ownWindows_ = makeWindowSystem();
        services_.windows = ownWindows_.get();
    }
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
            } else if (services_.windows && services_.windows->compositing()) {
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
    const bool layered = mirrorOnLayerSurface(panel, SurfaceRole::overlay, screen);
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
