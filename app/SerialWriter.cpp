#include "app/SerialWriter.h"

namespace pelmix {

SerialWriter::SerialWriter(Background& background) : background_(background), state_(std::make_shared<State>()) {}

SerialWriter::~SerialWriter() {
    runNow([] {});
}

void SerialWriter::enqueue(Task task) {
    bool startDrain = false;
    {
        std::lock_guard lock(state_->queueLock);
        state_->queue.push_back(std::move(task));
        startDrain = !state_->draining;
        state_->draining = true;
    }
    if (!startDrain)
        return;
    // The task keeps the state alive, so it may run after the writer is gone and then finds the queue empty.
    background_.run([state = state_] {
        for (;;) {
            std::lock_guard writing(state->writing);
            Task next;
            {
                std::lock_guard lock(state->queueLock);
                if (state->queue.empty()) {
                    state->draining = false;
                    return;
                }
                next = std::move(state->queue.front());
                state->queue.pop_front();
            }
            next();
        }
    });
}

void SerialWriter::runNow(Task task) {
    std::lock_guard writing(state_->writing);
    drainQueued(*state_);
    task();
}

void SerialWriter::drainQueued(State& state) {
    for (;;) {
        Task next;
        {
            std::lock_guard lock(state.queueLock);
            if (state.queue.empty())
                return;
            next = std::move(state.queue.front());
            state.queue.pop_front();
        }
        next();
    }
}

} // namespace pelmix
