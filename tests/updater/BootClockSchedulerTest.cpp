#include "updater/BootClockScheduler.h"

#include "updater/Updater.h"

#include "Feeds.h"
#include "fakes/FakeHttpsClient.h"
#include "fakes/ManualScheduler.h"
#include "fakes/TempDir.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>

namespace pelmix {
namespace {

namespace fs = std::filesystem;

// The clock ids of this process's timerfds, from /proc/self/fdinfo ("clockid: 7" is CLOCK_BOOTTIME).
std::multiset<int> timerClocks() {
    std::multiset<int> clocks;
    for (const auto& fd : fs::directory_iterator("/proc/self/fd")) {
        std::error_code ec;
        if (fs::read_symlink(fd.path(), ec).string() != "anon_inode:[timerfd]")
            continue;
        std::ifstream info("/proc/self/fdinfo/" + fd.path().filename().string());
        for (std::string line; std::getline(info, line);)
            if (line.rfind("clockid:", 0) == 0)
                clocks.insert(std::stoi(line.substr(8)));
    }
    return clocks;
}

std::multiset<int> newClocks(const std::multiset<int>& before);

TEST(BootClockScheduler, TimersRunOnTheClockThatCountsSleepAndFire) {
    test::ManualScheduler main;
    auto scheduler = makeBootClockScheduler(main);
    const auto before = timerClocks();
    int once = 0, repeated = 0;
    const auto first = scheduler->after(0.01, [&] { ++once; });
    const auto hourly = scheduler->every(3600, [&] { ++repeated; });
    EXPECT_EQ(newClocks(before), (std::multiset<int>{CLOCK_BOOTTIME, CLOCK_BOOTTIME}));

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (once == 0 && std::chrono::steady_clock::now() < deadline) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(once, 1);
    EXPECT_EQ(repeated, 0);
    // Cancelling a finished or a running timer is harmless; posted work goes to the main scheduler.
    scheduler->cancel(first);
    scheduler->cancel(hourly);
    bool posted = false;
    scheduler->post([&] { posted = true; });
    main.runPosted();
    EXPECT_TRUE(posted);
}

std::multiset<int> newClocks(const std::multiset<int>& before) {
    auto clocks = timerClocks();
    for (const int clock : before)
        clocks.erase(clocks.find(clock));
    return clocks;
}

// The first look after 20 s and the hourly one count time the machine spends asleep.
TEST(BootClockScheduler, TheUpdatersAutomaticChecksUseIt) {
    test::TempDir temp;
    test::ManualScheduler main;
    test::ManualBackground background;
    MemoryDefaults defaults;
    Updater::Options options;
    options.settings = test::testSettings();
    options.tempDir = temp.path();
    Updater updater({.scheduler = main,
                     .background = background,
                     .defaults = defaults,
                     .client = std::make_unique<test::FakeHttpsClient>()},
                    options);
    const auto before = timerClocks();
    updater.startAutomaticChecks();
    EXPECT_EQ(newClocks(before), (std::multiset<int>{CLOCK_BOOTTIME, CLOCK_BOOTTIME}));
    updater.stopAutomaticChecks();
}

} // namespace
} // namespace pelmix
