/*
 * Turns the guard's state into worded rows and paints them as a centred column, or paints a lone
 * crossed-out eye when the view isn't primary. Painting, texts() and accessibleLines() build the
 * rows from the guard through the same functions, so their wording agrees. Painting also stores
 * the rectangles and the spinning flag that accessibleLines() and the frame handler read, so those
 * are as old as the last paint. Repaints are asked for by guard signals, by animation frames and
 * by a timer that follows the elapsed seconds; the first show starts the entry animation and that
 * timer.
 */
#include "ui/privacy/PrivacyOverlayView.h"

#include "ui/common/Colors.h"
#include "ui/common/Design.h"
#include "ui/common/Glass.h"
#include "ui/common/Symbols.h"
#include "ui/common/TabularDigits.h"
#include "ui/common/Text.h"
#include "ui/common/TextStyles.h"
#include "ui/privacy/PrivacyOverlayAccessibility.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace pelmix {
namespace {

constexpr double kCardWidth = 420;
// A row runs padding, symbol, gap, text, gap, indicator. Of the card's 420, 420 - 36 - 26 - 24 -
// 20 = 314 is left for text. paintColumn measures with this sum and paintRow draws with it, so
// both must change together or wrapped text no longer fits its row.
constexpr double kRowPadX = 18, kRowPadY = 14, kRowSpacing = 12, kSymbolColumn = 26, kIndicator = 20;
constexpr double kBounceSeconds = 0.4;

QColor white(double opacity) {
    return withOpacity(Qt::white, opacity);
}

} // namespace

// ---- texts -------------------------------------------------------------------------------------------------------

PrivacyOverlayView::Row PrivacyOverlayView::micRow(const PrivacyGuard::MicState& mic) {
    using M = PrivacyGuard::MicState;
    // The skipped kind leaves the switch for the return at the end, so a row comes back whatever
    // the kind.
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
    // The working tone makes paintRow draw a spinner and keeps the view repainting until the state
    // moves on.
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
    // Nothing to turn off counts as success, hence the done tone.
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
    // Negative, infinite and NaN inputs become 0, since converting a non-finite double to an
    // integer is undefined. Minutes are not folded into hours: 125.9 gives "for 2:05" and 3600
    // gives "for 60:00".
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
    // qOverload<> picks the update() without arguments from QWidget's overloads.
    for (auto signal : {&PrivacyGuard::micChanged, &PrivacyGuard::cameraChanged})
        connect(&guardState, signal, this, qOverload<>(&QWidget::update));
    // A new start time moves the moments at which the second changes, so the timer is set again;
    // without a start time it is only cancelled.
    connect(&guardState, &PrivacyGuard::sinceChanged, this, [this] {
        scheduleElapsedTick();
        update();
    });
    // Only the card moves: the rest of the screen is redrawn only when something else asks for it.
    if (isPrimary_)
        connect(&clock_, &AnimationClock::frame, this, [this] {
            // The extra 0.05 s lets a frame that comes just after the bounce repaint the eye at
            // its resting size.
            const bool bouncing = shownAt_ >= 0 && clock_.now() - shownAt_ <= kBounceSeconds + 0.05;
            // The margin of 4 holds the bouncing eye: at its largest it is 52 × 1.12 = 58.24
            // across and so reaches 3.12 above the column's top.
            if (shown_.isAnimating() || bouncing || spinning_)
                update(columnRect_.toAlignedRect().adjusted(-4, -4, 4, 4));
        });
}

// The pending callback captures this view, so it must not outlive it.
PrivacyOverlayView::~PrivacyOverlayView() {
    scheduler_.cancel(elapsedTimer_);
}

// Lists the texts in the order they are painted, top to bottom. The elapsed line is present only
// while the guard has a start time.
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

// Leaves out the title, which already names the group, and the footer.
std::vector<PrivacyOverlayView::Line> PrivacyOverlayView::accessibleLines() const {
    if (!isPrimary_ || !guard_)
        return {};
    std::vector<Line> out;
    if (auto since = guard_->since())
        out.push_back({elapsedLine(wallClock_() - *since), elapsedRect_});
    const std::vector<Row> rows{micRow(guard_->mic()), cameraRow(guard_->camera()), screensRow()};
    // Row rectangles exist only after the first paint; until then a line is reported with an empty
    // one.
    for (std::size_t i = 0; i < rows.size(); ++i)
        out.push_back({rows[i].text, i < rowRects_.size() ? rowRects_[i] : QRectF()});
    return out;
}

void PrivacyOverlayView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // A negative shownAt_ means never shown. The controller hides and shows its panels again after
    // fading in, and this test keeps that from replaying the animation.
    if (shownAt_ >= 0)
        return;
    // The first display: the card fades and grows in, the eye bounces once.
    shownAt_ = clock_.now();
    shown_.animate(1, design::Motion::overlayIn);
    // The bounce is worked out from the clock's time while painting, not by an animated value, so
    // the clock has to be asked to run for it.
    clock_.runUntil(shownAt_ + kBounceSeconds);
    scheduleElapsedTick();
}

