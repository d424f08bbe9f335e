/*
 * Keeps a row of segments in step with the model's profiles. Model signals lead to refresh(),
 * which rebuilds the track, segments and shortcuts only when the list of ids, names or symbols
 * differs, then updates each segment in place and moves the pill if the active profile changed. A
 * click or shortcut goes through press() to the model, and the display changes only when refresh()
 * reads the result back. The track draws the pill beneath its child segments, which paint only
 * symbol, name and dot.
 */
#include "ui/profiles/ProfileSwitcher.h"
#include "engine/records/Names.h"

#include "ui/common/Colors.h"
#include "ui/common/Design.h"
#include "ui/common/Glass.h"
#include "ui/common/Symbols.h"
#include "ui/common/Text.h"
#include "ui/common/TextStyles.h"
#include "ui/profiles/ProfileSummary.h"
#include "ui/profiles/SegmentAccessibility.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLinearGradient>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>

#include <cmath>

namespace pelmix {

namespace {

constexpr double kInsetX = 9, kInsetY = 5; // the label inside its segment
constexpr double kSymbolBox = 12;          // the 11-point symbol
constexpr double kGap = 5;                 // between symbol, name and dot
constexpr double kDot = 5;
constexpr double kPillRadius = 7;
constexpr double kTrackRadius = 10;
constexpr int kTrackInset = 3;
constexpr int kSegmentSpacing = 2;

QFont nameFont(bool active) {
    return styledFont(TextStyle::callout, active ? QFont::DemiBold : QFont::Normal);
}

// A scroll area whose content fades out to transparent over the trailing 18 points of what it shows.
class FadingScrollArea : public QScrollArea {
public:
    explicit FadingScrollArea(QWidget* parent) : QScrollArea(parent) {
        setFrameShape(QFrame::NoFrame);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // Lets the track grow to the viewport when its segments need less room than there is.
        setWidgetResizable(true);
        viewport()->setAutoFillBackground(false);
        // Scrolling moves the content under the viewport, so the mask, which is fixed to the
        // content, has to be moved along with it.
        connect(horizontalScrollBar(), &QScrollBar::valueChanged, this, [this] { updateFade(); });
    }

    // The effect sits on the content, not on the viewport: an effect on a scroll area's viewport composes over
    // black. Its mask follows the scroll position so the ramp stays at the viewport's trailing edge.
    void setContent(QWidget* content) {
        setWidget(content);
        // setWidget() makes the content fill its background; the track draws its own translucent fill.
        content->setAutoFillBackground(false);
        fade_ = new QGraphicsOpacityEffect(content);
        content->setGraphicsEffect(fade_);
        updateFade();
    }

    QSize sizeHint() const override {
        const QSize content = widget() ? widget()->sizeHint() : QSize();
        return {content.width(), content.height()};
    }
    // A minimum width of 0 lets the surrounding layout make the area narrower than its segments,
    // which then scroll. The height stays at the content's, as there is no vertical scroll bar to
    // reach a cut-off part.
    QSize minimumSizeHint() const override {
        const QSize content = widget() ? widget()->sizeHint() : QSize();
        return {0, content.height()};
    }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QScrollArea::resizeEvent(event);
        updateFade();
    }

private:
    void updateFade() {
        // A resize can arrive before setContent() has created the effect.
        if (!fade_)
            return;
        // In the content's coordinates: opaque up to 18 points before the viewport's trailing edge, then a ramp.
        const double end = horizontalScrollBar()->value() + viewport()->width();
        // Scrolled to 40 with a viewport 200 wide, the end is 240 and the ramp starts at 222.
        QLinearGradient ramp(end - kSwitcherFade, 0, end, 0);
        ramp.setColorAt(0, Qt::black);
        ramp.setColorAt(1, Qt::transparent);
        // Padding extends both end colours: everything before the ramp stays opaque, everything
        // after it transparent.
        ramp.setSpread(QGradient::PadSpread);
        fade_->setOpacityMask(QBrush(ramp));
    }

    QGraphicsOpacityEffect* fade_ = nullptr;
};

} // namespace

std::optional<QKeySequence> segmentShortcut(int index) {
    if (index < 0 || index > 8)
        return std::nullopt;
    // Qt's digit key codes are consecutive, so index 2 gives Ctrl+3.
    return QKeySequence(Qt::CTRL | static_cast<Qt::Key>(Qt::Key_1 + index));
}

QString segmentTooltip(const std::string& name, int index) {
    const auto shortcut = segmentShortcut(index);
    if (!shortcut)
        return qtext(name);
    return qtext(name) + "  " + shortcut->toString(QKeySequence::NativeText);
}

