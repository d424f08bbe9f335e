/*
 * Draws the feedback from three sources: the model's values, the geometry feedbackLayout derives
 * from them, and two animations. A token change calls replay, which restarts the animations; each
 * clock frame then repaints the area movingRect gives, and paintEvent reads the animations'
 * current values. The token is the only model signal the view listens to, so zone, grid and action
 * must be set before it is bumped. In capsule-only mode nothing is animated and the capsule fills
 * the view.
 */
#include "ui/feedback/FeedbackView.h"

#include "ui/common/ActionGlyph.h"
#include "ui/common/Colors.h"
#include "ui/common/Design.h"
#include "ui/common/Glass.h"
#include "ui/common/Symbols.h"
#include "ui/common/TextStyles.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace pelmix {
namespace {

constexpr double kGlyphSize = 20;
constexpr double kLabelSpacing = design::space::s; // between a label's icon and its text

QFont titleFont() {
    return styledFont(TextStyle::title3, QFont::DemiBold);
}
QFont hintFont() {
    return styledFont(TextStyle::callout, QFont::Medium);
}
// The hint's symbol is as tall as its text's capitals and descenders, like a symbol set in that font.
double hintSymbolSize() {
    return QFontMetricsF(hintFont()).height();
}

// Rules out zero rows or columns before feedbackLayout divides by them.
bool placeable(const Grid& grid) {
    return grid.rows >= 1 && grid.cols >= 1 && grid.rows <= Grid::kMaxSide && grid.cols <= Grid::kMaxSide;
}

} // namespace

FeedbackLayout feedbackLayout(std::optional<int> zone, const Grid& grid, const std::optional<ZoneAction>& action,
                              QSizeF screen) {
    FeedbackLayout layout;
    const double W = screen.width(), H = screen.height();
    if (!zone || !action) {
        layout.hint = true;
        layout.drawable = true;
        layout.text = kFeedbackHint;
        layout.centre = QPointF(W * 0.5, H - 96);
        return layout;
    }
    // Set before the zone is checked, so a layout that cannot be drawn still carries its title.
    layout.text = QString::fromStdString(action->title());
    if (!placeable(grid) || *zone < 0 || *zone >= grid.count())
        return layout;
    layout.drawable = true;
    // Zones count row by row from the top left. On a 1920×1080 screen with a 2×2 grid, zone 3 is
    // column 1, row 1: cells are 960×540, the centre is (1440, 810) and the ripple's square has
    // sides of 0.9 × 540 = 486.
    const double w = W / double(grid.cols), h = H / double(grid.rows);
    const int col = *zone % int(grid.cols), row = *zone / int(grid.cols);
    layout.centre = QPointF(w * (col + 0.5), h * (row + 0.5));
    const double side = 0.9 * std::min(w, h);
    layout.rippleSquare = QRectF(layout.centre.x() - side / 2, layout.centre.y() - side / 2, side, side);
    return layout;
}

// The clamp takes off the spring's overshoot. A value that is not finite counts as fully shown, so
// the capsule stays visible.
double capsuleOpacity(double shown) {
    return std::isfinite(shown) ? std::clamp(shown, 0.0, 1.0) : 1.0;
}

double capsuleScale(double shown, bool hint, bool reduceMotion) {
    if (hint || reduceMotion || !std::isfinite(shown))
        return 1.0;
    // Not clamped, so the overshoot shows as a slight swell: 0 gives 0.92, 1 gives 1.0 and 1.05
    // gives 1.004.
    return 0.92 + 0.08 * shown;
}

FeedbackView::FeedbackView(FeedbackModel& model, AnimationClock& clock, QWidget* parent, AppIcons& icons)
    : QWidget(parent), model_(model), icons_(icons), shown_(clock, 0), ripple_(clock) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_TranslucentBackground);
    QObject::connect(&model_, &FeedbackModel::tokenChanged, this, [this] { replay(); });
    QObject::connect(&clock, &AnimationClock::frame, this, [this] {
        // Repaints the moving part alone, as the view can be as large as the screen.
        if (const QRect moving = movingRect(); !moving.isEmpty())
            update(moving);
    });
}

QRect FeedbackView::movingRect() const {
    if (capsuleOnly_)
        return {};
    // The same layout call as in paintEvent, so the repainted area follows what is drawn.
    const FeedbackLayout layout = feedbackLayout(model_.zone(), model_.grid(), model_.action(), QSizeF(size()));
    if (!layout.drawable)
        return {};
    QRectF moving;
    if (shown_.isAnimating()) {
        const QSizeF capsule = capsuleSize();
        moving = QRectF(layout.centre.x() - capsule.width() / 2, layout.centre.y() - capsule.height() / 2,
                        capsule.width(), capsule.height());
    }
    if (!layout.hint && ripple_.isAnimating()) {
        // The outer ring grows to 1.1 times the square's side, its 2-px border scaled with it.
        const double side = layout.rippleSquare.width();
        // Growing to 1.1 times the side adds 0.05 of it at each edge, and the 3 px cover the
        // scaled border. A side of 486 gives a reach of 27.3.
        const double reach = 0.05 * side + 3;
        moving = moving.united(layout.rippleSquare.adjusted(-reach, -reach, reach, reach));
    }
    return moving.toAlignedRect().adjusted(-2, -2, 2, 2);
}

void FeedbackView::setCapsuleOnly(bool capsuleOnly) {
    if (capsuleOnly_ == capsuleOnly)
        return;
    capsuleOnly_ = capsuleOnly;
    update();
}

