// The tray icon's picture: one symbol that tells whether Privacy Guard is on, a calibration runs, a tap was just felt
// or the program is paused, redrawn whenever one of them changes. The tray shows it (its accessible name, the
// tooltip, is "Pelmix").
#pragma once

#include "app/AppModel.h"
#include "ui/menu/MenuRules.h"
#include "ui/menu/MenuSources.h"

#include <QHash>
#include <QIcon>
#include <QObject>

#include <string>

namespace pelmix {

class MenuBarLabel : public QObject {
    Q_OBJECT
public:
    MenuBarLabel(AppModel& app, MenuSources& sources, QObject* parent = nullptr);
    ~MenuBarLabel() override;

    LabelFacts facts() const;
    std::string symbol() const { return symbol_; }
    QIcon icon() const;

    // The symbol drawn for a tray: the text colour over a thin halo of the window colour, so it reads on light
    // and dark panels alike.
    static QIcon iconFor(const std::string& symbol, const QPalette& palette);

Q_SIGNALS:
    // The symbol changed: icon() draws the new one.
    void iconChanged();

private:
    void refresh();

    AppModel& app_;
    MenuSources& sources_;
    std::string symbol_;
    mutable QHash<QString, QIcon> icons_; // by symbol and colours
};

} // namespace pelmix