QString segmentAccessibleName(const std::string& name, bool notCalibrated) {
    return qtext(name) + (notCalibrated ? ", not calibrated" : "");
}

double trackOpacity(bool dark) {
    return dark ? 0.08 : 0.06;
}

// --- segment ---

ProfileSegment::ProfileSegment(std::string id, QWidget* parent) : QAbstractButton(parent), id_(std::move(id)) {
    installSegmentAccessibility();
    // A click leaves the keyboard focus where it was.
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::ArrowCursor);
    setObjectName(QStringLiteral("profileSegment.") + qtext(id_));
}

void ProfileSegment::setProfile(const Profile& profile, int index, bool active, bool mark) {
    const std::string name = shownName(profile);
    // Both comparisons must come before the fields are overwritten. The index is left out because
    // it only affects the tooltip, which is set on each call.
    const bool changed = name != name_ || profile.symbol != symbol_ || active != active_ || mark != mark_;
    const bool selection = active != active_;
    name_ = name;
    symbol_ = profile.symbol;
    active_ = active;
    mark_ = mark;
    setText(qtext(name_));
    setToolTip(segmentTooltip(name_, index));
    setAccessibleName(segmentAccessibleName(name_, mark_));
    if (selection)
        announceSelection(*this);
    // Name and mark enter the size hint, so the layout has to ask for it again as well as the
    // segment being repainted.
    if (changed) {
        updateGeometry();
        update();
    }
}

QSize ProfileSegment::sizeHint() const {
    // The semibold name is the wider one; measure it so the segment does not change width when it becomes active.
    const QFontMetricsF metrics(nameFont(true));
    // A name 40 wide gives 9 + 12 + 5 + 40 + 9 = 75, and the dot with its gap makes that 85.
    double width = kInsetX + kSymbolBox + kGap + metrics.horizontalAdvance(qtext(name_)) + kInsetX;
    if (mark_)
        width += kGap + kDot;
    const double height = kInsetY + std::max(kSymbolBox, metrics.height()) + kInsetY;
    return {static_cast<int>(std::ceil(width)), static_cast<int>(std::ceil(height))};
}

// Room for the symbol between its insets, 2 × 9 + 12 = 30. The name may vanish entirely, since
// painting elides it to the space left.
QSize ProfileSegment::minimumSizeHint() const {
    return {static_cast<int>(2 * kInsetX + kSymbolBox), sizeHint().height()};
}

// Symbol, name and dot are centred as one group. In a marked segment 100 wide the inner width is
// 82 and the fixed parts take 27, leaving 55 for the name; a name 40 wide makes the group 67, so
// it starts at 9 + 7.5 = 16.5. The max() calls keep the name's width and the offset from going
// negative in a very narrow segment.
void ProfileSegment::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPalette& pal = palette();
    const QFont font = nameFont(active_);
    const QFontMetricsF metrics(font);
    const QRectF inner = QRectF(rect()).adjusted(kInsetX, kInsetY, -kInsetX, -kInsetY);

    // The name gets what is left after the symbol and the dot; a name too long for it is elided.
    const double fixed = kSymbolBox + kGap + (mark_ ? kGap + kDot : 0);
    const QString name = metrics.elidedText(qtext(name_), Qt::ElideRight, std::max(0.0, inner.width() - fixed));
    const double content = fixed + metrics.horizontalAdvance(name);
    double x = inner.left() + std::max(0.0, (inner.width() - content) / 2);
    const double midY = inner.center().y();

    paintSymbol(painter, QRectF(x, midY - kSymbolBox / 2, kSymbolBox, kSymbolBox), symbol_,
                active_ ? accentColor(pal) : secondaryColor(pal));
    x += kSymbolBox + kGap;
    painter.setFont(font);
    painter.setPen(active_ ? primaryColor(pal) : secondaryColor(pal));
    const double textWidth = metrics.horizontalAdvance(name);
    // drawText() clips to its rectangle, so the extra point keeps a rounded width from cutting
    // into the last letter.
    painter.drawText(QRectF(x, inner.top(), textWidth + 1, inner.height()), Qt::AlignLeft | Qt::AlignVCenter, name);
    x += textWidth;
    if (mark_) {
        x += kGap;
        painter.setPen(Qt::NoPen);
        painter.setBrush(namedColor(NamedColor::orange, isDark(pal)));
        painter.drawEllipse(QRectF(x, midY - kDot / 2, kDot, kDot));
    }
}

// --- track ---

