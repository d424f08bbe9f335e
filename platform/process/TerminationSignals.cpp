// Qt before Xlib: Xlib's macros (Bool, Status) break Qt's headers.
#include <QCoreApplication>
#include <QSocketNotifier>

#include "platform/process/TerminationSignals.h"

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <sys/socket.h>
#include <thread>
#include <vector>
#include <unistd.h>

namespace pelmix {
namespace {

int signalPipe[2] = {-1, -1};

// Only async-signal-safe work here: one byte into the pipe, read on the main thread.
void onSignalReceived(int) {
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] auto written = ::write(signalPipe[1], &byte, 1);
    errno = saved;
}

std::function<void()> exitWork;
std::thread::id exitThread;

void runExitWork() {
    // exit() from another thread would run it beside the main thread, which still owns everything it touches.
    if (!exitWork || std::this_thread::get_id() != exitThread)
        return;
    auto work = std::move(exitWork);
    exitWork = {};
    work();
}

} // namespace

ExitHook::ExitHook(std::function<void()> onExit) {
    exitWork = std::move(onExit);
    exitThread = std::this_thread::get_id();
    rearm();
}

void ExitHook::rearm() {
    // Each registration is one more call of runExitWork, which does its work once.
    std::atexit(runExitWork);
}

ExitHook::~ExitHook() {
    exitWork = {};
}

void handleTerminationSignals(std::function<void()> onSignal) {
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, signalPipe) != 0)
        return;
    auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [onSignal = std::move(onSignal)] {
        char buffer[16];
        while (::read(signalPipe[0], buffer, sizeof buffer) > 0) {
        }
        onSignal();
    });
    struct sigaction action = {};
    action.sa_handler = onSignalReceived;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int sig : {SIGTERM, SIGINT, SIGHUP})
        ::sigaction(sig, &action, nullptr);
    // Every other signal whose default would end the process at once, except those that report a fault of the
    // program itself (its state cannot be trusted to restore anything). One ignored when the program was started
    // stays ignored, as the starter asked.
    std::vector<int> others{SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU, SIGXFSZ,
                            SIGPIPE, SIGIO,   SIGPWR,  SIGSTKFLT};
    for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig)
        others.push_back(sig);
    for (int sig : others) {
        struct sigaction current = {};
        if (::sigaction(sig, nullptr, &current) == 0 && current.sa_handler != SIG_IGN)
            ::sigaction(sig, &action, nullptr);
    }
}

} // namespace pelmix
