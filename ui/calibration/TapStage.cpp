#include "ui/calibration/TapStage.h"

#include "ui/common/Colors.h"
#include "ui/common/Curves.h"
#include "ui/common/Design.h"
#include "ui/common/Glass.h"
#include "ui/common/Ripple.h"
#include "ui/common/Symbols.h"
#include "ui/common/TextStyles.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <string>

namespace pelmix {

namespace {

constexpr double kBreathe = 1.1; // seconds each way
constexpr double kMeterWidth = 130;

// A borderless button of the HUD: its symbol and its title and nothing around them, so the row's spacing is the
// space seen between its items (a flat push button keeps the style's minimum width, and its label floats in it).
class HudButton : public QPushButton {
public:
    static constexpr int kSymbol = 16;
    static constexpr int kSymbolGap = 4;

    HudButton(std::string_view symbol, const QString& title, QWidget* parent)
        : QPushButton(title, parent), symbol_(symbol) {
        setFlat(true);
        setFocusPolicy(Qt::NoFocus);
        setFont(styledFont(TextStyle::callout));
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }
    QSize sizeHint() const override {
        const QFontMetrics metrics(font());
        return {kSymbol + kSymbolGap + metrics.horizontalAdvance(text()), std::max(kSymbol, metrics.height()) + 8};
    }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Dimmed while disabled, as the palette says, and while pressed.
        QColor ink = palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText);
        if (isDown())
            ink = withOpacity(ink, ink.alphaF() * 0.6);
        const double middle = height() / 2.0;
        paintSymbol(painter, QRectF(0, middle - kSymbol / 2.0, kSymbol, kSymbol), symbol_, ink);
        painter.setPen(ink);
        painter.setFont(font());
        painter.drawText(QRect(kSymbol + kSymbolGap, 0, width() - kSymbol - kSymbolGap, height()),
                         Qt::AlignLeft | Qt::AlignVCenter, text());
    }

private:
    std::string symbol_;
};

QPushButton* hudButton(const char* name, std::string_view symbol, const QString& title, QWidget* parent) {
    auto* button = new HudButton(symbol, title, parent);
    button->setObjectName(name);
    return button;
}

QFrame* divider(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::VLine);
    line->setFixedHeight(24);
    line->setStyleSheet("color: rgba(255,255,255,40);");
    return line;
}

} // namespace

// --- TapTarget ---

TapTarget::TapTarget(AnimationClock& clock, Scheduler& scheduler, ReduceMotion reduceMotion, QWidget* parent)
    : QWidget(parent), clock_(clock), scheduler_(scheduler), reduceMotion_(std::move(reduceMotion)),
      opacity_(clock, 1) {
    setObjectName("tapTarget");
    setAccessibleName("Tap here");
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFixedSize(58, 58);
    // Fading in or out follows the shared clock's frames; the breathing has its own slower timeline.
    QObject::connect(&clock_, &AnimationClock::frame, this, [this] {
        if (isVisible() && opacity_.isAnimating())
            update();
    });
}

TapTarget::~TapTarget() {
    stopBreathing();
}

std::pair<double, double> TapTarget::ring(double t, bool reduceMotion) {
    // Forth and back along an ease-in-out: 0 → 1 over 1.1 s, then 1 → 0, forever.
    const double cycle = std::fmod(std::max(0.0, t), 2 * kBreathe);
    const double leg = cycle < kBreathe ? cycle : 2 * kBreathe - cycle;
    const double p = curveProgress(Ease::inOut(kBreathe), leg);
    const double scale = reduceMotion ? 1.0 : 1.0 + 0.12 * p;
    return {scale, 0.95 + (0.55 - 0.95) * p};
}

void TapTarget::fadeIn() {
    opacity_.set(0);
    opacity_.animate(1, design::Motion::state);
    update();
}

void TapTarget::fadeOut() {
    opacity_.animate(0, design::Motion::state);
    update();
}

