/*
 * Drives the hidraw backend without hardware. HidrawTree imitates the kernel's sysfs and device
 * folders, and FIFOs take the place of device nodes. The reading tests keep one order: open the
 * device, schedule a buffer and a callback, open the FIFO's writing end, write reports, call
 * wake() and then runFor(), which delivers the reports and returns. Other tests replace the open
 * call to produce chosen errors, or lower the process's file limit to make poll() fail.
 */
#include "platform/hid/HidrawHost.h"
#include "fakes/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

namespace pelmix::hid {
namespace {

const std::string kGyroDescriptor{'\x06', '\x00', '\xFF', '\x09', '\x09', '\xA1', '\x01',
                                  '\x75', '\x08', '\x95', '\x16', '\x81', '\x02', '\xC0'};
const std::string kLidDescriptor{'\x05', '\x20', '\x09', '\x8A', '\xA1', '\x01', '\x85', '\x01',
                                 '\x75', '\x10', '\x95', '\x01', '\xB1', '\x02', '\xC0'};

// A /sys/class/hidraw and /dev pair under a temporary folder.
struct HidrawTree {
    test::TempDir dir;
    HidrawTree() {
        std::filesystem::create_directories(dir / "sys");
        std::filesystem::create_directories(dir / "dev");
    }
    // Creates only the sysfs side. The device is listed from then on, but opening it fails until a
    // test makes something at node().
    void add(const std::string& name, const std::string& descriptor) {
        std::filesystem::create_directories(dir / "sys" / name / "device");
        test::writeText(dir / "sys" / name / "device" / "report_descriptor", descriptor);
    }
    std::string node(const std::string& name) const { return (dir / "dev" / name).string(); }
};

TEST(HidrawHost, ListsDevicesInNodeOrderWithTheirDescriptors) {
    HidrawTree tree;
    tree.add("hidraw10", kLidDescriptor);
    tree.add("hidraw2", kGyroDescriptor);
    tree.add("hidraw3", "");
    std::filesystem::create_directories(tree.dir / "sys" / "hidraw4"); // no descriptor: not listed
    HidrawHost host(tree.dir / "sys", tree.dir / "dev");
    // Ordered by number: hidraw10 comes last, where sorting by text would put it first. An empty
    // descriptor still lists the node, with no values known.
    const std::vector<Service> expected{{tree.node("hidraw2"), 0xFF00, 9, 22},
                                        {tree.node("hidraw3"), std::nullopt, std::nullopt, std::nullopt},
                                        {tree.node("hidraw10"), 0x20, 0x8A, std::nullopt}};
    EXPECT_EQ(host.services(), expected);

    // A system without the hidraw class folder has no devices, and that is no error.
    HidrawHost missing(tree.dir / "nothing", tree.dir / "dev");
    EXPECT_TRUE(missing.services().empty());
}

TEST(HidrawHost, ANodeThatMayNotBeOpenedSaysWhyAndGivesTheRuleFromTheKernelsIds) {
    HidrawTree tree;
    tree.add("hidraw3", kGyroDescriptor);
    tree.add("hidraw4", kGyroDescriptor);
    // The rule is built from HID_ID: 0018:000005AC:00008104 becomes 0018:05AC:8104, with the two
    // long ids cut to their last four digits. The trailing ".*" in the rule covers the instance
    // number the kernel appends.
    test::writeText(tree.dir / "sys" / "hidraw3" / "device" / "uevent",
                    "DRIVER=apple\nHID_ID=0018:000005AC:00008104\nHID_NAME=Apple Sensor\nMODALIAS=hid:b0018g0001\n");
    struct Case {
        std::string node;
        int error;
        OpenFailure failure;
    };
    const std::vector<Case> cases{
        {"hidraw3",
         EACCES,
         {"Permission denied", true, R"(SUBSYSTEM=="hidraw", KERNELS=="0018:05AC:8104.*", TAG+="uaccess")",
          "/etc/udev/rules.d/70-pelmix.rules"}},
        {"hidraw3",
         EPERM,
         {"Operation not permitted", true, R"(SUBSYSTEM=="hidraw", KERNELS=="0018:05AC:8104.*", TAG+="uaccess")",
          "/etc/udev/rules.d/70-pelmix.rules"}},
        {"hidraw4", EACCES, {"Permission denied", true, {}, "/etc/udev/rules.d/70-pelmix.rules"}}, // no uevent
        {"hidraw3", EBUSY, {"Device or resource busy", false, {}, {}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.node + " " + std::to_string(c.error));
        std::vector<int> flags;
        // Takes the place of open(), so the errors come out the same whoever runs the test; root,
        // for one, would not be refused by file permissions.
        HidrawHost host(tree.dir / "sys", tree.dir / "dev", [&](const char*, int f) {
            // Keeps only the access mode, so additional open flags do not affect the comparison.
            flags.push_back(f & O_ACCMODE);
            errno = c.error;
            return -1;
        });
        EXPECT_EQ(host.open({tree.node(c.node), 0xFF00, 9, 22}), nullptr);
        EXPECT_EQ(host.lastOpenFailure(), c.failure);
        // Read and write first; read only after a refusal.
        const std::vector<int> expected =
            c.error == EACCES ? std::vector<int>{O_RDWR, O_RDONLY} : std::vector<int>{O_RDWR};
        EXPECT_EQ(flags, expected);
    }
}

TEST(HidrawHost, RecordsDriverPropertiesWithoutEffect) {
    HidrawTree tree;
    HidrawHost host(tree.dir / "sys", tree.dir / "dev");
    host.setDriverProperty("ReportInterval", 1000);
    EXPECT_EQ(host.driverProperties(), (std::vector<std::pair<std::string, std::int64_t>>{{"ReportInterval", 1000}}));
}

TEST(HidrawHost, ReadsReportsStampedOnArrivalAndSurvivesFailures) {
    HidrawTree tree;
    tree.add("hidraw2", kGyroDescriptor);
    HidrawHost host(tree.dir / "sys", tree.dir / "dev");
    const auto services = host.services();
    ASSERT_EQ(services.size(), 1u);
    // Listing needs only the sysfs side, so a listed device can still fail to open; the same host
    // must manage it once the node is there.
    EXPECT_EQ(host.open(services[0]), nullptr); // no device node

    // A FIFO stands in for the device node: poll() and read() behave the same for one report at a time.
    ASSERT_EQ(::mkfifo(tree.node("hidraw2").c_str(), 0600), 0);
    auto device = host.open(services[0]);
    ASSERT_NE(device, nullptr);
    std::uint8_t buffer[4096];
    std::vector<std::vector<std::uint8_t>> reports;
    std::vector<std::uint64_t> stamps;
    host.schedule(*device, buffer, [&](std::span<const std::uint8_t> r, std::uint64_t t) {
        reports.emplace_back(r.begin(), r.end());
        stamps.push_back(t);
    });

    // A non-blocking open for writing fails on a FIFO that nobody reads, so this has to come after
    // host.open().
    const int writer = ::open(tree.node("hidraw2").c_str(), O_WRONLY | O_NONBLOCK);
    ASSERT_GE(writer, 0);
    std::vector<std::uint8_t> report(22);
    for (std::size_t i = 0; i < report.size(); ++i)
        report[i] = static_cast<std::uint8_t>(i);
    // Taken before the write, so the arrival stamp cannot be earlier. It uses CLOCK_MONOTONIC
    // because the stamps are compared with it directly.
    timespec before{};
    clock_gettime(CLOCK_MONOTONIC, &before);
    ASSERT_EQ(::write(writer, report.data(), report.size()), 22);
    // Called before the wait begins, so the wake-up has to be remembered. If it were lost,
    // runFor() would go on for its full 60 seconds.
    host.wake();
    host.runFor(60); // the report is delivered, then the wake-up ends the wait
    ::close(writer);

    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0], report);
    EXPECT_GE(stamps[0], static_cast<std::uint64_t>(before.tv_sec) * 1000000000u + before.tv_nsec);

