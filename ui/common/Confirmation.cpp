#include "ui/common/Confirmation.h"

#include <QGridLayout>
#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>
#include <QSpacerItem>

#include <algorithm>

namespace pelmix {
namespace {

// Wide enough for a message of two short sentences in two or three lines beside the warning sign.
constexpr int kReadableWidth = 420;
// What a window manager's title bar keeps beside the title: the window's icon, its buttons and padding.
constexpr int kTitleBarAllowance = 160;

} // namespace

Confirmation makeConfirmation(QWidget* parent, const QString& title, const QString& message, const QString& action,
                              QMessageBox::ButtonRole actionRole) {
    auto* box = new QMessageBox(parent);
    box->setWindowModality(Qt::WindowModal);
    box->setIcon(QMessageBox::Warning);
    box->setTextFormat(Qt::PlainText);
    box->setWindowTitle(title);
    box->setText(title);
    box->setInformativeText(message);
    QPushButton* confirm = box->addButton(action, actionRole);
    // Not the standard Cancel button: the style gives that one an icon and the other none.
    QPushButton* cancel = box->addButton("Cancel", QMessageBox::RejectRole);
    box->setDefaultButton(cancel);
    box->setEscapeButton(cancel);

    // The box sizes itself to its layout's minimum width and leaves the title bar only a little more than the
    // title: a row of that width in the layout keeps it wider. Set last, as setting the texts rebuilds the layout.
    QFont bold = box->font();
    bold.setBold(true);
    int width = std::max(kReadableWidth, QFontMetrics(bold).horizontalAdvance(title) + kTitleBarAllowance);
    if (QScreen* screen = parent ? parent->screen() : QGuiApplication::primaryScreen())
        width = std::min(width, screen->availableGeometry().width() * 9 / 10);
    if (auto* grid = qobject_cast<QGridLayout*>(box->layout()))
        grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Fixed, QSizePolicy::Minimum), grid->rowCount(), 0, 1,
                      grid->columnCount());
    return {box, confirm, cancel};
}

} // namespace pelmix