ProfileTrack::ProfileTrack(AnimationClock& clock, QWidget* parent)
    : QWidget(parent), clock_(clock), row_(new QHBoxLayout(this)), x_(clock, 0), y_(clock, 0), w_(clock, 0),
      h_(clock, 0) {
    row_->setContentsMargins(kTrackInset, kTrackInset, kTrackInset, kTrackInset);
    row_->setSpacing(kSegmentSpacing);
    // The clock is shared, so a frame may belong to some other animation; the track repaints only
    // while its own pill travels.
    connect(&clock_, &AnimationClock::frame, this, [this] {
        if (pillMoving())
            update();
    });
}

// Reads the pill's present rectangle before changing the target, because pillRect() depends on
// both target and animation. A pill caught halfway therefore starts its new journey from where it
// is. It travels only from one segment to a different one; a first placement or a null segment
// takes effect at once.
void ProfileTrack::placePill(QWidget* segment, bool animate) {
    const QRectF from = pillRect();
    const bool travel = animate && placed_ && target_ && segment && segment != target_;
    target_ = segment;
    placed_ = segment != nullptr;
    travelling_ = travel;
    if (travel) {
        // The destination is read once, so the caller must have the row laid out before this call.
        const QRectF to = segment->geometry();
        const Curve curve = design::Motion::state;
        x_.set(from.x()), y_.set(from.y()), w_.set(from.width()), h_.set(from.height());
        x_.animate(to.x(), curve), y_.animate(to.y(), curve), w_.animate(to.width(), curve);
        h_.animate(to.height(), curve);
    } else {
        // These zeros are not drawn: with travelling_ false, pillRect() uses the segment's
        // geometry, or an empty rectangle without a segment.
        x_.set(0), y_.set(0), w_.set(0), h_.set(0);
    }
    update();
}

bool ProfileTrack::pillMoving() const {
    // Only a travel moves the pill; a pill put in place follows its segment's geometry from the first paint.
    return travelling_ && (x_.isAnimating() || y_.isAnimating() || w_.isAnimating() || h_.isAnimating());
}

QRectF ProfileTrack::pillRect() const {
    if (!target_)
        return {};
    if (pillMoving()) {
        // Heading for where the segment is now, in case the row was laid out again meanwhile.
        return QRectF(x_.value(), y_.value(), w_.value(), h_.value());
    }
    return target_->geometry();
}

// A pill at rest is drawn from its segment's geometry, which changes when the row is laid out at a
// new size.
void ProfileTrack::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    update();
}

void ProfileTrack::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool dark = isDark(palette());
    painter.fillPath(continuousRoundedRect(rect(), kTrackRadius),
                     withOpacity(primaryColor(palette()), trackOpacity(dark)));
    const QRectF pill = pillRect();
    if (pill.isEmpty())
        return;
    // A soft shadow half a point down (blur about 1.5), then the pill.
    const QColor shadow = withOpacity(Qt::black, dark ? 0.3 : 0.12);
    // Two overlapping layers imitate a blur: the first reaches 0.75 beyond the pill with radius
    // 7.75, the second 0.375 with radius 7.375, so the shadow is darker close to the pill.
    for (double spread : {1.5, 0.75}) {
        painter.fillPath(
            continuousRoundedRect(pill.translated(0, 0.5).adjusted(-spread / 2, -spread / 2, spread / 2, spread / 2),
                                  kPillRadius + spread / 2),
            withOpacity(shadow, 0.5));
    }
    painter.fillPath(continuousRoundedRect(pill, kPillRadius), dark ? withOpacity(Qt::white, 0.16) : QColor(Qt::white));
}

// --- switcher ---

ProfileSwitcher::ProfileSwitcher(AppModel& app, AnimationClock& clock, QWidget* parent)
    : QWidget(parent), app_(app), clock_(clock) {
    setObjectName("profileSwitcher");
    setAccessibleName("Profile");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // All these signals share one slot that reads the whole state again, so it does not matter
    // which arrives first or whether several arrive for one change.
    for (auto signal : {&AppModel::configChanged, &AppModel::isTrainingChanged, &AppModel::calibrationChanged,
                        &AppModel::datasetChanged, &AppModel::reportChanged, &AppModel::activeKindChanged})
        connect(&app_, signal, this, &ProfileSwitcher::refresh);
    refresh();
}

ProfileSwitcher::~ProfileSwitcher() = default;

// Gives null for an id without a segment; placePill() accepts that as "no pill", and
// centreActive() checks for it.
ProfileSegment* ProfileSwitcher::segment(const std::string& id) const {
    for (ProfileSegment* s : segments_)
        if (s->profileID() == id)
            return s;
    return nullptr;
}

