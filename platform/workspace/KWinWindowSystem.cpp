#include "platform/workspace/KWinWindowSystem.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>

namespace pelmix {
namespace {

// A call that the desktop does not answer within this time counts as failed; the main thread waits this long at
// most.
constexpr int kCallTimeoutMs = 2000;

// KWin's virtual desktops over D-Bus (`qdbus org.kde.KWin /KWin currentDesktop`): /KWin's currentDesktop and
// setCurrentDesktop count from 1, /VirtualDesktopManager's "count" property says how many there are. The windows
// come from `windows`, the X side of the session.
class KWinWindowSystem final : public WindowSystem {
public:
    explicit KWinWindowSystem(std::unique_ptr<WindowSystem> windows) : windows_(std::move(windows)) {}

    std::vector<WindowInfo> windows() override { return windows_->windows(); }
    WindowID activeWindow() override { return windows_->activeWindow(); }
    bool activate(WindowID window) override { return windows_->activate(window); }

    std::optional<int> currentDesktop() override {
        const QDBusMessage reply = call("/KWin", "org.kde.KWin", "currentDesktop", {});
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            return std::nullopt;
        bool ok = false;
        const int number = reply.arguments().front().toInt(&ok);
        return ok && number >= 1 ? std::optional<int>(number - 1) : std::nullopt;
    }

    int desktopCount() override {
        const QDBusMessage reply =
            call("/VirtualDesktopManager", "org.freedesktop.DBus.Properties", "Get",
                 {QStringLiteral("org.kde.KWin.VirtualDesktopManager"), QStringLiteral("count")});
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            return 0;
        bool ok = false;
        const int count = reply.arguments().front().value<QDBusVariant>().variant().toInt(&ok);
        return ok ? count : 0;
    }

    bool switchToDesktop(int index) override {
        if (index < 0)
            return false;
        const QDBusMessage reply = call("/KWin", "org.kde.KWin", "setCurrentDesktop", {index + 1});
        return reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty() &&
               reply.arguments().front().toBool();
    }

    bool showOnEveryDesktop(WindowID window) override { return windows_->showOnEveryDesktop(window); }
    bool keepOnTop(const std::vector<WindowID>& windows) override { return windows_->keepOnTop(windows); }
    bool compositing() override { return windows_->compositing(); }

private:
    static QDBusMessage call(const char* path, const char* interface, const char* method, QVariantList arguments) {
        QDBusMessage message = QDBusMessage::createMethodCall(QStringLiteral("org.kde.KWin"), QString::fromLatin1(path),
                                                              QString::fromLatin1(interface), QString::fromLatin1(method));
        message.setArguments(arguments);
        return QDBusConnection::sessionBus().call(message, QDBus::Block, kCallTimeoutMs);
    }

    std::unique_ptr<WindowSystem> windows_;
};

} // namespace

std::unique_ptr<WindowSystem> makeKWinWindowSystem(std::unique_ptr<WindowSystem> windows) {
    return std::make_unique<KWinWindowSystem>(std::move(windows));
}

} // namespace pelmix
