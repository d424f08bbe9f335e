/*
 * Builds the update window on the first show() and keeps the same widget for later ones, so
 * close() only hides it and the view survives. The view asks to be closed through a callback that
 * leads back to close(), and opens addresses through openURL_.
 */
#include "ui/update/UpdateWindow.h"

#include "platform/windowmanager/WindowManager.h"
#include "ui/common/WindowPlacement.h"
#include "ui/update/UpdateView.h"

#include <QDesktopServices>
#include <QUrl>
#include <QVBoxLayout>

namespace pelmix {

UpdateWindow::UpdateWindow(Updater& updater, OpenURL openURL, WindowManager* windowManager)
    : updater_(updater), openURL_(std::move(openURL)), windowManager_(windowManager) {
    // An empty std::function throws when called, so the desktop's own opener takes its place
    // before the view is handed it.
    if (!openURL_)
        openURL_ = [](const std::string& url) { QDesktopServices::openUrl(QUrl(QString::fromStdString(url))); };
}

UpdateWindow::~UpdateWindow() = default;

void UpdateWindow::show() {
    if (!window_) {
        // Titled and closable only: no resizing, no minimising.
        window_ = std::make_unique<QWidget>(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                                                         Qt::WindowCloseButtonHint);
        window_->setObjectName("updateWindow");
        window_->setWindowTitle("Software Update");
        auto* layout = new QVBoxLayout(window_.get());
        layout->setContentsMargins(0, 0, 0, 0);
        // The window takes the view's size and follows it as the content changes.
        layout->setSizeConstraint(QLayout::SetFixedSize);
        view_ = new UpdateView(updater_, {[this] { close(); }, openURL_});
        layout->addWidget(view_);
        // Gives the window its size before it is shown, since the centring below works from
        // size().
        window_->adjustSize();
        if (windowManager_)
            windowManager_->askForTitleAndCloseOnly([this] { return WindowID(window_->winId()); });
        centreOnPrimaryScreen(*window_, window_->size());
    }
    bringToFront(*window_);
}

void UpdateWindow::close() {
    if (window_)
        window_->hide();
}

} // namespace pelmix
