/*
 * Builds the cards shown around the tap stage: the offer to record other sounds, the recording
 * countdown, the wait for training and the result. Buttons call the model and do not swap stages
 * themselves; the view does that when the phase changes. The first three cards share a panel of
 * fixed width whose height is measured from its wrapped text, so it has to be fitted again after a
 * text that may wrap differently. The result card is instead rebuilt whole when the report or
 * active kind changes, and its map shrinks to the height the other items leave.
 */
#include "ui/calibration/CardStages.h"

#include "engine/recogniser/Layouts.h"
#include "ui/calibration/CalibrationText.h"
#include "ui/common/Buttons.h"
#include "ui/common/Colors.h"
#include "ui/common/Design.h"
#include "ui/common/DisplayMap.h"
#include "ui/common/Glass.h"
#include "ui/common/Screens.h"
#include "ui/common/Spinner.h"
#include "ui/common/Symbols.h"
#include "ui/common/TextStyles.h"
#include "ui/common/TextTransition.h"
#include "ui/common/ZoneReliability.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

namespace pelmix {

namespace {

// Width of the map at full size and also the width the advice wraps to, so both share their edges
// until the map is shrunk.
constexpr int kResultMapWidth = 520;
// The result map is never made smaller than this, however little room there is.
constexpr int kSmallestResultMap = 120;

// Width over height of the built-in screen, which the result map takes.
double screenShape() {
    // A zero, negative or non-finite aspect is replaced, because fullMapHeight divides by this
    // value and fitMap multiplies by it.
    const double aspect = builtInAspect();
    return std::isfinite(aspect) && aspect > 0 ? aspect : kFallbackAspect;
}

// 520 wide, as high as the built-in screen's shape makes it.
int fullMapHeight() {
    // An aspect of 1.6 gives 520 / 1.6 = 325.
    return int(std::lround(kResultMapWidth / screenShape()));
}

// The label wraps, so its height depends on the width it gets; callers therefore fit the panel or
// set a minimum height. The parent owns it.
QLabel* text(const QString& value, QFont font, QColor color, const char* name, QWidget* parent) {
    auto* label = new QLabel(value, parent);
    label->setObjectName(name);
    label->setFont(font);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignCenter);
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, color);
    label->setPalette(p);
    return label;
}

QPushButton* largeButton(const QString& title, const char* name, bool prominent, QWidget* parent) {
    auto* button = new QPushButton(title, parent);
    button->setObjectName(name);
    // Without focus of their own the buttons leave the keyboard with the view, whose key handler
    // presses the stage's default button on Return.
    button->setFocusPolicy(Qt::NoFocus);
    button->setMinimumHeight(32);
    button->setFont(styledFont(TextStyle::body));
    if (prominent)
        makeProminent(button);
    else
        button->setStyleSheet("QPushButton { background: rgba(255,255,255,40); color: white; border-radius: 7px;"
                              " padding: 6px 16px; } QPushButton:disabled { background: rgba(255,255,255,18);"
                              " color: rgba(255,255,255,90); }");
    return button;
}

// The stretches at both ends keep the pair centred at its own width. The row has no parent until
// the caller adds it to a layout.
QHBoxLayout* buttonRow(QPushButton* left, QPushButton* right) {
    auto* row = new QHBoxLayout;
    row->setSpacing(10);
    row->addStretch();
    row->addWidget(left);
    row->addWidget(right);
    row->addStretch();
    return row;
}

// Centres `card` in the stage at its own size: a card never grows with the room around it.
void centre(QWidget* stage, QWidget* card) {
    auto* layout = new QVBoxLayout(stage);
    layout->addWidget(card, 0, Qt::AlignCenter);
}

} // namespace

// Needed again after each change of a wrapped text, since the minimum height is a measurement and
// does not follow the text by itself.
void fitStagePanel(QWidget* content) {
    // A layout asks its wrapped labels for their size hint, which assumes another width; the card's height comes
    // from the height its lines need at the card's own width, so no line is cut.
    content->layout()->activate();
    content->setMinimumHeight(content->layout()->totalHeightForWidth(kStagePanelWidth));
}

