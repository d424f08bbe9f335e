// The tap gate's input times under GNOME: mutter offers no Wayland idle notification, but answers the seat's idle
// time itself over D-Bus (org.gnome.Mutter.IdleMonitor, GetIdletime: milliseconds since the last input of any
// kind), asked afresh at each query on the session bus.
#include "platform/input/WaylandIdleSource.h"

#include "platform/bus/BusTypeCheck.h"
#include "platform/keys/SentKeys.h"

#include <QDBusConnection>
#include <QDBusMessage>

namespace pelmix {
namespace {

constexpr const char* kService = "org.gnome.Mutter.IdleMonitor";
constexpr const char* kPath = "/org/gnome/Mutter/IdleMonitor/Core";
// The compositor answers at once; one that does not is not waited for long on the main thread.
constexpr int kCallTimeoutMs = 250;

class MutterIdleSource final : public InputSource {
public:
    explicit MutterIdleSource(BusTypeCheck::Report problem)
        : types_(std::move(problem)), granted_(idleSeconds().has_value()) {}

    bool install(const std::vector<InputEventType>&, Handler) override { return false; }
    void uninstall() override {}
    bool accessGranted() const override { return granted_; }
    void requestAccess() override {}

    // The idle time only while its last input is the user's: when it is one of our own keys, what the user did
    // before is not known (it lies before the key, which a zone action sends as a tap acts).
    std::optional<double> secondsSinceLast(InputEventType) const override {
        const std::optional<double> idle = idleSeconds();
        if (!idle || SentKeys::noted(SentKeys::now() - *idle))
            return std::nullopt;
        return idle;
    }

    std::string idleTimeSource() const override { return granted_ ? kService : ""; }

private:
    std::optional<double> idleSeconds() const {
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (!bus.isConnected())
            return std::nullopt;
        const QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kService, "GetIdletime");
        const QDBusMessage reply = bus.call(call, QDBus::Block, kCallTimeoutMs);
        if (!types_.fits(reply, "t", "the answer to GetIdletime"))
            return std::nullopt;
        return static_cast<double>(reply.arguments().constFirst().toULongLong()) / 1000.0;
    }

    BusTypeCheck types_;
    bool granted_;
};

} // namespace

std::unique_ptr<InputSource> makeMutterIdleSource(std::function<void(const std::string& problem)> problem) {
    return std::make_unique<MutterIdleSource>(std::move(problem));
}

} // namespace pelmix