void FeedbackView::replay() {
    // Hidden at once, then popped in with the feedback spring; the ripple starts again.
    // The desktop's reduce-motion setting is read once per show, not on every frame of it.
    reduce_ = reduceMotion_ && reduceMotion_();
    if (capsuleOnly_) {
        // The capsule-only window neither fades nor scales and has no ripple: nothing to animate.
        shown_.set(1);
        // Ends a ripple that may still be running from a show before the mode changed.
        ripple_.rest();
    } else {
        shown_.set(0);
        // Runs with reduced motion too: the opacity still follows it, while capsuleScale stays at
        // 1.
        shown_.animate(1, design::Motion::feedback);
        if (model_.showsHint())
            ripple_.rest(); // the hint has no ripple
        else
            ripple_.play();
    }
    update();
}

// The paddings here, 16 and 9 for the hint, 18 and 11 for an action, are matched by the offsets in
// paintCapsule; change them together or the text no longer fits its capsule. Sizes are rounded up,
// so a fraction of a pixel is not lost from the text.
QSizeF FeedbackView::capsuleSize() const {
    if (model_.showsHint()) {
        const double text = QFontMetricsF(hintFont()).horizontalAdvance(kFeedbackHint);
        const double height = std::max(hintSymbolSize(), QFontMetricsF(hintFont()).height());
        return {std::ceil(16 + hintSymbolSize() + kLabelSpacing + text + 16), std::ceil(9 + height + 9)};
    }
    // The action is present here: showsHint() is true whenever it is missing.
    const QString title = QString::fromStdString(model_.action()->title());
    const double text = QFontMetricsF(titleFont()).horizontalAdvance(title);
    const double height = std::max(glyphBox(kGlyphSize), QFontMetricsF(titleFont()).height());
    return {std::ceil(18 + glyphBox(kGlyphSize) + kLabelSpacing + text + 18), std::ceil(11 + height + 11)};
}

void FeedbackView::paintCapsule(QPainter& painter, const QRectF& rect, bool hint) {
    // A window cut to the capsule fills all of itself: its shape is whole pixels, and an outline's partly covered
    // pixels would show darkened towards black where nothing can show through them.
    QPainterPath whole;
    whole.addRect(rect);
    paintFloatingGlass(painter, capsuleOnly_ ? whole : capsule(rect), true, capsuleOnly_);
    painter.setPen(Qt::white);
    if (hint) {
        const double symbol = hintSymbolSize();
        const QRectF icon(rect.left() + 16, rect.center().y() - symbol / 2, symbol, symbol);
        paintSymbol(painter, icon.adjusted(1, 1, -1, -1), "questionmark.circle", Qt::white);
        painter.setFont(hintFont());
        painter.drawText(QRectF(icon.right() + kLabelSpacing, rect.top(), rect.right() - icon.right(), rect.height()),
                         Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, kFeedbackHint);
        return;
    }
    // Callers pass the layout's hint flag, which is false only when both zone and action are set,
    // so the action can be read.
    const ZoneAction& action = *model_.action();
    const double box = glyphBox(kGlyphSize);
    const QPointF glyphCentre(rect.left() + 18 + box / 2, rect.center().y());
    paintActionGlyph(painter, glyphCentre, action, kGlyphSize, true, icons_);
    painter.setFont(titleFont());
    const double textLeft = rect.left() + 18 + box + kLabelSpacing;
    // The text's box runs on through the right padding, which leaves some slack before a title
    // would be cut.
    painter.drawText(QRectF(textLeft, rect.top(), rect.right() - textLeft, rect.height()),
                     Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, QString::fromStdString(action.title()));
}

void FeedbackView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const FeedbackLayout layout = feedbackLayout(model_.zone(), model_.grid(), model_.action(), QSizeF(size()));
    if (!layout.drawable)
        return;
    const double shown = shown_.value();
    const bool reduce = reduce_;

    // The view is then already sized to the capsule and its window placed where the capsule
    // belongs, so the layout's centre, worked out from this small size, is not used.
    if (capsuleOnly_) {
        // The window is the capsule: nothing can show through it, so it neither fades nor scales.
        paintCapsule(painter, QRectF(rect()), layout.hint);
        return;
    }
    // Painted before the capsule, which lies over it, and outside the save and restore below, so
    // the pop's opacity and scale do not touch the ripple.
    if (!layout.hint) {
        const ActionKind kind = model_.action()->kind;
        // The kind none takes plain white instead of a tint.
        const QColor color = kind == ActionKind::none ? QColor(Qt::white) : tintColor(tint(kind), true);
        paintRipple(painter, layout.rippleSquare, color, ripple_.progress(), reduce);
    }
    const QSizeF size = capsuleSize();
    const QRectF rect(layout.centre.x() - size.width() / 2, layout.centre.y() - size.height() / 2, size.width(),
                      size.height());
    painter.save();
    painter.setOpacity(capsuleOpacity(shown));
    if (const double scale = capsuleScale(shown, layout.hint, reduce); scale != 1.0) {
        // Moves the origin to the capsule's centre and back, so it scales around that point: at
        // 0.92 a spot 100 px to the right of the centre lands 92 px from it.
        painter.translate(rect.center());
        painter.scale(scale, scale);
        painter.translate(-rect.center());
    }
    paintCapsule(painter, rect, layout.hint);
    painter.restore();
}

} // namespace pelmix