void TapTarget::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    start_ = clock_.now();
    // The ring moves by less than a tenth of a point from one frame to the next at this rate, and a frame of
    // the shared clock's rate would wake the program twice as often for as long as the wizard is open.
    if (!breathing_)
        breathing_ = scheduler_.every(kBreathingFrame, [this] { update(); });
}

void TapTarget::hideEvent(QHideEvent* event) {
    stopBreathing();
    QWidget::hideEvent(event);
}

void TapTarget::stopBreathing() {
    if (breathing_)
        scheduler_.cancel(breathing_);
    breathing_ = 0;
}

void TapTarget::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const auto [scale, opacity] = ring(clock_.now() - start_, reduceMotion_ && reduceMotion_());
    painter.setOpacity(std::clamp(this->opacity(), 0.0, 1.0));
    const QPointF c = QRectF(rect()).center();
    const double r = 23 * scale - 1; // the border lies inside the 46-point frame
    // The ring is drawn in bands a few rows high, each clipped to whole pixel rows, which gives the same pixels:
    // the raster engine hands a fill of a hundred row pieces or more to the thread pool and waits for it, and
    // the whole ring would take that detour on every frame.
    const int band = std::max(1, int(8 / std::max(1.0, devicePixelRatioF())));
    painter.setPen(QPen(withOpacity(Qt::white, 0.9 * opacity), 2));
    painter.setBrush(Qt::NoBrush);
    for (int top = 0; top < height(); top += band) {
        painter.setClipRect(QRect(0, top, width(), band));
        painter.drawEllipse(c, r, r);
    }
    painter.setClipping(false);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::white);
    painter.drawEllipse(c, 5, 5);
}

// --- StrengthMeter ---

StrengthMeter::StrengthMeter(AnimationClock& clock, QWidget* parent)
    : QWidget(parent), fill_(clock, 0), word_(clock, TextTransition::crossFade) {
    setObjectName("strengthMeter");
    setFixedSize(sizeHint());
    setReading(std::nullopt, 1, 0);
    QObject::connect(&clock, &AnimationClock::frame, this, [this] {
        if (fill_.isAnimating() || word_.isAnimating())
            update();
    });
}

void StrengthMeter::setReading(std::optional<double> strength, double minimum, std::int64_t id) {
    reading_ = strengthReading(strength, minimum, AppModel::gentlerAbove, kMeterWidth);
    // A new measurement moves the meter; anything else (a changed minimum) shows at once.
    const bool measured = id_ >= 0 && id != id_;
    id_ = id;
    const QColor color = reading_.color ? namedColor(*reading_.color, true) : secondaryColor(palette());
    if (measured)
        fill_.animate(reading_.fill, design::Motion::feedback);
    else if (fill_.target() != reading_.fill)
        fill_.set(reading_.fill);
    word_.set(reading_.word, color, measured, design::Motion::feedback);
    setAccessibleName(reading_.accessibleName);
    update();
}

QSize StrengthMeter::sizeHint() const {
    const QFontMetrics metrics(styledFont(TextStyle::callout, QFont::DemiBold));
    return {int(kMeterWidth), metrics.height() + 5 + 10};
}

void StrengthMeter::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor color = word_.color();
    const QFont font = styledFont(TextStyle::callout, QFont::DemiBold);
    const QFontMetrics metrics(font);
    word_.paint(painter, QRectF(0, 0, width(), metrics.height()), Qt::AlignLeft, font);
    const double top = metrics.height() + 5 + 2;
    const QRectF bar(0, top, kMeterWidth, 6);
    painter.setPen(Qt::NoPen);
    painter.setBrush(withOpacity(Qt::white, 0.12));
    painter.drawPath(capsule(bar));
    const double fill = std::clamp(shownFill(), 0.0, kMeterWidth);
    if (fill > 0) {
        painter.setBrush(color);
        painter.drawPath(capsule(QRectF(0, top, fill, 6)));
    }
    painter.setBrush(withOpacity(Qt::white, 0.7));
    painter.drawRect(QRectF(reading_.tick, top - 2, 1.5, 10));
}

// --- ZoneCell ---

