// The alert a pane shows before something is destroyed or replaced: a window-modal warning whose title is also the
// window's, the message under it, the action, and "Cancel", which has the keyboard and answers Return and Escape,
// so a key pressed without looking destroys nothing. It is as wide as its title needs in the window manager's title
// bar and wide enough for its message to read in a few lines; both buttons are plain text.
#pragma once

#include <QMessageBox>

namespace pelmix {

struct Confirmation {
    QMessageBox* box;
    QPushButton* action;
    QPushButton* cancel;
};

Confirmation makeConfirmation(QWidget* parent, const QString& title, const QString& message, const QString& action,
                              QMessageBox::ButtonRole actionRole);

} // namespace pelmix
