#include "ui/settings/SettingsWindow.h"

#include "ui/common/WindowPlacement.h"
#include "ui/settings/SettingsSidebar.h"
#include "ui/settings/SettingsView.h"

#include <QVBoxLayout>
#include <QWidget>

namespace pelmix {

SettingsWindow::SettingsWindow() = default;
SettingsWindow::~SettingsWindow() = default;

void SettingsWindow::attach(std::optional<SettingsContext> context) {
    window_.reset();
    view_ = nullptr;
    context_.reset();
    if (context)
        context_.emplace(*context);
}

void SettingsWindow::show() {
    if (!context_)
        return;
    if (!window_) {
        window_ = std::make_unique<QWidget>(nullptr, Qt::Window);
        window_->setObjectName("settingsWindow");
        window_->setWindowTitle("Pelmix");
        auto* layout = new QVBoxLayout(window_.get());
        layout->setContentsMargins(0, 0, 0, 0);
        view_ = new SettingsView(*context_);
        layout->addWidget(view_);
        window_->setMinimumSize(kMinimumContentSize);
        centreOnPrimaryScreen(*window_, kContentSize);
        // A picker the zones pane opens as the window comes on screen (a zone handed over from the tray's menu)
        // is shown before the window's own activation comes through, which would leave the picker without the
        // keyboard, or behind the window.
        passActivationToSheets(*window_);
    }
    // A window that comes back would give the keyboard to the control that had it when it was closed, where one
    // stray arrow key changes a value: it opens with the keyboard on its sidebar.
    if (!window_->isVisible() || window_->isMinimized())
        view_->sidebar()->setFocus(Qt::OtherFocusReason);
    bringToFront(*window_);
}

} // namespace pelmix