ZoneCell::ZoneCell(AnimationClock& clock, std::int64_t index, QWidget* parent)
    : QWidget(parent), index_(index), ripple_(new Ripple(clock, Qt::white, 0, this)), emphasis_(clock, 0),
      instruction_(clock, TextTransition::countUp) {
    setObjectName(QString("zone%1").arg(index));
    ripple_->setAttribute(Qt::WA_TransparentForMouseEvents);
    QObject::connect(&clock, &AnimationClock::frame, this, [this] {
        if (emphasis_.isAnimating() || instruction_.isAnimating())
            update();
    });
}

void ZoneCell::set(const Grid& grid, bool isTarget, std::int64_t shown, std::int64_t perZone, std::int64_t remaining,
                   bool animate) {
    target_ = isTarget;
    full_ = shown >= perZone;
    placement_ = blockPlacement(grid, index_, isTarget);
    targetPlacement_ = blockPlacement(grid, index_, true);
    const QStringList target = {QString("Zone %1").arg(index_ + 1), instructionText(remaining),
                                "A quick, light flick. Wait for the screen to settle between taps"};
    const QStringList other = {QString::number(index_ + 1), QString("%1 of %2").arg(shown).arg(perZone)};
    lines_ = isTarget ? target : other;
    otherLines_ = isTarget ? other : target;
    // The instruction's number rolls while the zone stays the target; a zone becoming the target cross-fades.
    const bool rolls = animate && isTarget && emphasis_.target() == 1;
    instruction_.set(instructionText(remaining), Qt::white, rolls, design::Motion::state);
    if (animate)
        emphasis_.animate(isTarget ? 1 : 0, design::Motion::state);
    else
        emphasis_.set(isTarget ? 1 : 0);
    setAccessibleName(zoneAccessibleText(index_, isTarget, shown, perZone));
    ripple_->setColor(accentColor(palette()));
    update();
}

void ZoneCell::playRipple(std::int64_t id) {
    ripple_->setTrigger(id);
}

void ZoneCell::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    ripple_->setGeometry(rect().adjusted(40, 40, -40, -40));
}

void ZoneCell::paintEvent(QPaintEvent* event) {
    // Only what lies in the exposed rectangle is drawn, which gives the same pixels: the breathing dot repaints a
    // small square of the cell on every frame, and a fill of the whole cell would still be rasterised (and split
    // among the raster threads) in full however small the clip, and its text laid out again.
    const QRectF exposed(event->rect());
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor accent = accentColor(palette());
    const QRectF cell(rect());
    const double e = std::clamp(emphasis(), 0.0, 1.0);
    if (e > 0) {
        painter.fillRect(cell.intersected(exposed), withOpacity(accent, 0.28 * e));
        // The 3-point border lies within the cell's outer 3 points.
        if (!cell.adjusted(4, 4, -4, -4).contains(exposed)) {
            painter.setPen(QPen(withOpacity(accent, e), 3));
            painter.drawRect(cell.adjusted(1.5, 1.5, -1.5, -1.5));
        }
    }
    // While the cell changes, one block fades out where it stood and the other fades in at its own place.
    paintBlock(painter, true, e, exposed);
    paintBlock(painter, false, 1 - e, exposed);
}

