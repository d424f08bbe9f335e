// The settings window's owner: the program's one ordinary window, made on the first show and kept (closing only
// hides it) until the owner goes. The first show centres it on the primary screen; later shows bring back the same
// window where the user left it, with the view it had.
#pragma once

#include "app/Presenters.h"
#include "ui/settings/SettingsContext.h"

#include <QSize>

#include <memory>
#include <optional>

class QWidget;

namespace pelmix {

class SettingsView;

class SettingsWindow final : public SettingsWindowControl {
public:
    static constexpr QSize kContentSize{980, 700};
    static constexpr QSize kMinimumContentSize{880, 620};

    SettingsWindow();
    ~SettingsWindow() override;

    // The model and services the window shows. The window is made only after this; clearing it (before the model
    // goes) destroys a window already made.
    void attach(std::optional<SettingsContext> context);

    // Makes the window on first use, brings it to the front and activates it. Nothing before attach().
    void show() override;

    // None before the first show.
    QWidget* window() const { return window_.get(); }
    SettingsView* view() const { return view_; }

private:
    std::optional<SettingsContext> context_;
    std::unique_ptr<QWidget> window_;
    SettingsView* view_ = nullptr;
};

} // namespace pelmix
