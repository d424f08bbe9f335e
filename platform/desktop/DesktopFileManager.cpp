#include "platform/desktop/FileManager.h"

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
    std::optional<std::string> reveal(const std::filesystem::path& path) override {
        std::error_code error;
        if (!std::filesystem::exists(path, error))
            return "It no longer exists: " + path.string();
        const QString local = QString::fromStdString(path.string());
        const QString folder = QString::fromStdString(path.parent_path().string());
        // The freedesktop file-manager interface, served by Nautilus, Dolphin, Nemo, Thunar and others.
        QDBusMessage call =
            QDBusMessage::createMethodCall("org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                                           "org.freedesktop.FileManager1", "ShowItems");
        call << QStringList{QUrl::fromLocalFile(local).toString()} << QString();
        auto* watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call));
        QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [watcher, folder] {
            if (watcher->isError())
                QProcess::startDetached("xdg-open", {folder});
            watcher->deleteLater();
        });
        return std::nullopt;
    }
};

} // namespace

std::unique_ptr<FileManager> makeFileManager() {
    return std::make_unique<DesktopFileManager>();
}

} // namespace pelmix