void ZoneCell::paintBlock(QPainter& painter, bool target, double opacity, const QRectF& exposed) {
    if (opacity <= 0)
        return;
    struct Line {
        QFont font;
        QColor color;
    };
    std::vector<Line> styles;
    if (target)
        styles = {{styledFont(TextStyle::headline), withOpacity(Qt::white, 0.75)},
                  {styledFont(TextStyle::title3, QFont::DemiBold), Qt::white},
                  {styledFont(TextStyle::callout), withOpacity(Qt::white, 0.7)}};
    else
        styles = {{sizedFont(44, QFont::DemiBold), withOpacity(Qt::white, 0.22)},
                  {styledFont(TextStyle::callout), withOpacity(Qt::white, full_ ? 0.55 : 0.35)}};
    const QStringList& lines = target == target_ ? lines_ : otherLines_;
    const BlockPlacement placement = target ? targetPlacement_ : BlockPlacement::middle;
    const QRectF cell(rect());
    const double padX = 16, padY = target ? 28 : 16;
    const double width = std::max(0.0, cell.width() - 2 * padX);
    double height = 0;
    for (const auto& style : styles)
        height += QFontMetricsF(style.font).height();
    height += 8 * double(styles.size() - 1);
    double y = cell.center().y() - height / 2;
    if (placement == BlockPlacement::top)
        y = padY;
    else if (placement == BlockPlacement::bottom)
        y = cell.height() - padY - height;
    painter.save();
    painter.setOpacity(opacity);
    for (std::size_t i = 0; i < styles.size() && i < std::size_t(lines.size()); ++i) {
        const double lineHeight = QFontMetricsF(styles[i].font).height();
        const QRectF box(padX, y, width, lineHeight);
        y += lineHeight + 8;
        // A line's glyphs stay well within a line height around its box.
        if (!box.adjusted(-lineHeight, -lineHeight, lineHeight, lineHeight).intersects(exposed))
            continue;
        QFont font = styles[i].font;
        // One line each: shrink to 60 % before eliding.
        QFontMetricsF metrics(font);
        const double natural = metrics.horizontalAdvance(lines[int(i)]);
        if (natural > width && natural > 0) {
            font.setPixelSize(std::max(1, int(font.pixelSize() * std::max(0.6, width / natural))));
            metrics = QFontMetricsF(font);
        }
        const bool instruction = target && i == 1;
        if (instruction && metrics.horizontalAdvance(lines[int(i)]) <= width) {
            instruction_.paint(painter, box, Qt::AlignHCenter, font);
        } else {
            painter.setFont(font);
            painter.setPen(styles[i].color);
            painter.drawText(box, Qt::AlignCenter, metrics.elidedText(lines[int(i)], Qt::ElideRight, width));
        }
    }
    painter.restore();
}

// --- TapStage ---

namespace {

// The grid lines, over the cells and the dot, and under the HUD: the glass shows what lies behind it, but not a
// hairline through it, as a blurred backdrop would not.
class GridLines : public QWidget {
public:
    explicit GridLines(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_TransparentForMouseEvents); }
    Grid grid;
    // The glass the lines pass under, a sibling of the lines.
    const FloatingGlass* cover = nullptr;

protected:
    void paintEvent(QPaintEvent*) override {
        if (grid.cols < 1 || grid.rows < 1)
            return;
        QPainter painter(this);
        if (cover && cover->isVisible()) {
            QPainterPath open;
            open.addRect(QRectF(rect()));
            painter.setClipPath(open.subtracted(cover->outline().translated(cover->pos() - pos())));
        }
        painter.setPen(QPen(design::hairline(), 1));
        const double w = double(width()) / double(grid.cols), h = double(height()) / double(grid.rows);
        for (std::int64_t c = 1; c < grid.cols; ++c)
            painter.drawLine(QPointF(w * double(c), 0), QPointF(w * double(c), height()));
        for (std::int64_t r = 1; r < grid.rows; ++r)
            painter.drawLine(QPointF(0, h * double(r)), QPointF(width(), h * double(r)));
    }
};

} // namespace