// Expects `content` to have its layout and items already. Margins, spacing and width are set
// before the fit because the height is measured from them: the text gets the panel width less 72.
QWidget* stagePanel(QWidget* content, QWidget* parent) {
    content->layout()->setContentsMargins(36, 36, 36, 36);
    content->layout()->setSpacing(18);
    content->setFixedWidth(kStagePanelWidth);
    fitStagePanel(content);
    auto* glass = floatingGlass(content, 26);
    glass->setParent(parent);
    glass->setObjectName("stagePanel");
    return glass;
}

// --- NoisePromptStage ---

NoisePromptStage::NoisePromptStage(StageContext context, const CalibrationState& state, QWidget* parent)
    : Stage(std::move(context), parent) {
    setObjectName("NoisePromptStage");
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    auto* check = new QLabel(content);
    check->setPixmap(symbolPixmap("checkmark.circle", namedColor(NamedColor::green, true), 40));
    check->setAlignment(Qt::AlignCenter);
    column->addWidget(check);
    title_ =
        text(promptTitle(state.grid), styledFont(TextStyle::title, QFont::DemiBold), Qt::white, "promptTitle", content);
    column->addWidget(title_);
    column->addWidget(text("Recommended: show Pelmix what isn't a tap, so it learns to ignore it. For 20 seconds, "
                           "type a sentence, click the trackpad, knock the desk and nudge the lid. Just don't tap "
                           "the screen.",
                           styledFont(TextStyle::body), secondaryColor(palette()), "promptText", content));
    auto* skip = largeButton("Skip", "skip", false, content);
    // Kept as a member because it is the default button, which Return presses.
    record_ = largeButton("Record 20 Seconds", "record", true, content);
    column->addSpacing(4);
    column->addLayout(buttonRow(skip, record_));
    QObject::connect(skip, &QPushButton::clicked, this, [this] { context_.app.finishCalibration(); });
    // The 20 seconds also stand in the button's title, in the text above and in kNoiseBarTotal, so
    // they have to change together.
    QObject::connect(record_, &QPushButton::clicked, this, [this] { context_.app.startNoiseRecording(20); });
    centre(this, stagePanel(content, this));
}

// The title depends on the grid and may take another number of lines, so the panel is measured
// again.
void NoisePromptStage::refresh(const CalibrationState& state) {
    title_->setText(promptTitle(state.grid));
    fitStagePanel(title_->parentWidget());
}

QAbstractButton* NoisePromptStage::defaultButton() const {
    return record_;
}

// --- NoiseStage ---

NoiseStage::NoiseStage(StageContext context, double until, QWidget* parent)
    : Stage(std::move(context), parent), until_(until) {
    setObjectName("NoiseStage");
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    QFont digits = sizedFont(64, QFont::DemiBold);
    digits.setStyleHint(QFont::Monospace);
    // The countdown and its bar are one item of the card, 14 apart.
    auto* timeline = new QVBoxLayout;
    timeline->setSpacing(14);
    countdown_ = new TransitionLabel(context_.clock, TextTransition::countDown, content);
    countdown_->setObjectName("countdown");
    countdown_->setFont(digits);
    countdown_->setAlignment(Qt::AlignHCenter);
    countdown_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    timeline->addWidget(countdown_);
    bar_ = new QProgressBar(content);
    bar_->setObjectName("noiseBar");
    bar_->setFixedSize(260, 4);
    bar_->setTextVisible(false);
    // The bar counts tenths of a second, 0 to 200, which matches one step per timer tick.
    bar_->setRange(0, int(kNoiseBarTotal * 10));
    timeline->addWidget(bar_, 0, Qt::AlignHCenter);
    column->addLayout(timeline);
    column->addWidget(text("Recording what isn't a tap", styledFont(TextStyle::title2, QFont::DemiBold), Qt::white,
                           "noiseTitle", content));
    column->addWidget(text("Type, click the trackpad, knock the desk, adjust the lid. Anything except tapping the "
                           "screen.",
                           styledFont(TextStyle::body), secondaryColor(palette()), "noiseText", content));
    bumps_ = text("", styledFont(TextStyle::callout), withOpacity(primaryColor(palette()), 0.25), "bumps", content);
    column->addWidget(bumps_);
    centre(this, stagePanel(content, this));
    // The timer refreshes the display ten times a second; the direct call after it fills the empty
    // labels at once, without waiting for the first tick.
    timer_ = context_.scheduler.every(0.1, [this] { tick(); });
    tick();
}

NoiseStage::~NoiseStage() {
    // The timer's callback captures this stage, so it must not outlive it.
    if (timer_)
        context_.scheduler.cancel(timer_);
}