// Sets a one-shot timer that sets itself again. Cancelling first keeps at most one pending,
// whether the call comes from the first show, a new start time or the timer itself.
void PrivacyOverlayView::scheduleElapsedTick() {
    scheduler_.cancel(elapsedTimer_);
    elapsedTimer_ = 0;
    if (!isPrimary_ || !guard_ || !guard_->since())
        return;
    // The line changes on each whole second counted from `since`.
    const double elapsed = std::max(0.0, wallClock_() - *guard_->since());
    // The wait is above 0 and at most 1: 12.3 s elapsed gives 0.7, and exactly 12 gives a full
    // second. Measuring from the wall clock each time keeps late callbacks from adding up.
    const double wait = 1.0 - std::fmod(elapsed, 1.0);
    elapsedTimer_ = scheduler_.after(wait, [this] {
        // This timer has fired, so its id is dropped before scheduleElapsedTick() would cancel it.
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

// Works in two passes: all heights are measured first, because the total is needed to centre the
// column, then y walks down it while drawing.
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
        // The floor of 20 is the indicator's height, so even a short row is at least 20 + 28 = 48
        // high.
        rowHeights.push_back(std::max({text.height(), 20.0}) + 2 * kRowPadY);
    }
    // The extra 2 is for the two hairlines of 1 between the three rows, which the drawing loop
    // also adds to rowTop.
    const double cardHeight = rowHeights[0] + rowHeights[1] + rowHeights[2] + 2;
    const double titleHeight = QFontMetricsF(titleFont).height();
    // Includes the gap of 12 above the line, which is taken off again when its rectangle is made.
    const double elapsedHeight = since ? 12 + QFontMetricsF(elapsedFont).height() : 0;
    const double footerWidth = std::min<double>(width() - 40, 640);
    const double footerHeight =
        QFontMetricsF(footerFont).boundingRect(QRectF(0, 0, footerWidth, 1000), Qt::TextWordWrap, kFooter).height();
    // These terms mirror the steps y takes below; a changed gap has to change in both places or
    // the column sits off centre.
    const double total = 52 + 12 + titleHeight + elapsedHeight + 28 + cardHeight + 28 + footerHeight;

    const QPointF centre(width() / 2.0, height() / 2.0);
    columnRect_ = QRectF(centre.x() - std::max(kCardWidth, footerWidth) / 2, centre.y() - total / 2,
                         std::max(kCardWidth, footerWidth), total);
    // Read by the frame handler. The paint that finds no working row clears it, and the spinner's
    // repaints end.
    spinning_ = std::any_of(rows.begin(), rows.end(), [](const Row& r) { return r.tone == Tone::working; });
    p.save();
    p.setOpacity(shown);
    // Scaling works about the origin, so the centre is moved there and back. The column grows in
    // place from 97% to full size as it fades in.
    p.translate(centre);
    p.scale(0.97 + 0.03 * shown, 0.97 + 0.03 * shown);
    p.translate(-centre);

    double y = centre.y() - total / 2;
    // The eye bounces once when the card first shows.
    const double t = shownAt_ >= 0 ? clock_.now() - shownAt_ : kBounceSeconds;
    // Half a sine wave: the factor is 1 at the start, 1.12 after 0.2 s and 1 again at 0.4 s.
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
    // Rebuilt on each paint in the order of the rows, which accessibleLines() relies on to match
    // them by index.
    rowRects_.clear();
    for (std::size_t i = 0; i < rows.size(); ++i) {
        rowRects_.emplace_back(card.left(), rowTop, kCardWidth, rowHeights[i]);
        paintRow(p, rowRects_.back(), rows[i]);
        rowTop += rowHeights[i];
        if (i + 1 < rows.size()) {
            p.fillRect(QRectF(card.left(), rowTop, kCardWidth, 1), design::hairline());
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
    // The insets size each mark within the 20 square: 16 for the checkmark, 18 for the triangle,
    // 14 for the minus.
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
        // Each paint asks for a little more clock time, so frames keep coming while the spinner is
        // drawn and nobody has to stop it.
        clock_.runUntil(now + 0.2);
        // At 12.3 s the fraction 0.3 × 8 = 2.4 makes spoke 2 the lead.
        const int lead = static_cast<int>(std::fmod(now, 1.0) * 8);
        p.save();
        p.translate(indicator.center());
        for (int i = 0; i < 8; ++i) {
            // Adding 8 keeps the remainder from going negative. With lead 2, spoke 2 has age 0 and
            // full opacity, spoke 1 has 0.9, and spoke 3, the next to lead, has age 7 and 0.3.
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

} // namespace pelmix
