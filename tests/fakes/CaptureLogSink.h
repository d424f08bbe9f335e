// Captures log messages for assertions; installs itself as the log sink for its lifetime.
#pragma once

#include "engine/Log.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace pelmix::test {

class CaptureLogSink final : public LogSink {
public:
    void write(const LogEntry& entry) override {
        std::lock_guard lock(mutex_);
        entries_.push_back(entry);
    }
    std::vector<LogEntry> entries() const {
        std::lock_guard lock(mutex_);
        return entries_;
    }
    std::vector<std::string> messages(const std::string& category = {}) const;
    bool contains(const std::string& fragment) const;
    // How many messages contain `fragment`.
    int count(const std::string& fragment) const;
    void clear() {
        std::lock_guard lock(mutex_);
        entries_.clear();
    }

private:
    mutable std::mutex mutex_;
    std::vector<LogEntry> entries_;
};

// Routes the program's log into a CaptureLogSink while in scope.
class ScopedLogCapture {
public:
    ScopedLogCapture() : sink_(std::make_shared<CaptureLogSink>()), previous_(Log::setSink(sink_)) {}
    ~ScopedLogCapture() { Log::setSink(previous_); }
    ScopedLogCapture(const ScopedLogCapture&) = delete;
    ScopedLogCapture& operator=(const ScopedLogCapture&) = delete;
    CaptureLogSink& operator*() const { return *sink_; }
    CaptureLogSink* operator->() const { return sink_.get(); }

private:
    std::shared_ptr<CaptureLogSink> sink_;
    std::shared_ptr<LogSink> previous_;
};

} // namespace pelmix::test
