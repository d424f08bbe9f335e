/*
 * Builds the detection page once and afterwards only refreshes it from the model. Clicks and
 * slider moves write to the configuration, and the model's change signals bring the stored values
 * back into the controls, so what the page shows comes from the model. Status changes touch only
 * the figures under the trace, configuration and sample changes touch the sensitivity controls,
 * and a change of the recent taps may rebuild the last group.
 */
#include "ui/settings/DetectionPane.h"

#include "app/AppModel.h"
#include "ui/common/Colors.h"
#include "ui/common/MotionTrace.h"
#include "ui/common/TextStyles.h"
#include "ui/settings/ConfigBinding.h"
#include "ui/settings/DetectionPaneRules.h"
#include "ui/settings/PaneSlider.h"
#include "ui/settings/SettingsPanes.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace pelmix {
namespace {

QLabel* tertiaryText(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, withOpacity(primaryColor(palette), 0.3));
    label->setPalette(palette);
    return label;
}

} // namespace

DetectionPane::DetectionPane(AppModel& app, Scheduler& scheduler, QWidget* parent) : PaneColumn(parent), app_(app) {
    setObjectName("detectionPane");
    buildLiveMotion(scheduler);
    buildSensitivity();
    recent_ = addGroup();
    recent_->setObjectName("recentPart");
    // The refreshes use the labels, switches, sliders and group made above, so they have to come
    // after the build steps. This first pass fills the page, since the signals connected below
    // report only later changes.
    refreshFigures();
    refreshSettings();
    rebuildRecent();
    connect(&app_, &AppModel::statusChanged, this, &DetectionPane::refreshFigures);
    connect(&app_, &AppModel::configChanged, this, &DetectionPane::refreshSettings);
    // The learned floor follows the samples.
    connect(&app_, &AppModel::datasetChanged, this, &DetectionPane::refreshSettings);
    connect(&app_, &AppModel::recentChanged, this, &DetectionPane::rebuildRecent);
}

DetectionPane::~DetectionPane() = default;

void DetectionPane::buildLiveMotion(Scheduler& scheduler) {
    auto* section = addSection("Live motion");
    section->setObjectName("liveMotion");
    trace_ = new MotionTrace(scheduler, app_.detector(), 5, true);
    trace_->setObjectName("motionTrace");
    trace_->setFixedHeight(170);
    // Neither the trace nor the holder gets a parent in its constructor. Adding the trace to the
    // holder's layout makes the holder its parent, and the padding around it belongs to that
    // layout.
    auto* holder = new QWidget;
    auto* pad = new QVBoxLayout(holder);
    pad->setContentsMargins(0, 4, 0, 4);
    pad->addWidget(trace_);
    section->addWide(holder);

    auto* footer = new QWidget;
    auto* line = new QHBoxLayout(footer);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(14);
    // The labels are created in the order in which sensorFigures returns its texts, because
    // refreshFigures pairs the two by index. A new figure needs its place in both lists.
    for (const char* name : {"rate", "noise", "trigger", "lid"}) {
        auto* figure = secondaryText({}, footer);
        figure->setObjectName(name);
        figure->setWordWrap(false);
        figure->setFont(styledFont(TextStyle::footnote));
        line->addWidget(figure, 0, Qt::AlignVCenter);
        figures_.push_back(figure);
    }
    // The stretch takes up the spare width, which keeps the figures together at one end and the
    // hint at the other.
    line->addStretch(1);
    auto* hint = secondaryText(kTraceHint, footer);
    hint->setWordWrap(false);
    hint->setFont(styledFont(TextStyle::footnote));
    line->addWidget(hint, 0, Qt::AlignVCenter);
    section->setFooter(footer);
}

void DetectionPane::buildSensitivity() {
    auto* section = addSection("Sensitivity");
    section->setObjectName("sensitivity");
    // Makes one slider row from its spec and adds the slider to sliders_, so that refreshSettings
    // reaches it. It returns the row, which lets the caller keep a handle for hiding it. The
    // slider reads the configuration already while it is constructed.
    auto addSlider = [&](const SliderSpec& spec) {
        auto* slider =
            new SnappedSlider(spec.lo, spec.hi, spec.step, configNumber(app_, spec.read, spec.write), spec.text, 82);
        slider->setObjectName(spec.name);
        sliders_.push_back(slider);
        return section->addRow(spec.title, spec.help, slider);
    };

    autoStrength_ = new ToggleSwitch;
    autoStrength_->setObjectName("autoTapStrength");
    autoStrength_->setAccessibleName("Learn tap strength from my taps");
    connect(autoStrength_, &ToggleSwitch::clicked, this,
            [this](bool on) { storeConfig(app_, &AppConfig::autoTapStrength, on); });
    auto* row = section->addRow("Learn tap strength from my taps", " ", autoStrength_);
    // The subtitle is found by the object name rowSubtitle, so the lookup has to come before the
    // rename on the next line. refreshSettings later writes the current strength through this
    // pointer.
    autoStrengthText_ = row->findChild<QLabel*>("rowSubtitle");
    autoStrengthText_->setObjectName("autoTapStrengthText");

    minStrengthRow_ = addSlider(minTapStrengthSlider());
    for (const auto& spec : detectorSliders())
        addSlider(spec);

    gating_ = new ToggleSwitch;
    gating_->setObjectName("gating");
    gating_->setAccessibleName("Ignore taps while typing or moving the lid");
    // The flag lies inside the nested detector settings, where a pointer to a member of AppConfig
    // cannot reach, hence changeConfig with a lambda instead of storeConfig.
    connect(gating_, &ToggleSwitch::clicked, this,
            [this](bool on) { changeConfig(app_, [on](AppConfig& config) { config.detector.gating = on; }); });
    section->addRow("Ignore taps while typing or moving the lid",
                    "Keeps keystrokes, clicks and lid adjustments from counting as taps.", gating_);
}

