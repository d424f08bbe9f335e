/*
 * Turns the sensor status, the session type and the accessibility need into row descriptions, and
 * keeps one form row on screen for each. `permissionRows` holds the wording and the rules and
 * touches no widget. The constructor reads the descriptions once for what stays fixed, such as
 * titles, symbols and buttons; `refresh` reads them again on each `statusChanged` and rewrites
 * only the detail text and the On or Off mark. The two readings are matched by position, so the
 * rows must keep their number and order whatever the status.
 */
#include "ui/settings/PermissionsPane.h"

#include "actions/Permissions.h"
#include "app/AppModel.h"
#include "platform/input/InputSource.h"
#include "ui/common/Colors.h"
#include "ui/common/Symbols.h"
#include "ui/settings/SettingsPanes.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

namespace pelmix {
namespace {

constexpr int kStateSymbolSide = 16;

// "On" in green with a check, "Off" in orange with an exclamation mark.
void showState(QLabel* icon, QLabel* state, bool ok) {
    const QColor color = namedColor(ok ? NamedColor::green : NamedColor::orange, isDark(state->palette()));
    const std::string_view symbol = ok ? "checkmark.circle.fill" : "exclamationmark.circle.fill";
    icon->setPixmap(symbolPixmap(symbol, color, kStateSymbolSide, icon->devicePixelRatioF()));
    // A pixmap does not tell which symbol it was drawn from, so the name is kept beside it as a
    // dynamic property that can be read back.
    icon->setProperty("symbol", QString::fromUtf8(symbol.data(), qsizetype(symbol.size())));
    state->setText(ok ? QObject::tr("On") : QObject::tr("Off"));
    // Starts from the label's current palette and changes one role, so its other colours stay as
    // they are.
    QPalette palette = state->palette();
    palette.setColor(QPalette::WindowText, color);
    state->setPalette(palette);
}

} // namespace

bool isStreaming(const SensorStatus& status) {
    return status.rate > SensorStatus::kStreamingRate;
}

QString motionSensorDetail(const SensorStatus& status) {
    // An error wins over any rate. Without one, a rate of 812.4 reads "Streaming at 812 Hz", while
    // a rate exactly at the limit falls through to the last text.
    if (status.error)
        return QString::fromStdString(*status.error);
    if (isStreaming(status))
        return QString::asprintf("Streaming at %.0f Hz", status.rate);
    // Reading the sensor needs no permission of the desktop's: a node that cannot be opened is an error text.
    return "Not streaming yet.";
}

std::vector<PermissionRow> permissionRows(const SensorStatus& status, bool waylandSession, bool idleTime,
                                          const std::string& accessibilityNeed) {
    // Input Monitoring depends on this too: without motion reports its row is Off even when the
    // desktop's input can be seen. A streaming sensor is enough for On outside Wayland; under
    // Wayland the same stream stays Off until there is an idle time.
    const bool streaming = isStreaming(status);
    using B = PermissionRow::Button;
    return {
        {"Motion sensor", "gyroscope", streaming, motionSensorDetail(status), {}, B::none},
        {"Accessibility", "accessibility", status.accessibility,
         !status.accessibility && !accessibilityNeed.empty()
             ? QString::fromStdString(accessibilityNeed)
             : "To switch desktops, control music, start a note and turn meeting cameras off.",
         "Allow…", B::allowAccessibility},
        // The tap gate's view of keys, clicks and scrolling: the X server's input events, or under Wayland the
        // compositor's idle time (input of every kind, in every window).
        {"Input Monitoring", "keyboard", streaming && (!waylandSession || idleTime),
         !waylandSession ? "To tell taps from typing, clicks and scrolling."
         : idleTime      ? "To tell taps from typing anywhere, through the compositor's idle time."
                         : "The compositor offers no idle time: typing in other windows does not hold a tap back.",
         "Open…", B::openInputMonitoring},
        // Meet tabs are found by window title, which asks nothing of the desktop.
        {"Automation",
         "safari",
         std::nullopt,
         "Nothing to allow: Privacy Guard finds a Google Meet tab by its window title.",
         {},
         B::none},
    };
}

PermissionsPane::PermissionsPane(const SettingsContext& context, QWidget* parent)
    : FormPage(parent), context_(context) {
    setObjectName("permissionsPane");
    FormSection* section = addSection({}, kPermissionsFooter);
    // Object name stems in the order of `permissionRows`. A row added there needs a stem here, or
    // the index below runs past the end of the array.
    const char* const names[] = {"motionSensor", "accessibility", "inputMonitoring", "automation"};
    int index = 0;
    for (const PermissionRow& spec : rows()) {
        const QString name = names[index++];
        FormRow* row = section->addRow(spec.title, spec.detail, spec.symbol);
        row->setObjectName(name + "Row");
        auto* stateBox = new QWidget;
        auto* stateLayout = new QHBoxLayout(stateBox);
        stateLayout->setContentsMargins(0, 0, 0, 0);
        stateLayout->setSpacing(4);
        auto* icon = new QLabel;
        icon->setObjectName(name + "StateSymbol");
        auto* state = new QLabel;
        state->setObjectName(name + "State");
        stateLayout->addWidget(icon);
        stateLayout->addWidget(state);
        row->addValue(stateBox);
        if (spec.button != PermissionRow::Button::none) {
            auto* button = new QPushButton(spec.buttonTitle);
            button->setObjectName(name + "Button");
            button->setAutoDefault(false);
            // The action is copied into the handler, because the descriptions are a temporary that
            // is gone when the loop ends, long before a click.
            connect(button, &QPushButton::clicked, this, [this, action = spec.button] { run(action); });
            row->addValue(button);
        }
        rows_.push_back({row, stateBox, icon, state});
    }
    connect(&context_.app, &AppModel::statusChanged, this, &PermissionsPane::refresh);
    // Fills in the state marks at once, so the pane does not wait for the first `statusChanged` to
    // show them.
    refresh();
}

void PermissionsPane::refresh() {
    const std::vector<PermissionRow> specs = rows();
    for (std::size_t i = 0; i < rows_.size() && i < specs.size(); ++i) {
        rows_[i].row->setSubtitle(specs[i].detail);
        // A row without a verdict, such as Automation, hides the icon and the text together, and
        // there is then no value to pass to `showState`.
        rows_[i].stateBox->setVisible(specs[i].ok.has_value());
        if (specs[i].ok)
            showState(rows_[i].icon, rows_[i].state, *specs[i].ok);
    }
}

// The input source is asked only under Wayland. A missing source counts as no idle time, so Input
// Monitoring then reads Off there.
std::vector<PermissionRow> PermissionsPane::rows() const {
    const bool wayland = context_.permissions.waylandSession();
    // Whether the compositor offers an idle time stays the same for the session's life.
    const bool idleTime = wayland && context_.input && context_.input->accessGranted();
    return permissionRows(context_.app.status(), wayland, idleTime, context_.permissions.accessibilityNeed());
}

void PermissionsPane::run(PermissionRow::Button button) {
    Permissions& permissions = context_.permissions;
    switch (button) {
    case PermissionRow::Button::none:
        return;
    case PermissionRow::Button::allowAccessibility:
        // The row is not touched here: it turns On when a later status reports the access as
        // granted.
        permissions.requestAccessibility();
        permissions.openPrivacyPane(Permissions::kAccessibilityPane);
        return;
    case PermissionRow::Button::openInputMonitoring:
        permissions.openPrivacyPane(Permissions::kInputMonitoringPane);
        return;
    }
}

QWidget* makePermissionsPane(const SettingsContext& context) {
    return new PermissionsPane(context);
}

} // namespace pelmix
