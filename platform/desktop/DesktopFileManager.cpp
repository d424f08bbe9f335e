/*
 * Asks the desktop's file manager over the session bus to show a path, and falls back to opening
 * its folder. reveal() checks the path, sends the call and returns at once; the reply is judged
 * later in a callback, which needs a running event loop.
 */
#include "platform/desktop/FileManager.h"

#include "platform/bus/BusTypeCheck.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QObject>
#include <QProcess>
#include <QStringList>
#include <QUrl>

namespace pelmix {
namespace {

class DesktopFileManager final : public FileManager {
public:
    explicit DesktopFileManager(BusTypeCheck::Report problem)
        : types_(std::make_shared<const BusTypeCheck>(std::move(problem))) {}

    std::optional<std::string> reveal(const std::filesystem::path& path) override {
        std::error_code error;
        // This overload does not throw: a path whose state cannot be read also counts as missing.
        if (!std::filesystem::exists(path, error))
            return "It no longer exists: " + path.string();
        const QString local = QString::fromStdString(path.string());
        const QString folder = QString::fromStdString(path.parent_path().string());
        // The freedesktop file-manager interface, served by Nautilus, Dolphin, Nemo, Thunar and others.
        QDBusMessage call =
            QDBusMessage::createMethodCall("org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                                           "org.freedesktop.FileManager1", "ShowItems");
        // The method takes a list of URLs and a startup id, which is left empty.
        call << QStringList{QUrl::fromLocalFile(local).toString()} << QString();
        auto* watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call));
        // The callback holds its own share of the type check and a copy of the folder, not the
        // object itself, so the file manager may be destroyed while a call is pending.
        QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [watcher, folder, types = types_] {
            // For /home/user/a.txt the fallback opens /home/user, without selecting the file.
            if (watcher->isError() || !types->fits(watcher->reply(), "", "the answer to ShowItems"))
                QProcess::startDetached("xdg-open", {folder});
            watcher->deleteLater();
        });
        return std::nullopt;
    }

private:
    std::shared_ptr<const BusTypeCheck> types_;
};

} // namespace

std::unique_ptr<FileManager> makeFileManager(std::function<void(const std::string& problem)> problem) {
    return std::make_unique<DesktopFileManager>(std::move(problem));
}

} // namespace pelmix
