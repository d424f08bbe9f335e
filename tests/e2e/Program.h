// The real program, started as a child process inside the headless desktop: its own data directory, a sensor
// recording to replay, its log (standard error) and status file read back while it runs.
#pragma once

#include "engine/records/Json.h"
#include "fakes/SyntheticRecording.h"
#include "fakes/TempDir.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <sys/types.h>
#include <thread>
#include <vector>

namespace pelmix::e2e {

// A quiet scene at the sensor's full rates: 800 gyroscope and 400 accelerometer reports a second.
synth::Scene restingScene(double seconds);

class Program {
public:
    struct Options {
        std::vector<std::string> arguments;
        std::optional<synth::Scene> scene; // replayed in real time; none: no recording is named
        std::filesystem::path recording;   // a recording file replayed in place of the scene
        bool setDataDir = true;            // PELMIX_DATA_DIR names the data directory
        std::map<std::string, std::string> environment;
        // Standard error is a pipe the test reads (into the log) until closeStandardError(), in place of a file.
        bool standardErrorPipe = false;
        std::filesystem::path binary; // the program to start; empty: the build's own
    };

    // A fresh data directory (and a recording) in a temporary folder of its own.
    Program();
    ~Program(); // kills a program still running
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    const std::filesystem::path& dataDir() const { return dataDir_; }
    // Starts the program; false when it could not be spawned.
    bool start(const Options& options);
    pid_t pid() const { return pid_; }

    // status.json, parsed; none while it is missing or not whole.
    std::optional<Json> status() const;
    // Polls status.json until `accept` holds, for at most `seconds`: the status it held for, none if it never did.
    std::optional<Json> waitForStatus(const std::function<bool(const Json&)>& accept, double seconds = 30) const;
    // Every line the program logged so far.
    std::vector<std::string> logLines() const;
    // The log as one text, a line each: what a failing case prints.
    std::string logText() const;
    // Polls the log until a line contains `fragment`.
    bool waitForLog(const std::string& fragment, double seconds = 30) const;
    // How many lines contain `fragment`.
    int countLog(const std::string& fragment) const;

    // Sends the session-bus test command.
    static bool sendHook(const std::string& command, const std::string& label = {});
    // Sends the signal with any dictionary, in GVariant text ("{'cmd': <1>}", "@a{ss} {}").
    static bool sendHookPayload(const std::string& payload);
    // Waits until the program answers test commands: sends unknown commands until one shows in the log.
    bool waitForHooks(double seconds = 30) const;

    // Sends `signal` and waits for the exit; the exit status, or none when it did not end within `seconds`.
    std::optional<int> stop(int signal, double seconds = 5);
    // Waits for an exit without sending anything.
    std::optional<int> waitForExit(double seconds);
    // The reader of the standard-error pipe goes away: the program's next writes there find no reader.
    void closeStandardError();

private:
    test::TempDir root_;
    std::filesystem::path dataDir_;
    std::filesystem::path logFile_;
    pid_t pid_ = -1;
    std::optional<int> exitStatus_;
    int errorPipe_ = -1; // our end of the standard-error pipe
    std::atomic<bool> stopReading_{false};
    std::thread reader_;
};

} // namespace pelmix::e2e
