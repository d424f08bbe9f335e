/*
 * Runs writes one at a time, in the order queued, on a background task or on the calling thread.
 * Both ways hold `writing` while they take entries from the front of the queue and run them, so a
 * write made at once still follows those queued before it. Failed writes are kept by file and
 * tried again on request or after another file's write lands.
 */
#include "app/SerialWriter.h"

namespace pelmix {

SerialWriter::SerialWriter(Background& background, Failing failing)
    : background_(background), state_(std::make_shared<State>()) {
    state_->failing = std::move(failing);
}

SerialWriter::~SerialWriter() {
    // Waits for a write in progress, then runs what is still queued on this thread.
    std::lock_guard writing(state_->writing);
    drainQueued(*state_);
}

void SerialWriter::enqueue(std::string file, Write write) {
    bool startDrain = false;
    {
        std::lock_guard lock(state_->queueLock);
        state_->queue.push_back({std::move(file), std::move(write)});
        // One drain runs at a time. It clears the flag under the lock that showed it an empty
        // queue, so a new entry is either seen by that drain or starts another.
        startDrain = !state_->draining;
        state_->draining = true;
    }
    if (!startDrain)
        return;
    // The task keeps the state alive, so it may run after the writer is gone and then finds the queue empty.
    background_.run([state = state_] {
        for (;;) {
            // Taken before the entry leaves the queue; otherwise runNow could slip in between and
            // write ahead of an older entry.
            std::lock_guard writing(state->writing);
            Entry next;
            {
                std::lock_guard lock(state->queueLock);
                if (state->queue.empty()) {
                    state->draining = false;
                    return;
                }
                next = std::move(state->queue.front());
                state->queue.pop_front();
            }
            run(*state, next);
        }
    });
}

void SerialWriter::runNow(std::string file, Write write) {
    std::lock_guard writing(state_->writing);
    drainQueued(*state_);
    tryWrite(*state_, file, std::move(write));
}

void SerialWriter::retryFailed() {
    // An entry without a write asks for a retry of the failed ones and waits its turn in the
    // queue.
    enqueue({}, nullptr);
}

std::vector<std::string> SerialWriter::retryNow() {
    std::lock_guard writing(state_->writing);
    drainQueued(*state_);
    retry(*state_);
    std::vector<std::string> files;
    for (const auto& [file, write] : state_->failed)
        files.push_back(file);
    return files;
}

void SerialWriter::drainQueued(State& state) {
    for (;;) {
        Entry next;
        {
            std::lock_guard lock(state.queueLock);
            if (state.queue.empty())
                return;
            next = std::move(state.queue.front());
            state.queue.pop_front();
        }
        run(state, next);
    }
}

void SerialWriter::run(State& state, Entry& entry) {
    if (!entry.write) {
        retry(state);
        return;
    }
    // The entry's own file does not count, as this write supersedes its failed one: with only A
    // failed, a landed write of A retries nothing, while one of B retries A.
    const bool othersFailed = !state.failed.empty() && !(state.failed.size() == 1 && state.failed.count(entry.file));
    tryWrite(state, entry.file, std::move(entry.write));
    // A write that lands shows the disk takes writes again: the other files' failed writes follow at once.
    if (othersFailed && !state.failed.count(entry.file))
        retry(state);
}

void SerialWriter::tryWrite(State& state, const std::string& file, Write write) {
    // Success is announced only when the last failure clears: with A and B failed, A landing is
    // silent and B landing reports false.
    const bool wasFailing = !state.failed.empty();
    if (write()) {
        state.failed.erase(file);
        if (wasFailing && state.failed.empty() && state.failing)
            state.failing(false);
        return;
    }
    // Replaces an older failed write of the same file, so a retry uses the latest one tried.
    state.failed[file] = std::move(write);
    if (state.failing)
        state.failing(true);
}

void SerialWriter::retry(State& state) {
    // Each try replaces or removes its own entry, so the tries run over a copy.
    const auto failed = state.failed;
    for (const auto& [file, write] : failed)
        tryWrite(state, file, write);
}

} // namespace pelmix
