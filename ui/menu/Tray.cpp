#include "ui/menu/Tray.h"

#include "platform/windowmanager/WindowManager.h"
#include "ui/common/LayerSurface.h"
#include "ui/menu/StatusNotifierItem.h"

#include <QApplication>
#include <QPointer>
#include <QEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSystemTrayIcon>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>

namespace pelmix {

namespace {

constexpr int kGap = 4; // between the icon and the panel
// How long the compositor may take to say where the pointer is: its answer comes at once, or when the button of the
// click that opens the panel is up (the host acts on the press, and the bar holds the pointer until the release),
// a long press's time at most.
constexpr std::chrono::milliseconds kPointerPatience{2000};

// The panel's window: the panel's colours with a hairline edge. Qt's popup, which takes the pointer and the
// keyboard from the X server while it is up; or, where the window manager is the only way to the keyboard (an X
// popup through Xwayland never gets it), a frameless window above the others that closes on Escape and when the
// keyboard leaves it, as a popup does on a click outside.
class PanelWindow : public QWidget {
public:
    explicit PanelWindow(bool focused)
        : QWidget(nullptr, focused ? Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint
                                   : Qt::Popup | Qt::FramelessWindowHint),
          focused_(focused) {
        setObjectName("menuPanelWindow");
        setWindowTitle("Pelmix");
        setAttribute(Qt::WA_DeleteOnClose, false);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), palette().color(QPalette::Window));
        painter.setPen(palette().color(QPalette::Mid));
        painter.drawRect(rect().adjusted(0, 0, -1, -1));
    }
    void keyPressEvent(QKeyEvent* event) override {
        if (focused_ && event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
            hide();
            return;
        }
        QWidget::keyPressEvent(event);
    }
    void changeEvent(QEvent* event) override {
        if (focused_ && event->type() == QEvent::ActivationChange && isVisible() && !isActiveWindow())
            hide();
        QWidget::changeEvent(event);
    }

private:
    bool focused_;
};

// Beside the focused-window panel, a transparent window over every screen and the desktop's bars, not managed (so
// above the panel too, with a hole where the panel is): a press on it is a click outside the panel. A click on the
// desktop or on the shell's own bar moves no keyboard, so the panel would not see it otherwise.
class ClickCatcher : public QWidget {
public:
    explicit ClickCatcher(std::function<void()> pressed)
        : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint |
                               Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus),
          pressed_(std::move(pressed)) {
        setObjectName("menuPanelClickCatcher");
        setAttribute(Qt::WA_TranslucentBackground);
        setAttribute(Qt::WA_ShowWithoutActivating);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.fillRect(rect(), Qt::transparent);
    }
    void mousePressEvent(QMouseEvent*) override { pressed_(); }

private:
    std::function<void()> pressed_;
};

// Puts `catcher` over every screen but `hole` (the panel, in screen coordinates).
void coverScreensBut(QWidget& catcher, QRect hole) {
    QRect all;
    for (QScreen* screen : QGuiApplication::screens())
        all |= screen->geometry();
    catcher.setGeometry(all);
    catcher.setMask(QRegion(QRect(QPoint(0, 0), all.size())) - QRegion(hole.translated(-all.topLeft())));
}

} // namespace

bool mayBeInTheIcon(QPoint given) {
    return given.x() >= 0 && given.y() >= 0 && given.x() < kIconExtent && given.y() < kIconExtent;
}

QPoint clickPlace(QPoint given, std::optional<QPoint> pointer) {
    return pointer && mayBeInTheIcon(given) ? *pointer : given;
}

QRect panelAnchor(std::optional<QRect> icon, QPoint point) {
    return icon && !icon->isEmpty() ? *icon : QRect(point, QSize(1, 1));
}

QRect panelGeometry(std::optional<QRect> icon, QPoint point, QSize panel, QRect available) {
    const QSize size(std::min(panel.width(), available.width()), std::min(panel.height(), available.height()));
    const QRect anchor = panelAnchor(icon, point);
    int x = anchor.center().x() - size.width() / 2;
    const bool below = anchor.center().y() < available.center().y();
    int y = below ? anchor.bottom() + 1 + kGap : anchor.top() - kGap - size.height();
    x = std::clamp(x, available.left(), available.left() + available.width() - size.width());
    y = std::clamp(y, available.top(), available.top() + available.height() - size.height());
    return {QPoint(x, y), size};
}

