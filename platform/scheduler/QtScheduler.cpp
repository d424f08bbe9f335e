#include "platform/scheduler/Scheduler.h"

#include <QCoreApplication>
#include <QObject>
#include <QRunnable>
#include <QThreadPool>
#include <QTimer>

#include <map>
#include <memory>

namespace pelmix {
namespace {

class QtScheduler final : public Scheduler {
public:
    TimerID after(double seconds, Task task) override { return add(seconds, std::move(task), true); }
    TimerID every(double seconds, Task task) override { return add(seconds, std::move(task), false); }

    void cancel(TimerID id) override {
        auto it = timers_.find(id);
        if (it == timers_.end())
            return;
        it->second->stop();
        // A task may cancel its own timer while it runs: delete the timer later, not under its own signal.
        it->second->deleteLater();
        it->second.release();
        timers_.erase(it);
    }

    void post(Task task) override {
        // The context object lives on the main thread, so the call is queued there from any thread; once the
        // scheduler is gone the pending call is dropped with its context.
        QMetaObject::invokeMethod(
            &context_, [task = std::move(task)] { task(); }, Qt::QueuedConnection);
    }

private:
    TimerID add(double seconds, Task task, bool once) {
        const TimerID id = ++lastID_;
        auto timer = std::make_unique<QTimer>(&context_);
        timer->setTimerType(Qt::PreciseTimer);
        timer->setSingleShot(once);
        timer->setInterval(static_cast<int>(std::max(0.0, seconds) * 1000.0 + 0.5));
        QObject::connect(timer.get(), &QTimer::timeout, &context_, [this, id, once, task = std::move(task)] {
            if (once)
                cancel(id);
            task();
        });
        timer->start();
        timers_.emplace(id, std::move(timer));
        return id;
    }

    QObject context_;
    TimerID lastID_ = 0;
    std::map<TimerID, std::unique_ptr<QTimer>> timers_;
};

class PoolBackground final : public Background {
public:
    explicit PoolBackground(std::function<void(const std::string&)> escaped) : escaped_(std::move(escaped)) {}
    ~PoolBackground() override { pool_.waitForDone(); }

    void run(Task task) override {
        // An exception out of a pool thread would end the process (std::terminate).
        pool_.start([task = std::move(task), escaped = escaped_] {
            try {
                task();
            } catch (const std::exception& e) {
                if (escaped)
                    escaped(e.what());
            } catch (...) {
                if (escaped)
                    escaped("an exception of an unknown type");
            }
        });
    }

private:
    std::function<void(const std::string&)> escaped_;
    QThreadPool pool_;
};

} // namespace

std::unique_ptr<Scheduler> makeMainScheduler() {
    return std::make_unique<QtScheduler>();
}
std::unique_ptr<Background> makeBackground(std::function<void(const std::string&)> escaped) {
    return std::make_unique<PoolBackground>(std::move(escaped));
}

} // namespace pelmix
