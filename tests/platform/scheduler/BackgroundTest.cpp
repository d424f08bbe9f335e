#include "platform/scheduler/Scheduler.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <new>
#include <stdexcept>

namespace pelmix {
namespace {

// A task that throws (out of memory in a large save, a training) is reported and the pool goes on: an exception
// out of a pool thread would end the program.
TEST(Background, AnExceptionOutOfATaskIsReportedAndThePoolGoesOn) {
    std::promise<std::string> reported;
    std::future<std::string> text = reported.get_future();
    auto background = makeBackground([&](const std::string& what) { reported.set_value(what); });
    background->run([] { throw std::bad_alloc(); });
    ASSERT_EQ(text.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_EQ(text.get(), std::bad_alloc().what());

    std::promise<void> ran;
    background->run([&] { ran.set_value(); });
    EXPECT_EQ(ran.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);

    // Without a handler the exception is dropped all the same.
    auto quiet = makeBackground();
    quiet->run([] { throw std::runtime_error("lost"); });
    std::promise<void> after;
    quiet->run([&] { after.set_value(); });
    EXPECT_EQ(after.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
}

} // namespace
} // namespace pelmix
