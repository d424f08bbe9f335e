// Hostile and broken servers on sway's socket: every question comes back within its bound, with an error that says
// what was wrong, and nothing ends the process.
#include "fakes/SwayStandIn.h"
#include "fakes/TempDir.h"
#include "platform/sway/SwayBar.h"
#include "platform/sway/SwayIpc.h"
#include "platform/workspace/SwayTree.h"
#include "platform/workspace/SwayWindowSystem.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

namespace pelmix {
namespace {

// One workspace holding `count` windows, the last one created focused most recently.
std::string wideTree(int count) {
    std::string nodes, focus;
    for (int i = 1; i <= count; ++i) {
        nodes += (i > 1 ? "," : "") + std::string(R"({"id":)") + std::to_string(i) + R"(,"pid":1,"app_id":"w"})";
        focus += (i > 1 ? "," : "") + std::to_string(count + 1 - i);
    }
    return R"({"id":1000000,"type":"workspace","nodes":[)" + nodes + R"(],"focus":[)" + focus + "]}";
}

// The reply header alone, announcing `length` bytes.
std::string header(std::uint32_t type, std::uint32_t length) {
    std::string bytes = SwayIpc::frame(type, "");
    std::memcpy(bytes.data() + 6, &length, 4);
    return bytes;
}

// What each question comes back with, as one text: sway's error, or what the answer says.
std::string askCommand(SwayIpc& ipc) {
    return ipc.command("workspace number 2").value_or("done");
}
std::string askWindows(SwayIpc& ipc) {
    auto reply = ipc.request(SwayIpc::getTree);
    if (auto* error = std::get_if<std::string>(&reply))
        return *error;
    const auto windows = swayWindows(std::get<nlohmann::json>(reply));
    return std::to_string(windows.size()) + " windows, first " +
           (windows.empty() ? "none" : std::to_string(windows[0].id));
}
std::string askBars(SwayIpc& ipc) {
    const auto edge = swayTrayBarEdge(ipc);
    if (auto* error = std::get_if<std::string>(&edge))
        return *error;
    return std::get<std::optional<BarEdge>>(edge) ? "an edge" : "no edge";
}

constexpr double kBound = 0.5;
// A question still out after this long hangs (its bound is a small part of it).
constexpr auto kHang = std::chrono::seconds(20);

TEST(SwayPeers, EachHostileServerIsAnsweredWithinItsBoundWithWhatWasWrong) {
    using Mode = test::SwayStandIn::Mode;
    const std::string barIDs = R"(["bar-0","bar-1","bar-2","bar-3","bar-4","bar-5","bar-6","bar-7","bar-8","bar-9"])";
    struct Case {
        const char* name;
        Mode mode;
        test::SwayStandIn::Answer answer;
        std::function<std::string(SwayIpc&)> ask;
        std::string expected;
    };
    const std::vector<Case> cases{
        {"never accepts", Mode::neverAccepts, {}, askCommand, "sway did not accept the connection within 0.5 s"},
        {"accepts and never answers", Mode::neverAnswers, {}, askCommand, "sway did not answer within 0.5 s"},
        {"a success that is not true or false", Mode::answers,
         [](std::uint32_t type, const std::string&) { return SwayIpc::frame(type, R"([{"success":"yes"}])"); },
         askCommand, "sway's answer to a command has no \"success\" of true or false"},
        {"a tree 20,000 containers deep", Mode::answers,
         [](std::uint32_t type, const std::string&) { return SwayIpc::frame(type, test::deepSwayTree(20000)); },
         askWindows, "sway's reply nests deeper than this program's limit of 128 levels"},
        {"three million brackets", Mode::answers,
         [](std::uint32_t type, const std::string&) { return SwayIpc::frame(type, std::string(3000000, '[')); },
         askWindows, "sway's reply nests deeper than this program's limit of 128 levels"},
        {"30,000 windows side by side", Mode::answers,
         [](std::uint32_t type, const std::string&) { return SwayIpc::frame(type, wideTree(30000)); }, askWindows,
         "30000 windows, first 30000"},
        {"ten bars that never answer", Mode::answers,
         [&](std::uint32_t type, const std::string& payload) {
             return payload.empty() ? SwayIpc::frame(type, barIDs) : std::string();
         },
         askBars, "sway's bar bar-0: sway did not answer within 0.5 s"},
        {"a reply of 60 MB", Mode::answers,
         [](std::uint32_t type, const std::string&) { return header(type, 60u << 20); }, askWindows,
         "sway's reply is 62914560 bytes long, over this program's limit of 4194304 bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        const std::string path = (dir / "sway.sock").string();
        auto sway = std::make_unique<test::SwayStandIn>(path, c.mode, c.answer);
        SwayIpc ipc(path, kBound);
        auto answer = std::async(std::launch::async, [&] { return c.ask(ipc); });
        if (answer.wait_for(kHang) != std::future_status::ready) {
            ADD_FAILURE() << "no answer after " << kHang.count() << " s";
            sway.reset(); // lets the question end
        }
        EXPECT_EQ(answer.get(), c.expected);
    }
}

// The deepest tree a reply can carry, and deeper ones built here: read without the call stack.
TEST(SwayPeers, TreesOfAnyDepthAreReadWhole) {
    for (int levels : {SwayIpc::kDeepestReply / 2 - 2, 30000}) {
        SCOPED_TRACE(levels);
        const std::string text = test::deepSwayTree(levels);
        EXPECT_EQ(SwayIpc::nestsDeeperThan(text, SwayIpc::kDeepestReply), levels > SwayIpc::kDeepestReply / 2);
        const auto tree = nlohmann::json::parse(text);
        const auto windows = swayWindows(tree);
        ASSERT_EQ(windows.size(), 1u);
        EXPECT_EQ(windows[0].wmClass, "deep");
        EXPECT_EQ(swayFocusedWindow(tree), 0u);
    }
    EXPECT_FALSE(SwayIpc::nestsDeeperThan(R"({"name":"[[[[[[[[[[\"[[[[[["})", 2)) << "brackets inside a title";
}

// The window system asks sway on a thread of its own: a sway that never answers holds each question of the caller no
// longer than its wait (here far shorter than the request's own bound), questions of one kind asked meanwhile share
// one request, and the window system's end stops the request under way.
TEST(SwayPeers, ASilentSwayHoldsTheWindowSystemsCallerNoLongerThanItsWait) {
    test::TempDir dir;
    const std::string path = (dir / "sway.sock").string();
    test::SwayStandIn sway(path, test::SwayStandIn::Mode::neverAnswers);
    auto answers = std::async(std::launch::async, [&] {
        auto windows = makeSwayWindowSystem({.socketPath = path, .requestSeconds = 600, .waitSeconds = 0.03});
        for (int i = 0; i < 10; ++i) {
            EXPECT_TRUE(windows->windows().empty());
            EXPECT_EQ(windows->activeWindow(), 0u);
        }
        EXPECT_EQ(windows->currentDesktop(), std::nullopt);
        EXPECT_TRUE(windows->switchToDesktop(1)) << "asked: sway has not failed yet";
        EXPECT_LE(sway.requests(), 1) << "one request is under way; the others wait behind it";
    });
    ASSERT_EQ(answers.wait_for(kHang), std::future_status::ready) << "the caller waited for sway";
    answers.get();
}

// A sway that answers: the windows and desktops it reports, its commands' outcomes, and each failure told once.
TEST(SwayPeers, TheWindowSystemReportsWhatSwayAnswersAndEachFailureOnce) {
    test::TempDir dir;
    const std::string path = (dir / "sway.sock").string();
    std::mutex mutex;
    std::string tree = R"({"id":1,"nodes":[{"id":4,"pid":40,"app_id":"wev","focused":true},{"id":5,"pid":50}],
                           "focus":[5,4]})";
    std::vector<std::string> commands;
    test::SwayStandIn sway(path, test::SwayStandIn::Mode::answers, [&](std::uint32_t type, const std::string& payload) {
        std::lock_guard lock(mutex);
        switch (type) {
        case SwayIpc::getTree:
            return SwayIpc::frame(type, tree);
        case SwayIpc::getWorkspaces:
            return SwayIpc::frame(type, R"([{"num":3,"focused":true},{"num":12}])");
        default:
            commands.push_back(payload);
            return SwayIpc::frame(type, payload.starts_with("workspace")
                                            ? R"([{"success":true}])"
                                            : R"([{"success":false,"error":"No matching node."}])");
        }
    });
    std::vector<std::string> problems;
    // The answers come at once; the wait only has to outlast a loaded machine.
    auto windows = makeSwayWindowSystem(
        {.socketPath = path, .waitSeconds = 10, .problem = [&](const std::string& p) { problems.push_back(p); }});
    const auto listed = windows->windows();
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0].id, 5u) << "the most recently focused first";
    EXPECT_EQ(listed[1].wmClass, "wev");
    EXPECT_EQ(windows->activeWindow(), 4u);
    EXPECT_EQ(windows->currentDesktop(), 2);
    EXPECT_EQ(windows->desktopCount(), 12);
    EXPECT_TRUE(windows->switchToDesktop(4));
    EXPECT_FALSE(windows->activate(9));
    {
        std::lock_guard lock(mutex);
        EXPECT_EQ(commands, (std::vector<std::string>{"workspace number 5", "[con_id=9] focus"}));
        tree = "not json";
    }
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(windows->windows().empty());
    EXPECT_EQ(problems, (std::vector<std::string>{"No matching node.", "sway's reply is not JSON"}));
}

// sway answers the workspace list a moment after a switch: until its answer is in, the desktop just switched to is
// the current one, so a Desktop Left right after a Desktop Right steps back from where Desktop Right went.
TEST(SwayPeers, ADesktopSwitchedToIsCurrentBeforeSwayAnswersTheListAgain) {
    test::TempDir dir;
    const std::string path = (dir / "sway.sock").string();
    std::atomic<int> focused = 1; // workspace numbers
    test::SwayStandIn sway(path, test::SwayStandIn::Mode::answers, [&](std::uint32_t type, const std::string& payload) {
        if (type == SwayIpc::getWorkspaces) {
            std::this_thread::sleep_for(std::chrono::milliseconds(400)); // a loaded machine's sway
            return SwayIpc::frame(type, std::string(R"([{"num":1,"focused":)") + (focused == 1 ? "true" : "false") +
                                            R"(},{"num":2,"focused":)" + (focused == 2 ? "true" : "false") + "}]");
        }
        if (payload.starts_with("workspace number "))
            focused = std::stoi(payload.substr(17));
        return SwayIpc::frame(type, R"([{"success":true}])");
    });
    auto windows = makeSwayWindowSystem({.socketPath = path});
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (windows->currentDesktop() != 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_EQ(windows->currentDesktop(), 0);
    ASSERT_TRUE(windows->switchToDesktop(1));
    EXPECT_EQ(windows->currentDesktop(), 1) << "the list from before the switch";
}

} // namespace
} // namespace pelmix
