/*
 * Runs the program under test as a child process and watches it from outside, through two files:
 * the log its standard error goes to and the status.json in its data directory. The wait methods
 * poll these files, so a test sees only what the program has written so far. Test commands take
 * another path, as session-bus signals sent by a gdbus child. Once the program's exit is collected
 * its status is kept in exitStatus_, which later calls read in place of waiting or signalling
 * again.
 */
#include "e2e/Program.h"
#include "fakes/TestPaths.h"

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace pelmix::e2e {
namespace {

using Clock = std::chrono::steady_clock;

// Tries `done` before looking at the clock, so even 0 seconds gives one try, and a last try
// follows the final sleep.
bool pollUntil(double seconds, const std::function<bool()>& done) {
    const auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
    for (;;) {
        if (done())
            return true;
        if (Clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

} // namespace

synth::Scene restingScene(double seconds) {
    synth::Scene scene;
    scene.seconds = seconds;
    return scene;
}

Program::Program() : dataDir_(root_ / "data"), logFile_(root_ / "program.log") {
    std::filesystem::create_directories(dataDir_);
}

Program::~Program() {
    // Joins the reader thread first: destroying a std::thread that is still joinable ends the
    // whole test process.
    closeStandardError();
    // An exit status means the process was already reaped, and its number may since belong to
    // another process.
    if (pid_ > 0 && !exitStatus_) {
        ::kill(pid_, SIGKILL);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
}

bool Program::start(const Options& options) {
    // Later assignments win: the inherited environment, then the data directory, the scene, the
    // recording, and last the caller's own variables.
    std::map<std::string, std::string> env;
    for (char** e = environ; *e; ++e) {
        std::string entry(*e);
        // Splits at the first '=' only, so "A=b=c" gives A the value "b=c".
        auto eq = entry.find('=');
        if (eq != std::string::npos)
            env[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
    // Values set for the test run itself must not reach the program when the options leave these
    // two out.
    env.erase("PELMIX_DATA_DIR");
    env.erase("PELMIX_SENSOR_REPLAY");
    if (options.setDataDir)
        env["PELMIX_DATA_DIR"] = dataDir_.string();
    if (options.scene) {
        const auto recording = root_ / "recording.txt";
        if (!synth::writeRecording(recording.string(), synth::synthesize(*options.scene)))
            return false;
        env["PELMIX_SENSOR_REPLAY"] = recording.string();
    }
    if (!options.recording.empty())
        env["PELMIX_SENSOR_REPLAY"] = options.recording.string();
    for (const auto& [name, value] : options.environment)
        env[name] = value;

    std::vector<std::string> envStrings;
    for (const auto& [name, value] : env)
        envStrings.push_back(name + "=" + value);
    // Holds pointers into envStrings, which therefore has to be complete by now: growing it later
    // could move the strings. The same goes for argStrings and argv.
    std::vector<char*> envp;
    for (auto& s : envStrings)
        envp.push_back(s.data());
    envp.push_back(nullptr);

    const std::string binary = options.binary.empty() ? std::string(test::kProgram) : options.binary.string();
    std::vector<std::string> argStrings{binary};
    argStrings.insert(argStrings.end(), options.arguments.begin(), options.arguments.end());
    std::vector<char*> argv;
    for (auto& s : argStrings)
        argv.push_back(s.data());
    argv.push_back(nullptr);

    // A reader left from an earlier start has to be joined before reader_ is assigned again.
    closeStandardError();
    // O_CLOEXEC keeps both ends out of the program except for the copy dup2 puts on its standard
    // error. With no read end of its own there, closing ours leaves the pipe without a reader.
    int pipeFds[2] = {-1, -1};
    if (options.standardErrorPipe && ::pipe2(pipeFds, O_CLOEXEC) != 0)
        return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (options.standardErrorPipe)
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDERR_FILENO);
    else
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, logFile_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    exitStatus_.reset(); // a Program may be started again after it ended
    const int rc = posix_spawn(&pid_, binary.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // Our copy of the write end is closed so that read() reports the end of the pipe once the
    // program's side is gone.
    if (options.standardErrorPipe) {
        ::close(pipeFds[1]);
        errorPipe_ = pipeFds[0];
        stopReading_ = false;
        // Emptied before the reader starts; what the program writes meanwhile waits in the pipe.
        test::writeText(logFile_, "");
        reader_ = std::thread([this, fd = errorPipe_] {
            while (!stopReading_) {
                pollfd ready{fd, POLLIN, 0};
                // The 50 ms limit lets the loop notice stopReading_ while the program is silent.
                if (::poll(&ready, 1, 50) <= 0)
                    continue;
                char buffer[4096];
                const ssize_t n = ::read(fd, buffer, sizeof buffer);
                if (n <= 0)
                    break;
                // Opened and closed for each chunk, so the text is in the file for the next
                // logLines(). A line cut between two chunks is joined again by appending.
                std::ofstream(logFile_, std::ios::app).write(buffer, n);
            }
        });
    }
    return rc == 0;
}

void Program::closeStandardError() {
    if (errorPipe_ < 0)
        return;
    // Stop, join, then close: the descriptor stays valid for as long as the thread may use it.
    stopReading_ = true;
    if (reader_.joinable())
        reader_.join();
    ::close(errorPipe_);
    errorPipe_ = -1;
}

std::optional<Json> Program::status() const {
    auto read = test::readText(dataDir_ / "status.json");
    if (read.empty())
        return std::nullopt;
    // A file caught half written fails to parse and counts as no status, so waitForStatus() looks
    // again.
    try {
        return Json::parse(read);
    } catch (...) {
        return std::nullopt;
    }
}

std::optional<Json> Program::waitForStatus(const std::function<bool(const Json&)>& accept, double seconds) const {
    std::optional<Json> last;
    // The status returned is the very one `accept` saw, not a later reading.
    if (pollUntil(seconds, [&] {
            last = status();
            return last && accept(*last);
        }))
        return last;
    return std::nullopt;
}

std::vector<std::string> Program::logLines() const {
    std::vector<std::string> lines;
    std::istringstream in(test::readText(logFile_));
    std::string line;
    while (std::getline(in, line))
        lines.push_back(line);
    return lines;
}

bool Program::waitForLog(const std::string& fragment, double seconds) const {
    // Searches the whole log at each look, so a line logged before the call counts too.
    return pollUntil(seconds, [&] { return countLog(fragment) > 0; });
}

std::string Program::logText() const {
    std::string text;
    for (const auto& line : logLines())
        text += line + "\n";
    return text;
}

int Program::countLog(const std::string& fragment) const {
    int n = 0;
    for (const auto& line : logLines())
        if (line.find(fragment) != std::string::npos)
            ++n;
    return n;
}

bool Program::sendHook(const std::string& command, const std::string& label) {
    // GVariant text: single-quoted strings with backslash escapes.
    auto quoted = [](const std::string& text) {
        // For example, it's becomes 'it\'s'.
        std::string out = "'";
        for (char c : text) {
            if (c == '\'' || c == '\\')
                out += '\\';
            out += c;
        }
        return out + "'";
    };
    return sendHookPayload("{'cmd': " + quoted(command) + ", 'label': " + quoted(label) + "}");
}

bool Program::sendHookPayload(const std::string& payload) {
    pid_t child = -1;
    std::vector<std::string> args{
        "gdbus", "emit", "--session", "--object-path", "/org/pelmix/test", "--signal", std::string(PELMIX_HOOK_SIGNAL),
        payload};
    std::vector<char*> argv;
    for (auto& s : args)
        argv.push_back(s.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    const int rc = posix_spawnp(&child, "gdbus", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        return false;
    int status = 0;
    ::waitpid(child, &status, 0);
    // Success means gdbus sent the signal, not that the program received it; waitForHooks() looks
    // for the answer in the log instead.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool Program::waitForHooks(double seconds) const {
    // Shared by all Programs and never reset, so each ping has a new name and an older answer
    // can't match it.
    static int ping = 0;
    const auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
    // A signal sent before the program listens is lost, so a new one goes out after each second
    // without an answer.
    while (Clock::now() < deadline) {
        const std::string name = "ping" + std::to_string(++ping);
        sendHook(name);
        if (waitForLog("Unknown test command " + name, 1.0))
            return true;
    }
    return false;
}

std::optional<int> Program::waitForExit(double seconds) {
    if (exitStatus_ || pid_ <= 0)
        return exitStatus_;
    pollUntil(seconds, [&] {
        int status = 0;
        // With WNOHANG this gives 0 while the program still runs.
        if (::waitpid(pid_, &status, WNOHANG) != pid_)
            return false;
        // Death by a signal is told as a shell does, 128 plus its number: SIGKILL (9) gives 137.
        exitStatus_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return true;
    });
    return exitStatus_;
}

std::optional<int> Program::stop(int signal, double seconds) {
    // Never started: nothing to signal (kill(-1, …) would reach every process of the user).
    if (pid_ <= 0)
        return std::nullopt;
    // A program already reaped gets no signal, and its stored status is returned at once.
    if (!exitStatus_)
        ::kill(pid_, signal);
    return waitForExit(seconds);
}

} // namespace pelmix::e2e