// A new end time within the recording keeps this stage and its timer; the tick shows it
// immediately.
void NoiseStage::refresh(const CalibrationState& state) {
    until_ = state.phase.until;
    tick();
}

// Display only: nothing here ends the recording, and at zero the card stays until the phase
// changes. The time left is worked out from the wall clock on each call, so late or skipped ticks
// add no error.
void NoiseStage::tick() {
    const double remaining = noiseRemaining(until_, context_.wallClock());
    // The digits roll down each time the whole number changes.
    countdown_->setText(QString::number(countdownNumber(remaining)), Qt::white, !countdown_->text().isEmpty(),
                        design::Motion::feedback);
    // With 12.7 seconds left the label shows 13, `done` is 7.3 and the bar stands at 73. More than
    // 20 seconds left would give a negative value, which the clamp turns into an empty bar.
    const double done = std::clamp(kNoiseBarTotal - remaining, 0.0, kNoiseBarTotal);
    bar_->setValue(int(std::lround(done * 10)));
    bumps_->setText(bumpsText(context_.app.count(std::string(noiseLabel))));
}

// --- TrainingStage ---

TrainingStage::TrainingStage(StageContext context, QWidget* parent) : Stage(std::move(context), parent) {
    setObjectName("TrainingStage");
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    auto* spinner = new Spinner(context_.clock, kLargeSpinner, content);
    spinner->setObjectName("spinner");
    column->addWidget(spinner, 0, Qt::AlignHCenter);
    column->addWidget(text("Learning your taps", styledFont(TextStyle::title2, QFont::DemiBold), Qt::white,
                           "trainingTitle", content));
    text_ = text("", styledFont(TextStyle::body), secondaryColor(palette()), "trainingText", content);
    column->addWidget(text_);
    centre(this, stagePanel(content, this));
    // The state is not used, so an empty one serves to fill the text and fit the panel for it.
    refresh({});
}

// Counts all samples in the dataset, whatever their label, and fits the panel because the text may
// wrap anew.
void TrainingStage::refresh(const CalibrationState&) {
    text_->setText(trainingText(std::int64_t(context_.app.dataset().samples.size())));
    fitStagePanel(text_->parentWidget());
}

// --- DoneStage ---

DoneStage::DoneStage(StageContext context, QWidget* parent) : Stage(std::move(context), parent) {
    setObjectName("DoneStage");
    auto* content = new QWidget;
    items_ = new QVBoxLayout(content);
    items_->setContentsMargins(40, 40, 40, 40);
    items_->setSpacing(22);
    card_ = floatingGlass(content, 28);
    card_->setObjectName("doneCard");
    card_->setParent(this);
    centre(this, card_);
    // The report or the active kind may change while the card is up, so both lead to a full
    // rebuild. With `this` as context the connections end with the stage.
    QObject::connect(&context_.app, &AppModel::reportChanged, this, [this] { rebuild(); });
    QObject::connect(&context_.app, &AppModel::activeKindChanged, this, [this] { rebuild(); });
    rebuild();
}

// Nothing on this card comes from the calibration state; the two model signals keep it current.
void DoneStage::refresh(const CalibrationState&) {}

// Each rebuild makes a new button, so callers should ask again and not hold on to the pointer.
QAbstractButton* DoneStage::defaultButton() const {
    return done_;
}

