/*
 * Turns the state of the model and of Privacy Guard into one symbol and draws it as an icon.
 * Signals from both lead to refresh(), which works the symbol out from facts() and emits
 * iconChanged() when it differs; a listener then fetches the picture with icon().
 */
#include "ui/menu/MenuBarLabel.h"

#include "ui/common/Colors.h"
#include "ui/common/Symbols.h"

#include <QApplication>
#include <QPainter>

namespace pelmix {

MenuBarLabel::MenuBarLabel(AppModel& app, MenuSources& sources, QObject* parent)
    : QObject(parent), app_(app), sources_(sources) {
    for (auto signal : {&AppModel::configChanged, &AppModel::calibrationChanged, &AppModel::tapFlashChanged})
        connect(&app_, signal, this, &MenuBarLabel::refresh);
    connect(&sources_, &MenuSources::changed, this, &MenuBarLabel::refresh);
    refresh();
}

MenuBarLabel::~MenuBarLabel() = default;

LabelFacts MenuBarLabel::facts() const {
    return {
        .guardActive = sources_.guardActive(),
        .calibrating = app_.calibration().has_value(),
        .enabled = app_.config().enabled,
        .tapFlash = app_.tapFlash(),
    };
}

QIcon MenuBarLabel::icon() const {
    // Each symbol's icon is drawn once for the palette's colours and kept: the flash of every tap swaps between
    // two of them.
    const QPalette palette = QApplication::palette();
    // Both colours are part of the key, so a palette change leads to a new drawing while the old
    // one stays for a switch back.
    const QString key = QString::fromStdString(symbol_) + '|' + palette.color(QPalette::Window).name(QColor::HexArgb) +
                        '|' + palette.color(QPalette::WindowText).name(QColor::HexArgb);
    auto it = icons_.find(key);
    if (it == icons_.end())
        it = icons_.insert(key, iconFor(symbol_, palette));
    return *it;
}

QIcon MenuBarLabel::iconFor(const std::string& symbol, const QPalette& palette) {
    QIcon icon;
    for (int side : {16, 22, 24, 32, 48, 64}) {
        QPixmap pixmap(side, side);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        // At side 48 the inset is 4, the box 40 wide and the halo 2; at side 16 the halo would be
        // 0.67 and is held at 1.
        const double inset = side / 12.0;
        const QRectF box(inset, inset, side - 2 * inset, side - 2 * inset);
        const double halo = std::max(1.0, side / 24.0);
        const QColor haloColor = withOpacity(palette.color(QPalette::Window), 0.8);
        // Eight shifted copies form the halo. The symbol itself must be painted after them, or
        // they would cover it.
        for (int dx : {-1, 0, 1})
            for (int dy : {-1, 0, 1})
                if (dx || dy)
                    paintSymbol(painter, box.translated(dx * halo, dy * halo), symbol, haloColor);
        paintSymbol(painter, box, symbol, palette.color(QPalette::WindowText));
        // The painter must let go of the pixmap before the icon takes it.
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

void MenuBarLabel::refresh() {
    const std::string next = menuBarSymbol(facts());
    if (next == symbol_)
        return;
    symbol_ = next;
    Q_EMIT iconChanged();
}

} // namespace pelmix
