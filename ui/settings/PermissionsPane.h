// The Permissions pane: the motion sensor's stream, Accessibility, Input Monitoring and Automation, each with
// whether it works, what it is for and a way into the desktop's settings. It reads only the sensor status, which
// the model refreshes four times a second, so a row turns "On" as soon as the stream starts or trust is granted.
#pragma once

#include "app/SensorStatus.h"
#include "ui/common/Form.h"
#include "ui/settings/SettingsContext.h"

#include <QString>

#include <optional>
#include <string>
#include <vector>

class QLabel;
class QPushButton;

namespace pelmix {

struct PermissionRow {
    enum class Button { none, allowAccessibility, openInputMonitoring };

    QString title;
    std::string symbol;
    std::optional<bool> ok; // none: the pane cannot tell
    QString detail;
    QString buttonTitle;
    Button button = Button::none;
};

// Trust to send keys does not change with a new build here, so the footer says only where Pelmix runs.
inline const QString kPermissionsFooter = "Pelmix runs entirely on this Mac.";

// The sensor streams above 500 reports a second (strictly).
bool isStreaming(const SensorStatus& status);
// The sensor's error text; else its rate while it streams; else that it does not stream yet.
QString motionSensorDetail(const SensorStatus& status);
// The four rows, in order, for the status. Accessibility follows the status; while it is not granted and the session
// says what it needs (`accessibilityNeed`), its row says that. Under a Wayland session Input Monitoring is there when
// the compositor offers an idle time (`idleTime`), which the row names, or says what is missing.
std::vector<PermissionRow> permissionRows(const SensorStatus& status, bool waylandSession, bool idleTime,
                                          const std::string& accessibilityNeed);

class PermissionsPane : public FormPage {
    Q_OBJECT

public:
    explicit PermissionsPane(const SettingsContext& context, QWidget* parent = nullptr);

private:
    struct RowView {
        FormRow* row;
        QWidget* stateBox;
        QLabel* icon;
        QLabel* state;
    };
    std::vector<PermissionRow> rows() const;
    void refresh();
    void run(PermissionRow::Button button);

    const SettingsContext context_;
    std::vector<RowView> rows_;
};

} // namespace pelmix
