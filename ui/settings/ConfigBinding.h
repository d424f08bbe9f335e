// How a control of a pane stores what the user set: the model's configuration is copied, the one field the
// control edits is changed in the copy, and the copy goes back through the model's setter (which stores and
// announces only a real change). Every control that edits the configuration goes through these.
#pragma once

#include "app/AppModel.h"
#include "ui/common/Form.h"
#include "ui/settings/PaneRules.h"

#include <functional>
#include <utility>

namespace pelmix {

// Stores the configuration as `change` edits it.
template <class Change> void changeConfig(AppModel& app, Change&& change) {
    AppConfig config = app.config();
    std::forward<Change>(change)(config);
    app.setConfig(config);
}

// Stores `value` in one field of the configuration.
template <class Field, class Value> void storeConfig(AppModel& app, Field AppConfig::*field, Value&& value) {
    changeConfig(app, [&](AppConfig& config) { config.*field = std::forward<Value>(value); });
}

// Connects a switch so that the user's click stores the flag.
inline void bindSwitch(ToggleSwitch* toggle, AppModel& app, bool AppConfig::*flag) {
    QObject::connect(toggle, &ToggleSwitch::clicked, toggle, [&app, flag](bool on) { storeConfig(app, flag, on); });
}

// A slider's link to one number of the configuration: read with `read`, stored with `write`.
inline NumberBinding configNumber(AppModel& app, std::function<double(const AppConfig&)> read,
                                  std::function<void(AppConfig&, double)> write) {
    return NumberBinding{[&app, read = std::move(read)] { return read(app.config()); },
                         [&app, write = std::move(write)](double v) {
                             changeConfig(app, [&](AppConfig& config) { write(config, v); });
                         }};
}

// A slider's link to one number field of the configuration.
inline NumberBinding configNumber(AppModel& app, double AppConfig::*field) {
    return NumberBinding{[&app, field] { return app.config().*field; },
                         [&app, field](double v) { storeConfig(app, field, v); }};
}

} // namespace pelmix
