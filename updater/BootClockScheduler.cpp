/*
 * Runs each timer on its own timerfd, watched by a QSocketNotifier in the event loop, so tasks run
 * on the thread of that loop. add() makes the descriptor, notifier and map entry together, and
 * cancel() takes them apart; when no timerfd can be had, the entry holds a timer of the main
 * scheduler instead. The main scheduler must outlive this one, which keeps a reference to it and
 * cancels its leftover timers there on destruction.
 */
#include "updater/BootClockScheduler.h"

#include "engine/Log.h"
#include "platform/files/Fd.h"

#include <QObject>
#include <QSocketNotifier>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <map>
#include <sys/timerfd.h>
#include <unistd.h>

namespace pelmix {
namespace {

// Splits the wait into whole seconds and nanoseconds: 2.5 becomes tv_sec 2 and tv_nsec 500000000.
// Zero and negative waits become the shortest one.
timespec toTimespec(double seconds) {
    // A zero it_value disarms a timerfd: the shortest wait is one nanosecond.
    const double s = std::max(seconds, 1e-9);
    timespec t{};
    t.tv_sec = static_cast<time_t>(std::floor(s));
    t.tv_nsec = static_cast<long>((s - std::floor(s)) * 1e9);
    // The cast cuts fractions off, so a product just under 1 would come out as 0 and disarm the
    // timer.
    if (t.tv_sec == 0 && t.tv_nsec == 0)
        t.tv_nsec = 1;
    return t;
}

class BootClockScheduler final : public Scheduler {
public:
    explicit BootClockScheduler(Scheduler& main) : main_(main) {}
    // Fallback timers live in the main scheduler and their one-shot tasks capture this, so they
    // must be cancelled before this object goes. The notifiers go with context_ and close their
    // descriptors.
    ~BootClockScheduler() override {
        for (auto& [id, timer] : timers_)
            if (timer.mainID)
                main_.cancel(timer.mainID);
    }

    TimerID after(double seconds, Task task) override { return add(seconds, std::move(task), false); }
    TimerID every(double seconds, Task task) override { return add(seconds, std::move(task), true); }

    void cancel(TimerID id) override {
        auto it = timers_.find(id);
        if (it == timers_.end())
            return;
        if (it->second.mainID)
            main_.cancel(it->second.mainID);
        // A task may cancel its own timer while it runs: the notifier (and its descriptor) go once its signal
        // has returned.
        if (QSocketNotifier* notifier = it->second.notifier) {
            notifier->setEnabled(false);
            notifier->deleteLater();
        }
        timers_.erase(it);
    }

    void post(Task task) override { main_.post(std::move(task)); }

private:
    struct Timer {
        QSocketNotifier* notifier = nullptr; // owned by context_; closes its descriptor when destroyed
        TimerID mainID = 0;                  // the main scheduler's timer where no timerfd could be made
    };

    TimerID add(double seconds, Task task, bool repeat) {
        const TimerID id = ++lastID_;
        Fd fd(::timerfd_create(CLOCK_BOOTTIME, TFD_NONBLOCK | TFD_CLOEXEC));
        itimerspec spec{};
        spec.it_value = toTimespec(seconds);
        if (repeat)
            spec.it_interval = spec.it_value;
        if (fd.fd < 0 || ::timerfd_settime(fd.fd, 0, &spec, nullptr) != 0) {
            Log::app().error("No timer on the boot clock (%{public}s): this timer pauses while the machine sleeps",
                             std::string(std::strerror(errno)));
            // The one-shot drops its own entry before it runs, so a cancel() of this id from
            // within the task finds nothing; a repeating one stays until cancelled.
            Task run = repeat ? std::move(task) : Task([this, id, task = std::move(task)] {
                timers_.erase(id);
                task();
            });
            const TimerID mainID = repeat ? main_.every(seconds, std::move(run)) : main_.after(seconds, std::move(run));
            timers_.emplace(id, Timer{nullptr, mainID});
            return id;
        }
        const int raw = fd.release();
        auto* notifier = new QSocketNotifier(raw, QSocketNotifier::Read, &context_);
        QObject::connect(notifier, &QObject::destroyed, [raw] { ::close(raw); });
        QObject::connect(notifier, &QSocketNotifier::activated, &context_, [this, id, raw, repeat, task] {
            // The read clears the expiration count; however many periods passed during a sleep,
            // the task runs once for them.
            std::uint64_t expirations = 0;
            if (::read(raw, &expirations, sizeof expirations) != sizeof expirations)
                return;
            if (!repeat)
                cancel(id);
            task();
        });
        timers_.emplace(id, Timer{notifier, 0});
        return id;
    }

    Scheduler& main_;
    QObject context_;
    TimerID lastID_ = 0;
    std::map<TimerID, Timer> timers_;
};

} // namespace

std::unique_ptr<Scheduler> makeBootClockScheduler(Scheduler& main) {
    return std::make_unique<BootClockScheduler>(main);
}

} // namespace pelmix