Tray::Tray(AppModel& app, MenuSources& sources, Permissions& permissions, AnimationClock& clock,
           std::function<void()> quit, Qt::Corner trayCorner, WindowServices desktop)
    : app_(app), sources_(sources), permissions_(permissions), clock_(clock), quit_(std::move(quit)),
      trayCorner_(trayCorner), desktop_(desktop), label_(std::make_unique<MenuBarLabel>(app, sources)) {}

Tray::~Tray() = default;

QPoint cornerOf(QRect area, Qt::Corner corner) {
    return corner == Qt::TopLeftCorner       ? area.topLeft()
           : corner == Qt::BottomLeftCorner  ? area.bottomLeft()
           : corner == Qt::BottomRightCorner ? area.bottomRight()
                                             : area.topRight();
}

std::vector<TrayMenuRow> Tray::menuRows(bool trained) {
    const std::vector<CommandRow> shown = commandRows(trained);
    std::vector<TrayMenuRow> rows;
    for (const CommandRow& row : commandRows(true))
        rows.push_back({.id = static_cast<int>(row.command) + 1,
                        .label = row.title,
                        .visible = std::any_of(shown.begin(), shown.end(),
                                               [&](const CommandRow& s) { return s.command == row.command; }),
                        .keys = row.keys});
    return rows;
}

bool Tray::install() {
    item_ = std::make_unique<StatusNotifierItem>("Pelmix", clock_.scheduler());
    item_->answerActivationAsFailed(activationFails_);
    item_->setIcon(label_->icon());
    connect(label_.get(), &MenuBarLabel::iconChanged, item_.get(), [this] { item_->setIcon(label_->icon()); });
    item_->onActivated([this](std::optional<QPoint> at) { toggle(at); });
    // The menu's rows do what the panel's do; Calibrate Again shows with a trained recogniser, as in the panel.
    TrayMenu& menu = item_->menu();
    const auto rows = [this] {
        if (menuRowsOffered_)
            item_->menu().setRows(menuRows(app_.isTrained()));
    };
    rows();
    for (auto signal :
         {&AppModel::reportChanged, &AppModel::activeKindChanged, &AppModel::datasetChanged, &AppModel::configChanged})
        connect(&app_, signal, item_.get(), rows);
    menu.onClicked([this](int id) {
        for (const CommandRow& row : commandRows(true))
            if (static_cast<int>(row.command) + 1 == id)
                runCommand(row.command, {app_, sources_, permissions_, clock_, [this] { close(); }, quit_});
    });
    if (!item_->install())
        item_.reset();
    if (item_ && item_->watcherPresent())
        return true;
    // Asked only now, with no watcher on the bus: Qt's answer comes from the X server's tray.
    if (!QSystemTrayIcon::isSystemTrayAvailable())
        return false;
    showXembedIcon();
    return true;
}

void Tray::showXembedIcon() {
    xembed_ = std::make_unique<QSystemTrayIcon>();
    xembed_->setToolTip("Pelmix");
    xembed_->setIcon(label_->icon());
    connect(label_.get(), &MenuBarLabel::iconChanged, xembed_.get(), [this] { xembed_->setIcon(label_->icon()); });
    connect(xembed_.get(), &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason why) {
        // Any click opens the panel: its rows are the menu.
        if (why == QSystemTrayIcon::Trigger || why == QSystemTrayIcon::Context || why == QSystemTrayIcon::DoubleClick)
            toggle();
    });
    xembed_->show();
}

QWidget& Tray::window() {
    if (!window_) {
        window_ = std::make_unique<PanelWindow>(focusedWindow_);
        if (focusedWindow_) {
            catcher_ = std::make_unique<ClickCatcher>([this] { close(); });
            window_->installEventFilter(this);
        }
        // Where the compositor offers it, a layer surface at the tray's corner in place of a tiled window.
        QScreen* screen = QGuiApplication::primaryScreen();
        if (desktop_.layers)
            desktop_.layers->mirror(window_.get(), SurfaceRole::panel, screen,
                                    cornerOf(screen ? screen->geometry() : QRect(), trayCorner_));
        auto* layout = new QVBoxLayout(window_.get());
        layout->setContentsMargins(1, 1, 1, 1);
        scroll_ = new QScrollArea(window_.get());
        scroll_->setFrameShape(QFrame::NoFrame);
        scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scroll_->setWidgetResizable(true);
        panel_ = new MenuPanel({app_, sources_, permissions_, clock_, [this] { close(); }, quit_});
        scroll_->setWidget(panel_);
        layout->addWidget(scroll_);
        connect(panel_, &MenuPanel::contentChanged, this, [this] {
            if (isOpen())
                fit();
        });
        // A block or row shown after a change (a child added to a shown window appears by a queued call) changes
        // the panel's height only once its layout runs again: fit again then, so the panel is always as tall as
        // its content and never scrolls while it fits the screen.
        panel_->installEventFilter(this);
    }
    return *window_;
}