    std::uint8_t feature[8] = {};
    EXPECT_EQ(device->featureReport(1, feature), std::nullopt); // a FIFO answers no HID ioctl
    // Done while the device, the buffer and the vectors used by the callback still exist.
    host.unschedule(*device);
}

TEST(HidrawHost, ReportsQueuedTogetherAreReadTogetherAndStampedBackFromTheReadTime) {
    HidrawTree tree;
    tree.add("hidraw2", kGyroDescriptor);
    ASSERT_EQ(::mkfifo(tree.node("hidraw2").c_str(), 0600), 0);
    HidrawHost host(tree.dir / "sys", tree.dir / "dev");
    auto device = host.open(host.services()[0]);
    ASSERT_NE(device, nullptr);
    // A buffer of one report's size, so the FIFO hands out one report per read() as hidraw does.
    std::uint8_t buffer[22];
    std::vector<std::uint8_t> firsts;
    std::vector<std::uint64_t> stamps;
    host.schedule(*device, buffer, [&](std::span<const std::uint8_t> r, std::uint64_t t) {
        firsts.push_back(r[0]);
        stamps.push_back(t);
    });
    const int writer = ::open(tree.node("hidraw2").c_str(), O_WRONLY | O_NONBLOCK);
    ASSERT_GE(writer, 0);
    for (std::uint8_t i = 1; i <= 5; ++i) {
        // Each report is filled with its own number, so its first byte tells the order of
        // delivery.
        std::vector<std::uint8_t> report(22, i);
        ASSERT_EQ(::write(writer, report.data(), report.size()), 22);
    }
    // Taken after the last write. The newest stamp is not earlier than this, so it comes from the
    // read and not from the writing.
    timespec after{};
    clock_gettime(CLOCK_MONOTONIC, &after);
    host.wake();
    host.runFor(60);
    ::close(writer);

    EXPECT_EQ(firsts, (std::vector<std::uint8_t>{1, 2, 3, 4, 5}));
    ASSERT_EQ(stamps.size(), 5u);
    // Not yet measured: five reports are taken to have queued over one 10 ms read period, the newest at the read.
    EXPECT_GE(stamps[4], static_cast<std::uint64_t>(after.tv_sec) * 1000000000u + after.tv_nsec);
    // 10 ms shared by five reports is 2 ms, or 2000000 ns, between neighbours, which puts the
    // oldest 8 ms before the newest.
    for (std::size_t i = 1; i < stamps.size(); ++i)
        EXPECT_EQ(stamps[i] - stamps[i - 1], 2000000u) << i;
    host.unschedule(*device);
}

// Without this, a loop around a failing poll() would spin instead of waiting.
TEST(HidrawHost, AWaitWhosePollFailsStillLastsItsTime) {
    HidrawTree tree;
    HidrawHost host(tree.dir / "sys", tree.dir / "dev");
    // poll() refuses more descriptors than the open-file limit allows: with a limit of 0 every poll fails.
    rlimit old{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &old), 0);
    // Only the soft limit is lowered. The hard limit stays, so an ordinary user may raise it again
    // afterwards.
    rlimit none = old;
    none.rlim_cur = 0;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &none), 0);
    const auto start = std::chrono::steady_clock::now();
    host.runFor(0.05);
    host.sleepFor(0.05);
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    // Restored before the result is checked, since later code in this process needs to open files
    // again.
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &old), 0);
    // Two waits of 0.05 s each; if either returned at once, the sum would stay below 0.1.
    EXPECT_GE(elapsed.count(), 0.1);
}

} // namespace
} // namespace pelmix::hid