TapStage::TapStage(StageContext context, const CalibrationState& state, QWidget* parent)
    : Stage(std::move(context), parent), cal_(state) {
    setObjectName("TapStage");
    lines_ = new GridLines(this);

    auto* content = new QWidget;
    auto* row = new QHBoxLayout(content);
    row->setContentsMargins(18, 10, 18, 10);
    row->setSpacing(14);
    auto* scope = new QLabel(content);
    scope->setPixmap(
        symbolPixmap("scope", secondaryColor(palette()), QFontMetrics(styledFont(TextStyle::headline)).height()));
    row->addWidget(scope);
    auto* column = new QVBoxLayout;
    column->setSpacing(5);
    title_ = new TransitionLabel(context_.clock, TextTransition::crossFade, content);
    title_->setObjectName("hudTitle");
    title_->setFont(styledFont(TextStyle::callout, QFont::DemiBold));
    progress_ = new QProgressBar(content);
    progress_->setObjectName("hudProgress");
    progress_->setFixedSize(200, 4);
    progress_->setTextVisible(false);
    column->addWidget(title_);
    column->addWidget(progress_);
    row->addLayout(column);
    counter_ = new TransitionLabel(context_.clock, TextTransition::countUp, content);
    counter_->setObjectName("hudCounter");
    counter_->setFont(styledFont(TextStyle::callout));
    row->addWidget(counter_);
    row->addWidget(divider(content));
    meter_ = new StrengthMeter(context_.clock, content);
    row->addWidget(meter_);
    row->addWidget(divider(content));
    undo_ = hudButton("undo", "arrow.uturn.backward", "Undo", content);
    stop_ = hudButton("stop", "xmark", "Stop", content);
    // Escape also ends the calibration through the window's key filter, which keeps this shortcut from firing a
    // second time.
    stop_->setShortcut(QKeySequence(Qt::Key_Escape));
    row->addWidget(undo_);
    row->addWidget(stop_);
    row->setSizeConstraint(QLayout::SetFixedSize);
    auto* glass = floatingGlassCapsule(content);
    hud_ = glass;
    hud_->setParent(this);
    hud_->setObjectName("hud");
    static_cast<GridLines*>(lines_)->cover = glass;
    QObject::connect(undo_, &QPushButton::clicked, this, [this] { context_.app.undoLastCalibrationTap(); });
    QObject::connect(stop_, &QPushButton::clicked, this, [this] { context_.app.endCalibration(); });
    QObject::connect(&context_.app, &AppModel::rippleChanged, this, [this] {
        const auto& ripple = context_.app.ripple();
        if (!ripple || (lastRipple_ && *lastRipple_ == ripple->id))
            return;
        lastRipple_ = ripple->id;
        if (auto* cell = zone(int(ripple->zone)))
            cell->playRipple(ripple->id);
    });
    if (context_.app.ripple())
        lastRipple_ = context_.app.ripple()->id;
    // The dot that faded out goes once its fade is over.
    QObject::connect(&context_.clock, &AnimationClock::frame, this, [this] {
        if (leaving_ && !leaving_->isFading()) {
            delete leaving_;
            leaving_ = nullptr;
        }
    });

    rebuildCells();
    refresh(state);
    built_ = true;
}

TapStage::~TapStage() {
    for (auto id : clearings_)
        context_.scheduler.cancel(id);
}

ZoneCell* TapStage::zone(int index) const {
    return index >= 0 && index < int(cells_.size()) ? cells_[std::size_t(index)] : nullptr;
}

void TapStage::rebuildCells() {
    for (auto* cell : cells_)
        delete cell;
    cells_.clear();
    for (std::int64_t i = 0; i < cal_.grid.count(); ++i) {
        auto* cell = new ZoneCell(context_.clock, i, this);
        cell->show();
        cells_.push_back(cell);
    }
    static_cast<GridLines*>(lines_)->grid = cal_.grid;
    delete target_;
    target_ = nullptr;
    delete leaving_;
    leaving_ = nullptr;
    targetIndex_.reset();
}

void TapStage::refresh(const CalibrationState& state) {
    const bool newVerdict = state.flashID != cal_.flashID;
    const bool newGrid = state.grid != cal_.grid;
    cal_ = state;
    if (newGrid)
        rebuildCells();
    if (newVerdict)
        showRefusal(state);
    updateCells();
    updateHud();
    layoutChildren();
}

void TapStage::showRefusal(const CalibrationState& state) {
    if (!state.flash || state.flash->kind != CalibrationState::Flash::Kind::ignored)
        return;
    ignoredText_ = refusalText(state.flash->text);
    // Each refusal clears whatever message is up when its own time comes.
    auto id = std::make_shared<Scheduler::TimerID>(0);
    *id = context_.scheduler.after(kRefusalShown, [this, id] {
        std::erase(clearings_, *id);
        ignoredText_.reset();
        updateHud();
        layoutChildren();
    });
    clearings_.push_back(*id);
}

