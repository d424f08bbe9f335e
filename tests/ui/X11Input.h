// For the widget tests that run on the headless desktop's X server: real time with deadlines, and input that goes
// through the X server (xdotool's XTEST), as a user's would.
#pragma once

#include <QApplication>
#include <QElapsedTimer>
#include <QPoint>
#include <QProcess>
#include <QStringList>
#include <QWidget>

#include <functional>

namespace pelmix::test {

// Runs the event loop, and `between` after each turn when given, until `done` holds or `seconds` pass; gives
// whether it held.
inline bool spinUntil(const std::function<bool()>& done, double seconds, const std::function<void()>& between = {}) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < seconds * 1000) {
        QApplication::processEvents(QEventLoop::AllEvents, 10);
        if (between)
            between();
        if (done())
            return true;
    }
    QApplication::processEvents();
    return done();
}

// Runs the event loop for `seconds`.
inline void spinFor(double seconds, const std::function<void()>& between = {}) {
    spinUntil([] { return false; }, seconds, between);
}

inline bool xdotool(const QStringList& arguments) {
    return QProcess::execute("xdotool", arguments) == 0;
}

// Gives `w`'s window the keyboard through the window manager, as a user's click on it would; a window another test
// left on the shared server may hold it. Runs `between` after each turn of the event loop while it waits.
inline bool activateOnServer(QWidget* w, const std::function<void()>& between = {}) {
    for (int attempt = 0; attempt < 3; ++attempt) {
        xdotool({"windowactivate", "--sync", QString::number(w->window()->winId())});
        if (spinUntil([&] { return QApplication::activeWindow() == w->window(); }, 3, between))
            return true;
    }
    return false;
}

// A left click at a point of the screen.
inline bool clickAt(QPoint global) {
    return xdotool({"mousemove", "--sync", QString::number(global.x()), QString::number(global.y())}) &&
           xdotool({"click", "1"});
}

} // namespace pelmix::test
