// Trust to send keys under Wayland: the session's key route works now, that is the compositor offers this
// program the global its keys go through (the virtual keyboard manager on wlroots, fake input on KWin, which KWin
// offers only to an executable an installed desktop entry names). Asked four times a second: one connection,
// whose registry events keep the answer current, opened again every few seconds while it is down.
#include "platform/desktop/Accessibility.h"
#include "platform/files/Files.h"
#include "platform/wayland/WaylandConnection.h"

#include <chrono>
#include <filesystem>
#include <optional>

namespace pelmix {
namespace {

constexpr std::uint32_t kFakeInputKeysSince = 4;

std::string executable() {
    std::error_code error;
    const auto path = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::string("bin/pelmix") : path.string();
}

class WaylandAccessibility final : public AccessibilityTrust {
public:
    WaylandAccessibility(std::string global, std::uint32_t sinceVersion, std::string missing)
        : global_(std::move(global)), sinceVersion_(sinceVersion), missing_(std::move(missing)) {}

    bool trusted() override {
        if (connection_ && connection_->alive() && offered())
            return true;
        // KWin decides which restricted globals a client sees when it connects (an entry installed later counts
        // only for a new connection): a missing global is asked again on a new connection every few seconds.
        const auto now = std::chrono::steady_clock::now();
        if (triedAt_ && now - *triedAt_ < std::chrono::seconds(5))
            return connection_ && connection_->alive() && offered();
        triedAt_ = now;
        connection_ = WaylandConnection::open();
        return connection_ && offered();
    }

    std::string need() override {
        if (trusted())
            return {};
        if (!connection_ || !connection_->alive())
            return "The Wayland display does not answer, so keys cannot be sent.";
        return missing_;
    }

    void prompt() override {}
    void openSettings(const std::string&) override {}

private:
    bool offered() const {
        const auto global = connection_->global(global_);
        return global && global->version >= sinceVersion_;
    }

    std::string global_;
    std::uint32_t sinceVersion_;
    std::string missing_;
    std::unique_ptr<WaylandConnection> connection_;
    std::optional<std::chrono::steady_clock::time_point> triedAt_;
};

} // namespace

std::unique_ptr<AccessibilityTrust> makeKWinFakeInputTrust() {
    return std::make_unique<WaylandAccessibility>(
        "org_kde_kwin_fake_input", kFakeInputKeysSince,
        "Install a desktop entry in " + (userDataHome() / "applications").string() + " whose Exec is " +
            executable() + " with X-KDE-Wayland-Interfaces=org_kde_kwin_fake_input, so KDE lets Pelmix send keys.");
}

std::unique_ptr<AccessibilityTrust> makeVirtualKeyboardTrust() {
    return std::make_unique<WaylandAccessibility>(
        "zwp_virtual_keyboard_manager_v1", 1,
        "This compositor offers no virtual keyboard (zwp_virtual_keyboard_v1), so keys cannot be sent.");
}

} // namespace pelmix