// Shortcuts are children of the switcher and have to be deleted one by one. Segments are children
// of the track and go with it, so their list is just cleared; none of the old pointers may be used
// afterwards.
void ProfileSwitcher::rebuild() {
    for (QShortcut* shortcut : shortcuts_)
        delete shortcut;
    shortcuts_.clear();
    segments_.clear();
    // The scroll area owns the track it shows.
    if (scroll_)
        delete scroll_;
    else
        delete track_;
    scroll_ = nullptr;
    track_ = nullptr;
    // Forgetting the shown profile makes refresh() place the pill on the new track, where it
    // appears without travelling because that track has not placed one yet.
    shownActive_.clear();

    const auto& profiles = app_.config().profiles;
    const bool fill = profiles.size() <= kSwitcherFillLimit;
    track_ = new ProfileTrack(clock_);
    track_->setObjectName("profileTrack");
    int index = 0;
    for (const Profile& profile : profiles) {
        auto* seg = new ProfileSegment(profile.id, track_);
        // When filling, the size hint is ignored and equal stretch gives equal shares whatever the
        // names' lengths. When scrolling, each segment keeps the width its name needs.
        seg->setSizePolicy(fill ? QSizePolicy::Ignored : QSizePolicy::Fixed, QSizePolicy::Fixed);
        track_->row()->addWidget(seg, fill ? 1 : 0);
        // The handlers keep their own copy of the id, since the configuration's profile list can
        // change while the segment lives.
        const std::string id = profile.id;
        connect(seg, &QAbstractButton::clicked, this, [this, id] { press(id); });
        segments_.push_back(seg);
        if (const auto keys = segmentShortcut(index)) {
            auto* shortcut = new QShortcut(*keys, this);
            // Works wherever the focus is in the window, as the segments themselves never take it.
            shortcut->setContext(Qt::WindowShortcut);
            connect(shortcut, &QShortcut::activated, this, [this, id] { press(id); });
            shortcuts_.push_back(shortcut);
        }
        ++index;
    }
    if (fill) {
        layout()->addWidget(track_);
    } else {
        // Takes up spare width, so the segments stay together at the leading edge.
        track_->row()->addStretch(1);
        auto* fading = new FadingScrollArea(this);
        scroll_ = fading;
        scroll_->setObjectName("profileScroll");
        fading->setContent(track_);
        layout()->addWidget(scroll_);
    }
    built_.clear();
    for (const Profile& profile : profiles)
        built_.emplace_back(profile.id, profile.name, profile.symbol);
}

// The rebuild has to come first: it ensures that segments_ has one entry per profile in the same
// order, which the indexing below relies on.
void ProfileSwitcher::refresh() {
    const AppConfig& config = app_.config();
    std::vector<std::tuple<std::string, std::string, std::string>> wanted;
    for (const Profile& profile : config.profiles)
        wanted.emplace_back(profile.id, profile.name, profile.symbol);
    // With no profiles both lists are empty and equal on the first call, yet the code below still
    // needs a track.
    if (wanted != built_ || !track_)
        rebuild();

    const bool enabled = app_.canChangeProfile();
    setEnabled(enabled);
    for (QShortcut* shortcut : shortcuts_)
        shortcut->setEnabled(enabled);
    int index = 0;
    for (const Profile& profile : config.profiles) {
        const bool active = profile.id == config.activeProfileID;
        segments_[static_cast<std::size_t>(index)]->setProfile(profile, index, active,
                                                               summary(app_, profile).needsCalibration);
        ++index;
    }
    // Other refreshes leave the pill alone, so a slide in progress is not restarted.
    if (config.activeProfileID != shownActive_) {
        // Brings the segments' geometry up to date before placePill() reads it.
        track_->layout()->activate();
        track_->placePill(segment(config.activeProfileID), animateNext_ && isVisible());
        shownActive_ = config.activeProfileID;
    }
}

void ProfileSwitcher::press(const std::string& id) {
    if (!app_.canChangeProfile() || id == app_.config().activeProfileID)
        return;
    // The flag is set only for the duration of the call, so the pill slides for a refresh that
    // happens within it and jumps for changes from elsewhere.
    animateNext_ = true;
    app_.switchProfile(id);
    animateNext_ = false;
}

void ProfileSwitcher::centreActive() {
    if (!scroll_)
        return;
    ProfileSegment* active = segment(app_.config().activeProfileID);
    if (!active)
        return;
    // The outer layout settles the viewport's width and the inner one the segment's position; both
    // are needed for the sum below.
    layout()->activate();
    track_->layout()->activate();
    const int centre = active->geometry().center().x();
    // A segment centred at 300 in a viewport 200 wide scrolls to 200. The scroll bar limits the
    // value to its range, so segments near either end stay off centre.
    scroll_->horizontalScrollBar()->setValue(centre - scroll_->viewport()->width() / 2);
}

void ProfileSwitcher::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    centreActive();
}

} // namespace pelmix
