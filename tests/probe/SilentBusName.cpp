// A peer on the session bus that owns a name and never answers: it puts an object at a path, so that calls to it
// wait for its main thread, takes the name, prints "ready" and keeps its main thread asleep until its lifetime
// ends. Every call to the object (introspection included) goes unanswered until the caller's time-out.
//   pelmix_silent_bus_name --name NAME --path PATH [--lifetime SECONDS]
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QObject>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QString name, path = "/";
    int lifetime = 60;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string flag = argv[i];
        if (flag == "--name")
            name = argv[i + 1];
        else if (flag == "--path")
            path = argv[i + 1];
        else if (flag == "--lifetime")
            lifetime = std::stoi(argv[i + 1]);
    }
    QDBusConnection bus = QDBusConnection::sessionBus();
    QObject object;
    if (name.isEmpty() || !bus.isConnected() ||
        !bus.registerObject(path, &object, QDBusConnection::ExportAllContents) || !bus.registerService(name)) {
        std::fprintf(stderr, "pelmix_silent_bus_name: could not take %s\n", qPrintable(name));
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    std::this_thread::sleep_for(std::chrono::seconds(lifetime));
    return 0;
}
