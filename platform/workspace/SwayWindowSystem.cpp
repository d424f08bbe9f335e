#include "platform/workspace/SwayWindowSystem.h"

#include "platform/sway/SwayWorker.h"
#include "platform/workspace/SwayTree.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <variant>

namespace pelmix {
namespace {

using Clock = SwayIpc::Clock;

struct Tree {
    std::vector<WindowInfo> windows;
    WindowID focused = 0;
};

// One kind of question (the tree, the workspaces): its newest answer and the one job that asks it.
template <class T> struct Question {
    T latest{};                 // nothing known until sway first answers, and after it failed to
    std::uint64_t posted = 0;   // jobs posted so far
    std::uint64_t answered = 0; // the newest job that finished
    bool waiting = false;       // a job is posted and has not started
    Clock::time_point postedAt;
};

// What the caller's thread and the worker share, under `mutex`.
struct Shared {
    std::mutex mutex;
    std::condition_variable changed;
    Question<Tree> tree;
    Question<SwayDesktops> desktops;
    std::optional<std::string> problem; // the newest request's failure; none after a success
};

// What a reply says, or why it says nothing: a failure, or a reply of an unexpected shape.
template <class T, class Read> std::variant<T, std::string> readReply(SwayIpc::Reply reply, Read read) {
    if (auto* error = std::get_if<std::string>(&reply))
        return std::move(*error);
    try {
        return read(std::get<nlohmann::json>(reply));
    } catch (const nlohmann::json::exception& e) {
        return std::string("sway's reply has an unexpected shape: ") + e.what();
    }
}

// Sway over its IPC socket: windows from GET_TREE, desktops from GET_WORKSPACES, both changed by RUN_COMMAND. The
// requests, and reading their replies, run on a worker's thread; a question waits for its answer at most `wait`
// and otherwise gets the newest answer sway gave (a slow sway's is late, never missing for long: the answer still
// lands for the next question). A command whose answer is not in by then counts as asked unless sway's newest
// answer was a failure.
class SwayWindowSystem final : public WindowSystem {
public:
    explicit SwayWindowSystem(SwayWindowOptions options)
        : wait_(std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(options.waitSeconds))),
          problemReport_(std::move(options.problem)), worker_(std::move(options.socketPath), options.requestSeconds) {}

    std::vector<WindowInfo> windows() override { return tree().windows; }
    WindowID activeWindow() override { return tree().focused; }

    // `swaymsg '[con_id=N] focus'` shows the window's workspace and focuses it.
    bool activate(WindowID window) override {
        return window != 0 && run("[con_id=" + std::to_string(window) + "] focus");
    }

    std::optional<int> currentDesktop() override { return desktops().current; }
    int desktopCount() override { return desktops().count; }

    // The rule of swayDesktops(): desktop i is workspace number i + 1, as Mod+1 … Mod+0 of sway's default
    // configuration reach them; `workspace number` creates it on the focused output when it does not exist yet.
    // sway answers the workspace list a moment after it switched: until that answer is in, the desktop switched to
    // is the current one, so a switch right after steps from it rather than from the list of before.
    bool switchToDesktop(int index) override {
        return index >= 0 && run("workspace number " + std::to_string(index + 1), [index](Shared& shared) {
                   SwayDesktops& desktops = shared.desktops.latest;
                   desktops.current = index;
                   desktops.count = std::max(desktops.count, index + 1);
               });
    }

    // The program's own windows are layer surfaces under sway, above everything on every workspace already.
    bool showOnEveryDesktop(WindowID) override { return false; }
    bool keepOnTop(const std::vector<WindowID>& windows) override { return windows.empty(); }

private:
    Tree tree() {
        return ask(&Shared::tree, [](SwayIpc& ipc, Clock::time_point deadline) {
            return readReply<Tree>(ipc.request(SwayIpc::getTree, {}, deadline), [](const nlohmann::json& tree) {
                return Tree{swayWindows(tree), swayFocusedWindow(tree)};
            });
        });
    }

