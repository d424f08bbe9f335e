// The update window's owner: one small fixed-width window titled "Software Update", made on the first show for
// the updater it was given and then only hidden and shown again. Closing it never stops a check or an install.
#pragma once

#include "app/Presenters.h"

#include <functional>
#include <memory>
#include <string>

class QWidget;

namespace pelmix {

class Updater;
class WindowManager;
class UpdateView;

class UpdateWindow final : public UpdateWindowControl {
public:
    using OpenURL = std::function<void(const std::string& url)>;

    // `openURL` opens an address in the default browser (QDesktopServices when empty); `windowManager` is asked
    // for a title bar with a close button only (none: nothing is asked).
    explicit UpdateWindow(Updater& updater, OpenURL openURL = {}, WindowManager* windowManager = nullptr);
    ~UpdateWindow() override;

    // Makes the window on first use, centred; brings it to the front and activates it.
    void show() override;
    // Hides the window when there is one.
    void close();

    // None before the first show.
    QWidget* window() const { return window_.get(); }
    UpdateView* view() const { return view_; }

private:
    Updater& updater_;
    OpenURL openURL_;
    WindowManager* windowManager_;
    std::unique_ptr<QWidget> window_;
    UpdateView* view_ = nullptr;
};

} // namespace pelmix
