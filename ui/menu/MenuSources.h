// What the menu panel and the tray icon read besides the application model: Privacy Guard's switch and the
// updater's offer, with one signal for any change of them. The program's own comes from the guard and the
// updater; tests give their own.
#pragma once

#include <QObject>

#include <optional>
#include <string>

namespace pelmix {

class PrivacyGuard;
class Updater;

class MenuSources : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    virtual bool guardActive() const = 0;
    virtual void toggleGuard() = 0;
    // The version text of the release on offer, while the updater knows one and its state is "available"; none
    // in every other state.
    virtual std::optional<std::string> availableVersion() const = 0;

Q_SIGNALS:
    void changed();
};

// Reads the program's Privacy Guard and updater, announcing their changes.
class LiveMenuSources final : public MenuSources {
    Q_OBJECT
public:
    LiveMenuSources(PrivacyGuard& guard, Updater& updater, QObject* parent = nullptr);

    bool guardActive() const override;
    void toggleGuard() override;
    std::optional<std::string> availableVersion() const override;

private:
    PrivacyGuard& guard_;
    Updater& updater_;
};

} // namespace pelmix