    SwayDesktops desktops() {
        return ask(&Shared::desktops, [](SwayIpc& ipc, Clock::time_point deadline) {
            return readReply<SwayDesktops>(ipc.request(SwayIpc::getWorkspaces, {}, deadline),
                                           [](const nlohmann::json& list) { return swayDesktops(list); });
        });
    }

    template <class T, class Fetch> T ask(Question<T> Shared::*which, Fetch fetch) {
        std::unique_lock lock(shared_->mutex);
        Question<T>& question = (*shared_).*which;
        // A job that has not started yet answers this question too.
        if (!question.waiting) {
            const std::uint64_t ticket = question.posted + 1;
            auto job = [shared = shared_, which, ticket, fetch](SwayIpc& ipc, Clock::time_point deadline) {
                {
                    std::lock_guard started(shared->mutex);
                    ((*shared).*which).waiting = false;
                }
                auto result = fetch(ipc, deadline);
                std::lock_guard done(shared->mutex);
                Question<T>& q = (*shared).*which;
                q.answered = ticket;
                if (auto* value = std::get_if<T>(&result)) {
                    q.latest = std::move(*value);
                    shared->problem.reset();
                } else {
                    q.latest = T{};
                    shared->problem = std::get<std::string>(std::move(result));
                }
                shared->changed.notify_all();
            };
            if (worker_.post(std::move(job))) {
                question.posted = ticket;
                question.waiting = true;
                question.postedAt = Clock::now();
            } else {
                shared_->problem = "too many requests are waiting for sway";
            }
        }
        shared_->changed.wait_until(lock, question.postedAt + wait_,
                                    [&] { return question.answered >= question.posted; });
        T answer = question.latest;
        reportProblem(lock);
        return answer;
    }

    // `done` (with the lock held) records what a command that succeeded changed, before sway's next answers show it:
    // on the worker once sway answered it (after every question asked before it), and on the caller's thread when
    // it counts as asked before that.
    bool run(const std::string& command, std::function<void(Shared&)> done = {}) {
        auto outcome = std::make_shared<std::optional<std::optional<std::string>>>();
        std::unique_lock lock(shared_->mutex);
        const bool posted =
            worker_.post([shared = shared_, outcome, command, done](SwayIpc& ipc, Clock::time_point deadline) {
                auto error = ipc.command(command, deadline);
                std::lock_guard answered(shared->mutex);
                if (!error && done)
                    done(*shared);
                shared->problem = error;
                *outcome = std::move(error);
                shared->changed.notify_all();
            });
        if (!posted) {
            shared_->problem = "too many requests are waiting for sway";
            reportProblem(lock);
            return false;
        }
        shared_->changed.wait_until(lock, Clock::now() + wait_, [&] { return outcome->has_value(); });
        const bool asked = outcome->has_value() ? !**outcome : !shared_->problem;
        if (asked && !outcome->has_value() && done)
            done(*shared_);
        reportProblem(lock);
        return asked;
    }

    // A failure once, when it first shows: again only after another failure came between. Called with the lock
    // held, reports without it.
    void reportProblem(std::unique_lock<std::mutex>& lock) {
        if (!shared_->problem || shared_->problem == reported_)
            return;
        reported_ = shared_->problem;
        if (!problemReport_)
            return;
        const std::string text = *reported_;
        lock.unlock();
        problemReport_(text);
        lock.lock();
    }

    const Clock::duration wait_;
    std::function<void(const std::string&)> problemReport_;
    std::optional<std::string> reported_;
    std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
    SwayWorker worker_; // last: stopped first, before what its jobs could reach
};

} // namespace

std::unique_ptr<WindowSystem> makeSwayWindowSystem(SwayWindowOptions options) {
    return std::make_unique<SwayWindowSystem>(std::move(options));
}

} // namespace pelmix
