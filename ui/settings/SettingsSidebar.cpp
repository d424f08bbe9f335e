#include "ui/settings/SettingsSidebar.h"

#include "ui/common/Colors.h"
#include "ui/common/Symbols.h"

#include <QEvent>
#include <QSignalBlocker>

namespace pelmix {
namespace {

constexpr int kSymbolSide = 18;
constexpr int kRole = Qt::UserRole;

} // namespace

SettingsSidebar::SettingsSidebar(QWidget* parent) : QListWidget(parent) {
    setObjectName("settingsSidebar");
    setAccessibleName(tr("Settings panes"));
    setSelectionMode(QAbstractItemView::SingleSelection);
    setIconSize({kSymbolSide, kSymbolSide});
    setSpacing(1);
    setFrameShape(QFrame::NoFrame);
    setMinimumWidth(kMinimumWidth);
    setMaximumWidth(kMaximumWidth);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    // The sidebar reads as part of the window: its background is the window's, not a list's.
    viewport()->setAutoFillBackground(false);
    setAttribute(Qt::WA_MacShowFocusRect, false);
    setViewportMargins(6, 8, 6, 8);
    // Six short rows: the list never needs to scroll sideways, even when the window gives it less than its ideal.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    for (SettingsPane pane : kSettingsPanes) {
        auto* item = new QListWidgetItem(title(pane), this);
        item->setData(kRole, QString::fromUtf8(rawValue(pane).data(), qsizetype(rawValue(pane).size())));
        item->setSizeHint({kIdealWidth - 12, 30});
    }
    paintSymbols();
    connect(this, &QListWidget::currentItemChanged, this, [this](QListWidgetItem* current) {
        if (!current) {
            Q_EMIT picked(std::nullopt);
            return;
        }
        Q_EMIT picked(settingsPane(current->data(kRole).toString().toStdString()));
    });
}

QListWidgetItem* SettingsSidebar::row(SettingsPane pane) const {
    for (int i = 0; i < count(); ++i)
        if (item(i)->data(kRole).toString().toStdString() == rawValue(pane))
            return item(i);
    return nullptr;
}

void SettingsSidebar::showPane(SettingsPane pane) {
    const QSignalBlocker quiet(this);
    setCurrentItem(row(pane));
}

QSize SettingsSidebar::sizeHint() const {
    return {kIdealWidth, QListWidget::sizeHint().height()};
}

void SettingsSidebar::paintSymbols() {
    const QColor color = accentColor(palette());
    const QColor selected = palette().color(QPalette::HighlightedText);
    for (SettingsPane pane : kSettingsPanes) {
        if (QListWidgetItem* item = row(pane)) {
            QIcon icon(symbolPixmap(symbol(pane), color, kSymbolSide, devicePixelRatioF()));
            // On the highlighted row the symbol takes the highlighted text's colour, or it would vanish.
            icon.addPixmap(symbolPixmap(symbol(pane), selected, kSymbolSide, devicePixelRatioF()), QIcon::Selected);
            item->setIcon(icon);
        }
    }
}

void SettingsSidebar::changeEvent(QEvent* event) {
    QListWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        paintSymbols();
}

} // namespace pelmix
