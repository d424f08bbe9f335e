// A plain white window for the desktop tests: something bright the Privacy Guard overlay has to hide. It runs on
// whatever Qt platform the environment names (natively under Wayland, or through Xwayland) and ends on SIGTERM or
// after its lifetime, so none is left over.
//   pelmix_bright_window [--title Title] [--lifetime SECONDS] [--app-id ID]
// --app-id names the window's application: its Wayland app_id (and, through Xwayland, its WM_CLASS).
#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <cstring>
#include <string>

int main(int argc, char** argv) {
    std::string title = "Bright";
    int lifetime = 60;
    std::string appID;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--title") == 0)
            title = argv[i + 1];
        else if (std::strcmp(argv[i], "--lifetime") == 0)
            lifetime = std::stoi(argv[i + 1]);
        else if (std::strcmp(argv[i], "--app-id") == 0)
            appID = argv[i + 1];
    }
    if (!appID.empty())
        QApplication::setApplicationName(QString::fromStdString(appID));
    QApplication app(argc, argv);
    if (!appID.empty())
        QGuiApplication::setDesktopFileName(QString::fromStdString(appID));
    QWidget window;
    window.setWindowTitle(QString::fromStdString(title));
    window.setAutoFillBackground(true);
    QPalette palette;
    palette.setColor(QPalette::Window, Qt::white);
    window.setPalette(palette);
    window.resize(1920, 1080);
    window.show();
    QTimer::singleShot(lifetime * 1000, &app, &QApplication::quit);
    return QApplication::exec();
}