MenuPanel& Tray::panel() {
    window();
    return *panel_;
}

bool Tray::isOpen() const {
    return window_ && window_->isVisible();
}

void Tray::toggle(std::optional<QPoint> at) {
    if (isOpen() || locating_)
        close();
    else
        open(at);
}

void Tray::open(std::optional<QPoint> at) {
    const int opening = ++openings_;
    // A layer surface's compositor tells where the pointer is, for a host that may have passed a place in the icon.
    if (at && mayBeInTheIcon(*at) && desktop_.layers && desktop_.layers->available()) {
        locating_ = true;
        desktop_.layers->locatePointer(
            [this, guard = QPointer<Tray>(this), given = *at, opening](std::optional<QPoint> pointer) {
                if (!guard || opening != openings_)
                    return;
                locating_ = false;
                openAt(clickPlace(given, pointer));
            },
            kPointerPatience);
        return;
    }
    openAt(at);
}

void Tray::openAt(std::optional<QPoint> at) {
    window();
    // Taken once, when it opens: a StatusNotifierItem tray gives no geometry, only the click's place.
    const QRect icon = xembed_ && !at ? xembed_->geometry() : QRect();
    QScreen* screen = at ? QGuiApplication::screenAt(*at) : nullptr;
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    const QPoint corner = cornerOf(screen ? screen->availableGeometry() : QRect(), trayCorner_);
    anchor_ = at ? QRect(*at, QSize(1, 1))
                 : panelAnchor(icon.isEmpty() ? std::nullopt : std::optional(icon), corner);
    // A layer surface is placed by the compositor: at the click along the bar, else in the tray's corner.
    if (desktop_.layers)
        desktop_.layers->setAnchor(window_.get(),
                                   at ? *at : cornerOf(screen ? screen->geometry() : QRect(), trayCorner_));
    fit();
    window_->show();
    window_->raise();
    if (catcher_) {
        coverScreensBut(*catcher_, window_->geometry());
        catcher_->show();
        // The window manager never saw the click that opened it (see WindowManager::askForKeyboard).
        if (desktop_.windowManager && window_->isVisible())
            desktop_.windowManager->askForKeyboard(WindowID(window_->winId()));
    } else {
        window_->activateWindow();
    }
}

void Tray::close() {
    ++openings_;
    locating_ = false;
    if (window_)
        window_->hide();
}

bool Tray::eventFilter(QObject* watched, QEvent* event) {
    // However the panel closed (Escape, the keyboard leaving it, a row), the catcher of clicks outside goes with it.
    if (watched == window_.get() && event->type() == QEvent::Hide && catcher_)
        catcher_->hide();
    if (watched == panel_ && event->type() == QEvent::LayoutRequest && isOpen())
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (isOpen())
                    fit();
            },
            Qt::QueuedConnection);
    return QObject::eventFilter(watched, event);
}

void Tray::fit() {
    const int height =
        panel_->hasHeightForWidth() ? panel_->heightForWidth(MenuPanel::kWidth) : panel_->sizeHint().height();
    const QSize wanted = QSize(MenuPanel::kWidth, height) + QSize(2, 2);
    QScreen* screen = QGuiApplication::screenAt(anchor_.center());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    const QRect available = screen ? screen->availableGeometry() : QRect(QPoint(0, 0), wanted);
    // A scroll bar takes room from the width when the panel is taller than the screen.
    QSize size = wanted;
    if (wanted.height() > available.height())
        size.rwidth() += scroll_->verticalScrollBar()->sizeHint().width();
    window_->setGeometry(panelGeometry(anchor_, anchor_.topLeft(), size, available));
    if (catcher_ && catcher_->isVisible())
        coverScreensBut(*catcher_, window_->geometry());
}

} // namespace pelmix
