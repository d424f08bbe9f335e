// The client against a socket that answers as sway does (and as a broken peer would), one scripted reply per
// connection.
#include "fakes/SwayStandIn.h"
#include "fakes/TempDir.h"
#include "platform/sway/SwayIpc.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <thread>
#include <vector>

namespace pelmix {
namespace {

// Listens at a path; for each scripted answer accepts one connection, reads one request and writes the answer's
// bytes (then closes when asked to).
class ScriptedSocket {
public:
    struct Answer {
        std::string bytes;
        // When false, the connection stays open and the next answer goes out on it; when true, the
        // client has to connect again for the next one.
        bool close = true;
    };

    // The socket is bound and listening before the thread starts, so a client may connect as soon
    // as the constructor returns: the connection queues until it is accepted.
    ScriptedSocket(std::string path, std::vector<Answer> answers) : path_(std::move(path)) {
        listener_ = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strcpy(address.sun_path, path_.c_str());
        ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof(address));
        ::listen(listener_, 4);
        thread_ = std::thread([this, answers = std::move(answers)] {
            // Kept across answers: -1 means that the next answer needs a new connection.
            int fd = -1;
            for (const Answer& answer : answers) {
                if (fd < 0) {
                    // A client that never comes again ends the script (the case fails on its own answers).
                    pollfd p{listener_, POLLIN, 0};
                    // Waits at most 10 s for a client, so that the join in the destructor does not
                    // wait forever for one that stays away.
                    if (::poll(&p, 1, 10000) != 1)
                        break;
                    fd = ::accept(listener_, nullptr, nullptr);
                }
                // Recorded before the answer is written: once the client has its reply, the test
                // can find the request here while the socket is still alive.
                requests.push_back(readRequest(fd));
                ::write(fd, answer.bytes.data(), answer.bytes.size());
                if (answer.close) {
                    ::close(fd);
                    fd = -1;
                }
            }
            if (fd >= 0)
                ::close(fd);
        });
    }
    ~ScriptedSocket() {
        // Joined before the listener is closed, since the thread still polls and accepts on it.
        // This waits until the script is served or a wait for a client runs out.
        thread_.join();
        ::close(listener_);
    }

    // Each request as its type and payload.
    std::vector<std::pair<std::uint32_t, std::string>> requests;

private:
    static std::pair<std::uint32_t, std::string> readRequest(int fd) {
        // A request that could not be read is recorded with type ~0u, which matches no type the
        // tests expect.
        return test::readSwayRequest(fd).value_or(std::pair<std::uint32_t, std::string>{~0u, {}});
    }

    std::string path_;
    int listener_ = -1;
    std::thread thread_;
};

TEST(SwayIpc, ARequestIsFramedAndItsReplyParsed) {
    test::TempDir dir;
    const std::string path = (dir / "sway.sock").string();
    {
        // The first answer leaves the connection open and the script accepts no other before the
        // second, so the command below gets its reply only if the client reuses the connection.
        ScriptedSocket sway(path, {{SwayIpc::frame(SwayIpc::getWorkspaces, R"([{"num":1,"focused":true}])"), false},
                                   {SwayIpc::frame(SwayIpc::runCommand, R"([{"success":true}])")}});
        SwayIpc ipc(path);
        auto reply = ipc.request(SwayIpc::getWorkspaces);
        ASSERT_TRUE(std::holds_alternative<nlohmann::json>(reply)) << std::get<std::string>(reply);
        EXPECT_EQ(std::get<nlohmann::json>(reply)[0]["num"], 1);
        // The same connection serves the next request.
        EXPECT_EQ(ipc.command("workspace number 2"), std::nullopt);
        ASSERT_EQ(sway.requests.size(), 2u);
        EXPECT_EQ(sway.requests[0], (std::pair<std::uint32_t, std::string>{1, ""}));
        EXPECT_EQ(sway.requests[1], (std::pair<std::uint32_t, std::string>{0, "workspace number 2"}));
    }
    // Six bytes of magic, a four-byte length (2), a four-byte type (4), both low byte first, then
    // the payload: 6 + 4 + 4 + 2 = 16. The size is passed because the text holds zero bytes, at
    // which a plain C string would end.
    EXPECT_EQ(SwayIpc::frame(SwayIpc::getTree, "ab"), std::string("i3-ipc\x02\0\0\0\x04\0\0\0ab", 16));
}

TEST(SwayIpc, FailuresComeBackAsTextsAndTheNextRequestConnectsAgain) {
    test::TempDir dir;
    const std::string path = (dir / "sway.sock").string();
    struct Case {
        std::string answer;
        std::string error;
    };
    // Each row breaks a different stage: the command's own outcome, the magic, the JSON, the
    // reply's type (4 for a request of type 0), the header's length ("i3-ip" is 5 bytes of 14) and
    // the shape of the answer.
    const std::vector<Case> cases{
        {SwayIpc::frame(SwayIpc::runCommand, R"([{"success":false,"error":"Unknown/invalid command 'wrkspace'"}])"),
         "Unknown/invalid command 'wrkspace'"},
        {"HTTP/1.1 400 Bad Request\r\n\r\n", "the sway socket answered without the i3-ipc framing"},
        {SwayIpc::frame(SwayIpc::runCommand, "not json"), "sway's reply is not JSON"},
        {SwayIpc::frame(SwayIpc::getTree, "{}"), "sway answered request 0 with type 4"},
        {"i3-ip", "sway closed the connection"},
        {SwayIpc::frame(SwayIpc::runCommand, R"({"success":true})"), "sway's answer to a command is not a list"},
    };
    std::vector<ScriptedSocket::Answer> answers;
    for (const Case& c : cases)
        answers.push_back({c.answer});
    // One good answer after all the broken ones, to show that the same client still works.
    answers.push_back({SwayIpc::frame(SwayIpc::runCommand, R"([{"success":true}])")});
    ScriptedSocket sway(path, answers);
    SwayIpc ipc(path);
    // Answers are matched to commands by order alone, so this loop has to follow the order in
    // which they were queued.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        EXPECT_EQ(ipc.command("wrkspace 2"), c.error);
    }
    EXPECT_EQ(ipc.command("workspace 2"), std::nullopt);
}

TEST(SwayIpc, WithoutASocketItSaysSo) {
    test::TempDir dir;
    SwayIpc absent((dir / "none.sock").string());
    auto reply = absent.request(SwayIpc::getTree);
    ASSERT_TRUE(std::holds_alternative<std::string>(reply));
    EXPECT_TRUE(std::get<std::string>(reply).starts_with("cannot connect to sway at ")) << std::get<std::string>(reply);
    // A client built without a path takes it from SWAYSOCK. Unsetting it keeps the test from
    // reaching a real sway when it is run inside one.
    test::ScopedEnv unset("SWAYSOCK", nullptr);
    EXPECT_EQ(SwayIpc().command("workspace 2"), "no sway socket (SWAYSOCK is not set)");
}

} // namespace
} // namespace pelmix