void DoneStage::rebuild() {
    QWidget* content = items_->parentWidget();
    // takeAt hands over the item but not its widget, so the two are disposed of separately.
    // Layouts are nested one level deep here (the text lines and the button row), and the row's
    // stretches are items without a widget.
    while (auto* item = items_->takeAt(0)) {
        if (auto* widget = item->widget())
            widget->deleteLater();
        if (auto* layout = item->layout()) {
            while (auto* inner = layout->takeAt(0)) {
                if (inner->widget())
                    inner->widget()->deleteLater();
                delete inner;
            }
        }
        // For a nested layout the item is the layout itself, so this deletes it as well, after it
        // has been emptied.
        delete item;
    }
    const auto& report = context_.app.report();
    const auto kind = context_.app.activeKind();
    // Both are needed: the report holds the results and the kind selects whose accuracy to show.
    // Without either the card has just a headline and the same two buttons.
    if (report && kind) {
        auto* lines = new QVBoxLayout;
        lines->setSpacing(6);
        lines->addWidget(text(resultHeadline(report->accuracy(*kind, Layouts::full)),
                              styledFont(TextStyle::largeTitle, QFont::DemiBold), Qt::white, "headline", content));
        // One line: the card is as wide as its widest item.
        auto* subtitle = text(resultSubtitle(*report, *kind), styledFont(TextStyle::title3), secondaryColor(palette()),
                              "subtitle", content);
        subtitle->setWordWrap(false);
        lines->addWidget(subtitle);
        items_->addLayout(lines);
        // The map is given a function that asks the model for a zone's action, not a list of
        // actions made at build time.
        auto* map = new DisplayMap(
            context_.clock, report->grid, [this](int zone) { return context_.app.action(zone); }, MapStyle::large,
            content);
        map->setObjectName("resultMap");
        const auto reliability = zoneReliability(*report);
        map->setReliability(reliability);
        map_ = map;
        // Starts at full size; the fitMap call at the end shrinks it if the stage is too low.
        map->setFixedSize(kResultMapWidth, fullMapHeight());
        items_->addWidget(map, 0, Qt::AlignHCenter);
        auto* advice = text(resultAdvice(reliability, report->grid), styledFont(TextStyle::callout),
                            secondaryColor(palette()), "advice", content);
        // Wraps onto as many lines as it needs within the map's full width.
        advice->setFixedWidth(kResultMapWidth);
        // The height is worked out for the fixed width, so a wrapped last line is not cut off.
        advice->setMinimumHeight(advice->heightForWidth(kResultMapWidth));
        items_->addWidget(advice, 0, Qt::AlignHCenter);
    } else {
        // The old map has just been handed to deleteLater, so the pointer is cleared before a
        // queued fitMap can use it.
        map_ = nullptr;
        items_->addWidget(text("Not enough taps to learn from yet", styledFont(TextStyle::title, QFont::DemiBold),
                               Qt::white, "headline", content));
    }
    auto* more = largeButton("Add More Taps", "addMoreTaps", false, content);
    done_ = largeButton("Done", "done", true, content);
    QObject::connect(more, &QPushButton::clicked, this, [this] {
        // The count is read at the click, not when the card was built: 12 usable taps in the first
        // zone ask for 17 in each zone.
        context_.app.startCalibration(std::nullopt, moreTapsPerZone(context_.app.usableCount(zoneLabel(0))), 5);
    });
    QObject::connect(done_, &QPushButton::clicked, this, [this] { context_.app.endCalibration(); });
    items_->addLayout(buttonRow(more, done_));
    // Comes after the button row is added, because everything but the map counts towards the
    // height that is not available to it.
    fitMap();
}

void DoneStage::resizeEvent(QResizeEvent* event) {
    Stage::resizeEvent(event);
    fitMap();
}

// Gives the map the height left over by the other items, between 120 and its full height. Each run
// starts again from full size, so repeated calls during a resize do not add up and the map can
// grow back. A call still queued when the stage is destroyed is dropped by Qt.
void DoneStage::fitMap() {
    // Queued: the card's items count in its layout only once they are shown, which a new child of a shown widget
    // is by a queued call too.
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Checked when the call runs, since a rebuild in between may have left the card
            // without a map.
            if (!map_)
                return;
            const int fullHeight = fullMapHeight();
            map_->setFixedSize(kResultMapWidth, fullHeight);
            // Makes the layout take in the size just set, so that subtracting the full height
            // leaves exactly the other items, spacing and margins.
            items_->activate();
            const int others = items_->totalSizeHint().height() - fullHeight;
            const QMargins margins = layout()->contentsMargins();
            const int room = height() - margins.top() - margins.bottom() - others;
            // With a full height of 325, room for 262 gives 262, room for 90 gives 120 and room
            // for 400 gives 325. The inner min keeps the lower bound from exceeding the upper one
            // on a very wide screen, where std::clamp would be undefined.
            const int mapHeight = std::clamp(room, std::min(fullHeight, kSmallestResultMap), fullHeight);
            // The width follows the height to keep the screen's shape: 262 high at an aspect of
            // 1.6 is 419 wide.
            if (mapHeight < fullHeight)
                map_->setFixedSize(int(std::lround(mapHeight * screenShape())), mapHeight);
        },
        Qt::QueuedConnection);
}

} // namespace pelmix
