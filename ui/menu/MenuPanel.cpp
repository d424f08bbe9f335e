/*
 * Builds the tray panel once and then keeps it in step with the model, Privacy Guard and the
 * updater. Change signals lead to refresh(), which takes a snapshot with shownNow(), compares it
 * with the last one and touches the widgets whose part differs. Input goes the other way: the
 * switch, map, notice button and command rows call the model or the services, and the resulting
 * signals bring the change back to the screen. The widgets must all exist before the first
 * refresh().
 */
#include "ui/menu/MenuPanel.h"

#include "ui/common/Buttons.h"
#include "ui/common/Colors.h"
#include "ui/common/DisplayMap.h"
#include "ui/common/Symbols.h"
#include "ui/common/Text.h"
#include "ui/common/TextStyles.h"
#include "ui/menu/MenuRow.h"
#include "ui/menu/PanelLabels.h"
#include "ui/menu/ZoneActionMenu.h"
#include "ui/profiles/ProfileSwitcher.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>

#include <utility>

namespace pelmix {

namespace {

// A block of the panel with its own padding.
QWidget* block(QWidget* content, int left, int top, int right, int bottom, QWidget* parent) {
    // The layout takes `content` over as a child of the box, so content may come without a parent,
    // and hiding the box hides the padding with it.
    auto* box = new QWidget(parent);
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(left, top, right, bottom);
    layout->setSpacing(0);
    layout->addWidget(content);
    return box;
}

// A hairline inset 8 points at both ends.
class Divider : public QWidget {
public:
    explicit Divider(QWidget* parent) : QWidget(parent) { setFixedHeight(1); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        // In a panel 300 wide the line runs from 8 to 292.
        painter.fillRect(QRectF(8, 0, width() - 16, 1), withOpacity(primaryColor(palette()), 0.15));
    }
};

QPixmap noticePixmap(const std::string& symbol, const QPalette& palette) {
    return symbolPixmap(symbol, namedColor(NamedColor::orange, isDark(palette)), 16, 2.0);
}

} // namespace

MenuPanel::MenuPanel(MenuPanelServices services, QWidget* parent) : QWidget(parent), context_(std::move(services)) {
    setObjectName("menuPanel");
    setFixedWidth(kWidth);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    column->addWidget(header());
    column->addWidget(noticeBlock());

    // The switcher gets the model itself, so refresh() only shows or hides the block around it.
    switcher_ = new ProfileSwitcher(context_.app, context_.clock);
    switcherBlock_ = block(switcher_, 14, 0, 14, 10, this);
    column->addWidget(switcherBlock_);

    // The map's callbacks hold the model's address and a copy of `dismiss`, not the panel, so the
    // model must outlive the map.
    AppModel* app = &context_.app;
    map_ = new DisplayMap(
        context_.clock, app->grid(), [app](int zone) { return app->action(zone); }, MapStyle::regular);
    map_->setObjectName("zoneMap");
    map_->setOnSelect([app](int zone) { app->testAction(zone); });
    const auto dismiss = context_.dismiss;
    map_->setContextMenu([app, dismiss](QMenu& menu, int zone) { ZoneActionMenu(*app, zone, dismiss).fill(menu); });
    mapBlock_ = block(map_, 14, 0, 14, 12, this);
    column->addWidget(mapBlock_);
    // This card and the map take turns in the same place: refresh() shows one of them, depending
    // on whether the model is trained.
    firstRun_ = block(firstRunCard(), 14, 0, 14, 12, this);
    column->addWidget(firstRun_);

    column->addWidget(new Divider(this));
    // The block stays empty until refresh() calls rebuildRows(), because the rows depend on
    // whether the model is trained.
    rowsBlock_ = new QWidget(this);
    auto* rows = new QVBoxLayout(rowsBlock_);
    rows->setContentsMargins(6, 6, 6, 6);
    rows->setSpacing(0);
    column->addWidget(rowsBlock_);

    for (auto signal : {&AppModel::configChanged, &AppModel::statusChanged, &AppModel::calibrationChanged,
                        &AppModel::isTrainingChanged, &AppModel::reportChanged, &AppModel::activeKindChanged,
                        &AppModel::datasetChanged, &AppModel::rippleChanged})
        connect(&context_.app, signal, this, &MenuPanel::refresh);
    connect(&context_.sources, &MenuSources::changed, this, &MenuPanel::refresh);
    // The first refresh finds no earlier snapshot and so fills every part, rows included. It reads
    // nearly all the widget pointers, so it has to stay after their creation.
    refresh();
}

MenuPanel::~MenuPanel() = default;

QWidget* MenuPanel::header() {
    auto* box = new QWidget(this);
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(14, 14, 14, 10);
    row->setSpacing(10);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(1);
    auto* title = new QLabel("Pelmix", box);
    title->setFont(styledFont(TextStyle::headline));
    titles->addWidget(title);
    status_ = new FadingLabel(context_.clock, box);
    status_->setObjectName("status");
    status_->setFont(styledFont(TextStyle::subheadline));
    status_->setColor(secondaryColor(palette()));
    titles->addWidget(status_);
    // The titles take the spare width, which pushes the switch to the right edge.
    row->addLayout(titles, 1);
    row->addSpacing(8);
    switch_ = new PanelSwitch(box);
    switch_->setObjectName("enabledSwitch");
    switch_->setAccessibleName("Pelmix");
    // The whole configuration is copied, changed in one field and set again, which leaves the
    // other settings as they are. refresh() blocks this signal when it moves the switch itself, so
    // a change from elsewhere is not written back.
    connect(switch_, &QAbstractButton::toggled, this, [this](bool on) {
        AppConfig config = context_.app.config();
        config.enabled = on;
        context_.app.setConfig(config);
    });
    row->addWidget(switch_, 0, Qt::AlignVCenter);
    return box;
}

QWidget* MenuPanel::noticeBlock() {
    notice_ = new QWidget(this);
    notice_->setObjectName("notice");
    auto* row = new QHBoxLayout(notice_);
    row->setContentsMargins(14, 0, 14, 10);
    row->setSpacing(8);
    noticeSymbol_ = new QLabel(notice_);
    noticeSymbol_->setFixedSize(16, 16);
    noticeSymbol_->setScaledContents(true);
    row->addWidget(noticeSymbol_, 0, Qt::AlignTop);
    noticeText_ = new WrapLabel(notice_);
    noticeText_->setObjectName("noticeText");
    noticeText_->setFont(styledFont(TextStyle::callout));
    row->addWidget(noticeText_, 1);
    row->addSpacing(4);
    noticeButton_ = new QPushButton(notice_);
    noticeButton_->setObjectName("noticeButton");
    QFont small = styledFont(TextStyle::subheadline);
    noticeButton_->setFont(small);
    row->addWidget(noticeButton_, 0, Qt::AlignTop);
    // The notice is worked out anew at the click, so the button acts on the state of that moment
    // and not on the one last painted. If the notice has gone meanwhile, or has no action, the
    // click does nothing.
    connect(noticeButton_, &QPushButton::clicked, this, [this] {
        if (auto current = notice(); current && current->action)
            current->action();
    });
    return notice_;
}

QWidget* MenuPanel::firstRunCard() {
    auto* card = new QWidget(this);
    card->setObjectName("firstRun");
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    firstRunText_ = new WrapLabel(card);
    firstRunText_->setObjectName("firstRunText");
    firstRunText_->setFont(styledFont(TextStyle::callout));
    firstRunText_->setColor(secondaryColor(palette()));
    column->addWidget(firstRunText_);
    auto* button = new QPushButton("Calibrate", card);
    button->setObjectName("calibrateButton");
    button->setDefault(true);
    makeProminent(button);
    // Goes through runCommand() like the Calibrate row, so the panel closes first here too.
    connect(button, &QPushButton::clicked, this, [this] { runCommand(CommandRow::Command::calibrate, context_); });
    column->addWidget(button);
    return card;
}

// Gathers in one value what the rules for the status line and the notice need, so that those rules
// work without access to the model or the services.
PanelFacts MenuPanel::facts() const {
    const AppModel& app = context_.app;
    return {
        .sensorError = app.status().error,
        .rate = app.status().rate,
        .accessibility = app.status().accessibility,
        .accessibilityNeed = context_.permissions.accessibilityNeed(),
        .guardActive = context_.sources.guardActive(),
        .calibrating = app.calibration().has_value(),
        .enabled = app.config().enabled,
        .training = app.isTraining(),
        .trained = app.isTrained(),
        .grid = app.grid(),
        .accuracy = app.accuracy(),
        .updateVersion = context_.sources.availableVersion(),
    };
}

QString MenuPanel::statusLine() const {
    // The qualified name reaches the free function; a plain statusLine would find this member and
    // not compile with an argument.
    return pelmix::statusLine(facts());
}

// The actions capture pointers to the services and a copy of `dismiss` instead of `this`, so a
// returned notice can be used without the panel, as long as the services live.
std::optional<Notice> MenuPanel::notice() const {
    Permissions* permissions = &context_.permissions;
    AppModel* app = &context_.app;
    const auto dismiss = context_.dismiss;
    return noticeFor(facts(), {
                                  .allowAccessibility =
                                      [permissions] {
                                          permissions->requestAccessibility();
                                          permissions->openPrivacyPane(Permissions::kAccessibilityPane);
                                      },
                                  .showUpdate =
                                      [app, dismiss] {
                                          // The panel closes before the update is shown; an empty
                                          // `dismiss` is allowed and skipped.
                                          if (dismiss)
                                              dismiss();
                                          app->showUpdate();
                                      },
                              });
}

// Rows are deleted at once, not later, which also takes them out of the layout before the new ones
// are added.
void MenuPanel::rebuildRows() {
    for (MenuRow* row : rows_)
        delete row;
    rows_.clear();
    // The old shortcuts must go before new ones are made: with two for the same keys in one
    // window, Qt reports them as ambiguous and does not emit activated().
    for (QShortcut* key : keys_)
        delete key;
    keys_.clear();
    for (const CommandRow& spec : commandRows(context_.app.isTrained())) {
        auto* row = new MenuRow(spec.title, spec.symbol, spec.shortcutText, rowsBlock_);
        // Indexed by the command's enum value, so the order must follow the enum's. A command
        // added there needs a name here, or the read runs past the array.
        static const char* names[] = {"row.privacyGuard", "row.calibrate", "row.settings", "row.quit"};
        row->setObjectName(names[static_cast<int>(spec.command)]);
        if (!spec.tooltip.isEmpty())
            row->setToolTip(spec.tooltip);
        // Copied because `spec` refers into a list that is gone after the loop, while the lambdas
        // live as long as the row and the shortcut.
        const auto command = spec.command;
        connect(row, &QAbstractButton::clicked, this, [this, command] { runCommand(command, context_); });
        rowsBlock_->layout()->addWidget(row);
        rows_.push_back(row);
        if (spec.keys) {
            auto* key = new QShortcut(*spec.keys, this);
            // The keys act while the panel's window is the active one, whichever of its widgets
            // has the focus.
            key->setContext(Qt::WindowShortcut);
            connect(key, &QShortcut::activated, this, [this, command] { runCommand(command, context_); });
            keys_.push_back(key);
        }
    }
}

void runCommand(CommandRow::Command command, const MenuPanelServices& services) {
    // The panel stays for "Quit Pelmix": the application's ordinary shut-down follows.
    if (command != CommandRow::Command::quit && services.dismiss)
        services.dismiss();
    switch (command) {
    case CommandRow::Command::privacyGuard:
        services.sources.toggleGuard();
        break;
    case CommandRow::Command::calibrate:
        services.app.startCalibration(std::nullopt, 15, 5);
        break;
    case CommandRow::Command::settings:
        services.app.showSettings();
        break;
    case CommandRow::Command::quit:
        if (services.quit)
            services.quit();
        break;
    }
}

// Collects the values refresh() compares. Zone actions and the ripple are filled in while trained,
// the first-run text while untrained, so a change in the hidden part does not count as a change of
// the panel.
MenuPanel::Shown MenuPanel::shownNow() const {
    const PanelFacts now = facts();
    const AppModel& app = context_.app;
    const AppConfig& config = app.config();
    Shown shown{
        .status = pelmix::statusLine(now),
        .enabled = config.enabled,
        .notice = std::nullopt,
        .profiles = config.hasProfiles(),
        .trained = now.trained,
        .grid = app.grid(),
        .actions = {},
        .ripple = std::nullopt,
        .firstRun = {},
    };
    // The notice's action is a function and cannot be compared, so the snapshot keeps just whether
    // there is a button with both a label and an action.
    if (const auto current = notice())
        shown.notice = ShownNotice{current->kind, current->symbol, current->text, current->button,
                                   bool(current->button && current->action)};
    if (now.trained) {
        for (std::int64_t zone = 0; zone < shown.grid.count(); ++zone)
            shown.actions.push_back(app.action(zone));
        if (const auto& ripple = app.ripple())
            shown.ripple = DisplayMap::RippleMark{static_cast<int>(ripple->zone), ripple->id};
    } else {
        const auto active = config.activeProfile();
        shown.firstRun = firstRunText(config.hasProfiles(), active ? std::optional(active->name) : std::nullopt);
    }
    return shown;
}

void MenuPanel::refresh() {
    // The model announces every status refresh (four a second) and more; only what the panel shows decides what is
    // repainted, and only a change of the blocks' sizes re-fits the window.
    Shown next = shownNow();
    // An empty `shown_` equals no snapshot, so the first call gets past this test.
    if (shown_ == next)
        return;
    // The new snapshot is stored before a widget is touched, and `before` keeps the old one for
    // the comparisons below.
    const std::optional<Shown> before = std::exchange(shown_, std::move(next));
    const Shown& now = *shown_;
    // Takes a pointer to a member of Shown and tells whether that field differs; with no earlier
    // snapshot it is true for all fields.
    auto changed = [&](auto member) { return !before || (*before).*member != now.*member; };

    if (changed(&Shown::status))
        status_->setText(now.status);
    if (changed(&Shown::enabled)) {
        // setChecked() would otherwise emit toggled(), and the handler in header() would set the
        // configuration again.
        const QSignalBlocker block(switch_);
        switch_->setChecked(now.enabled);
        switch_->setToolTip(now.enabled ? "Pause Pelmix" : "Resume Pelmix");
    }
    if (changed(&Shown::notice)) {
        notice_->setVisible(now.notice.has_value());
        if (now.notice) {
            // The pixmap is drawn again when the notice appears or its symbol differs; a new text
            // under the same symbol keeps the old picture.
            if (!before || !before->notice || before->notice->symbol != now.notice->symbol)
                noticeSymbol_->setPixmap(noticePixmap(now.notice->symbol, palette()));
            noticeText_->setText(now.notice->text);
            noticeButton_->setVisible(now.notice->hasButton);
            noticeButton_->setText(now.notice->button.value_or(QString()));
            noticeKind_ = now.notice->kind;
        } else {
            noticeKind_.reset();
        }
    }
    if (changed(&Shown::profiles))
        switcherBlock_->setVisible(now.profiles);
    // Becoming trained or untrained swaps the map and the first-run card and is the one change
    // that rebuilds the command rows.
    if (changed(&Shown::trained)) {
        mapBlock_->setVisible(now.trained);
        firstRun_->setVisible(!now.trained);
        rebuildRows();
    }
    if (now.trained) {
        map_->setGrid(now.grid);
        if (changed(&Shown::actions))
            map_->update();
        // A new ripple goes to the map. When the model drops its ripple the map is not told.
        if (now.ripple && changed(&Shown::ripple))
            map_->setRipple(now.ripple);
    } else if (changed(&Shown::firstRun)) {
        firstRunText_->setText(now.firstRun);
    }

    // Sent last, when the widgets hold their new content, so a listener that measures the panel
    // gets the new size. A change of only the switch, the grid, the actions or the ripple sends
    // nothing.
    if (changed(&Shown::status) || changed(&Shown::notice) || changed(&Shown::profiles) || changed(&Shown::trained) ||
        changed(&Shown::firstRun))
        Q_EMIT contentChanged();
}

} // namespace pelmix