void DetectionPane::refreshFigures() {
    const auto figures = sensorFigures(app_.status());
    // There may be fewer texts than labels. Without a lid angle there are three texts for four
    // labels, so index 3 is hidden and its old text cleared.
    for (std::size_t i = 0; i < figures_.size(); ++i) {
        figures_[i]->setVisible(i < figures.size());
        figures_[i]->setText(i < figures.size() ? figures[i] : QString());
    }
}

void DetectionPane::refreshSettings() {
    const auto& config = app_.config();
    {
        // While the blockers live, setting the switches to the stored values emits no signals from
        // them. The inner scope ends the blocking right after the two calls.
        const QSignalBlocker a(autoStrength_), b(gating_);
        autoStrength_->setChecked(config.autoTapStrength);
        gating_->setChecked(config.detector.gating);
    }
    autoStrengthText_->setText(tapStrengthDescription(app_.minTapStrength()));
    // The manual minimum is offered only while learning is off. Its slider is still refreshed
    // below when the row is hidden, so it holds the current value once the row returns.
    minStrengthRow_->setVisible(!config.autoTapStrength);
    for (auto* slider : sliders_)
        slider->refresh();
}

void DetectionPane::rebuildRecent() {
    std::vector<std::int64_t> ids;
    for (const auto& record : app_.recent())
        if (ids.size() < std::size_t(kRecentRows))
            ids.push_back(record.id);
    // An unchanged list of ids keeps the existing widgets. The check on the layout lets the first
    // call through: with no taps both lists are empty and therefore equal, yet the group has no
    // content and the placeholder must still be built.
    if (recent_->layout()->count() > 0 && ids == shownRecent_)
        return;
    shownRecent_ = ids;
    auto* column = replaceGroup(recent_);
    auto* section = new PaneSection("Recent taps");
    section->setObjectName("recentTaps");
    column->addWidget(section);
    const auto last = app_.lastRecord();
    if (!last) {
        auto* none = secondaryText("No taps yet. Tap your screen gently and watch the trace above.");
        none->setObjectName("noTaps");
        section->addWide(none);
        return;
    }
    std::vector<std::vector<double>> rows;
    rows.reserve(last->gyro.size());
    for (const auto& v : last->gyro)
        rows.emplace_back(v.begin(), v.end());
    auto* waveform = new TapWaveform(std::move(rows));
    waveform->setObjectName("waveform");
    waveform->setFixedHeight(56);
    section->addWide(waveform);
    int shown = 0;
    for (const auto& record : app_.recent()) {
        // The counter is compared before it is raised: the first eight records see 0 to 7, and the
        // ninth sees 8 and ends the loop. This matches the limit used for the ids above.
        if (shown++ == kRecentRows)
            break;
        auto* value = new QWidget;
        auto* line = new QHBoxLayout(value);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(10);
        if (const auto confidence = recordConfidence(record)) {
            auto* c = secondaryText(*confidence, value);
            c->setObjectName("confidence");
            c->setWordWrap(false);
            line->addWidget(c, 0, Qt::AlignVCenter);
        }
        auto* time = tertiaryText(recordTime(record), value);
        time->setObjectName("time");
        line->addWidget(time, 0, Qt::AlignVCenter);
        auto* row = section->addRow(recordTitle(record), {}, value);
        row->setObjectName(QStringLiteral("record_%1").arg(record.id));
    }
}

QWidget* makeDetectionPane(const SettingsContext& context) {
    // Made once and kept: the program's main-thread timers.
    static Scheduler* mainScheduler = nullptr;
    // A scheduler in the context takes precedence, and the shared one is created only when a pane
    // first needs it. release() gives up ownership and nothing here deletes the object, so the
    // reference handed to a pane stays valid after that pane is gone.
    if (!context.scheduler && !mainScheduler)
        mainScheduler = makeMainScheduler().release();
    return new DetectionPane(context.app, context.scheduler ? *context.scheduler : *mainScheduler);
}

} // namespace pelmix