void TapStage::updateCells() {
    const auto target = cal_.target();
    std::optional<std::int64_t> t = target ? zoneIndex(*target) : std::nullopt;
    if (t && (*t < 0 || *t >= cal_.grid.count()))
        t.reset();
    for (std::size_t i = 0; i < cells_.size(); ++i) {
        const auto label = zoneLabel(std::int64_t(i));
        const bool isTarget = t && *t == std::int64_t(i);
        cells_[i]->set(cal_.grid, isTarget, shownCount(cal_.perZone, context_.app.usableCount(label)), cal_.perZone,
                       cal_.remainingInBlock(), built_);
    }
    if (t != targetIndex_) {
        // A new target is a new dot: it fades in and breathes from the start, while the old one fades out.
        delete leaving_;
        leaving_ = nullptr;
        if (target_ && built_) {
            leaving_ = target_;
            leaving_->fadeOut();
        } else {
            delete target_;
        }
        target_ = nullptr;
        targetIndex_ = t;
        if (t) {
            target_ = new TapTarget(context_.clock, context_.scheduler, context_.reduceMotion, this);
            if (built_)
                target_->fadeIn();
            target_->show();
        }
    }
}

void TapStage::updateHud() {
    const bool refused = ignoredText_.has_value();
    // A refusal and its clearing cross-fade the title.
    title_->setText(refused ? *ignoredText_ : "Calibrating " + QString::fromStdString(cal_.grid.title()),
                    refused ? namedColor(NamedColor::orange, true) : primaryColor(palette()), built_,
                    design::Motion::state);
    const int total = int(cal_.sequence.size());
    progress_->setRange(0, std::max(1, total));
    progress_->setValue(int(std::clamp<std::int64_t>(cal_.position, 0, std::max(1, total))));
    // The digits roll each time the position changes.
    counter_->setText(QString("%1 of %2").arg(cal_.position).arg(total), secondaryColor(palette()), built_,
                      design::Motion::feedback);
    meter_->setReading(cal_.lastStrength, context_.app.minTapStrength(), cal_.strengthID);
    undo_->setEnabled(cal_.position > 0);
}

void TapStage::layoutChildren() {
    const QSizeF size(this->size());
    const std::int64_t cols = std::max<std::int64_t>(1, cal_.grid.cols),
                       rows = std::max<std::int64_t>(1, cal_.grid.rows);
    const QSizeF cell(size.width() / double(cols), size.height() / double(rows));
    for (std::size_t i = 0; i < cells_.size(); ++i) {
        const auto col = std::int64_t(i) % cols, row = std::int64_t(i) / cols;
        cells_[i]->setGeometry(
            QRectF(cell.width() * double(col), cell.height() * double(row), cell.width(), cell.height())
                .toAlignedRect());
    }
    if (target_ && targetIndex_) {
        if (const auto centre = dotCentre(cal_.grid, *targetIndex_, cell)) {
            target_->move(int(std::lround(centre->x() - target_->width() / 2.0)),
                          int(std::lround(centre->y() - target_->height() / 2.0)));
            target_->raise();
            if (leaving_)
                leaving_->raise();
        }
    }
    lines_->setGeometry(rect());
    lines_->raise();
    // The HUD's row keeps a fixed size between layout passes; lay it out now so a longer title is not cut.
    if (QWidget* content = hud_->layout()->itemAt(0)->widget())
        content->layout()->activate();
    hud_->layout()->activate();
    const QRect before = hud_->geometry();
    hud_->adjustSize();
    hud_->move((width() - hud_->width()) / 2, 14);
    hud_->raise();
    if (hud_->geometry() != before)
        lines_->update();
}

void TapStage::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layoutChildren();
}

void TapStage::paintEvent(QPaintEvent*) {}

} // namespace pelmix
