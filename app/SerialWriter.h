// Runs file writes one at a time, in the order they were asked for, on the background pool. A write asked for later
// therefore always lands after an earlier one, so a newer snapshot is never overwritten by an older one.
//
// Each write names its file. One that failed stays that file's pending write until a later write of the same file
// runs: retryFailed() and retryNow() run it again, and so does the next write of any file that lands.
#pragma once

#include "platform/scheduler/Scheduler.h"

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace pelmix {

class SerialWriter {
public:
    // Writes one file: false when it did not land and is worth another try.
    using Write = std::function<bool()>;
    // Told on the writing thread, after a write that failed (true) and once every failed write has landed (false).
    using Failing = std::function<void(bool failing)>;

    explicit SerialWriter(Background& background, Failing failing = nullptr);
    // Runs what is still queued before returning.
    ~SerialWriter();
    SerialWriter(const SerialWriter&) = delete;
    SerialWriter& operator=(const SerialWriter&) = delete;

    // Queues a write of `file` for the background.
    void enqueue(std::string file, Write write);
    // Runs everything queued, then `write`, on the calling thread; waits for a write that is running.
    void runNow(std::string file, Write write);
    // Queues one more try of every failed write.
    void retryFailed();
    // Runs everything queued, then one more try of every failed write, on the calling thread. The files whose
    // write still failed.
    std::vector<std::string> retryNow();

private:
    struct Entry {
        std::string file;
        Write write; // none: one more try of every failed write
    };
    struct State {
        std::mutex writing; // held while a write runs
        std::mutex queueLock;
        std::deque<Entry> queue;
        bool draining = false;                // a drain task is queued or running on the background
        std::map<std::string, Write> failed; // the newest write of each file whose try failed; under `writing`
        Failing failing;
    };
    static void drainQueued(State& state);
    static void run(State& state, Entry& entry);
    static void tryWrite(State& state, const std::string& file, Write write);
    static void retry(State& state);

    Background& background_;
    std::shared_ptr<State> state_;
};

} // namespace pelmix
