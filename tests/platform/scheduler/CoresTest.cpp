#include "platform/scheduler/Cores.h"
#include "fakes/TestPaths.h"

#include <gtest/gtest.h>

#include <sched.h>

#include <thread>
#include <vector>

namespace pelmix {
namespace {

// Folders of tests/fixtures/cgroup, each a root holding proc/self/cgroup and the groups' cpu.max files as the
// kernel writes them (or not).
TEST(Cores, TheQuotaOfTheProcessGroupOrOfAGroupAboveItBinds) {
    struct Case {
        const char* root;
        std::optional<unsigned> cores;
    };
    const std::vector<Case> cases = {
        {"quota", 2},        // 1.5 processors rounded up; the slice above sets none
        {"parent", 1},       // the group allows 4, the one above it half a processor
        {"unlimited", std::nullopt},
        {"v1", std::nullopt},    // cgroup v1 only: no cpu.max to read
        {"hybrid", 2},           // the v2 line among v1 lines
        {"garbled", std::nullopt},
        {"outside", std::nullopt}, // "/../host": a group outside this namespace's tree is not looked up
        {"nofile", std::nullopt},
        {"huge", std::nullopt},    // longer than any cpu.max
        {"absent", std::nullopt},  // no /proc/self/cgroup at all
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.root);
        EXPECT_EQ(cgroupQuotaCores(std::string(test::kFixturesDir) + "/cgroup/" + c.root), c.cores);
    }
}

TEST(Cores, CpuMaxTextsAreReadAsTheKernelWritesThemAndNothingElse) {
    struct Case {
        const char* text;
        std::optional<unsigned> cores;
    };
    const std::vector<Case> cases = {
        {"200000 100000\n", 2}, {"200001 100000", 3}, {"1000 100000\n", 1}, {"max 100000\n", std::nullopt},
        {"100000 0\n", std::nullopt}, {"", std::nullopt}, {"100000\n", std::nullopt}, {"-1 100000", std::nullopt},
        {"100000  100000", std::nullopt}, {"100000 100000\n\n", std::nullopt}, {"0x10 100000", std::nullopt},
        {"18446744073709551615 1", std::nullopt}, {"99999999999999999999999 100000", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(cpuMaxCores(c.text), c.cores);
    }
}

TEST(Cores, OnlyAPlainV2GroupPathIsTaken) {
    struct Case {
        const char* text;
        std::optional<std::string> group;
    };
    const std::vector<Case> cases = {
        {"0::/user.slice/a.scope\n", "user.slice/a.scope"},
        {"1:name=systemd:/x\n0::/b\n", "b"},
        {"0::/\n", ""},
        {"0::/a/../b\n", std::nullopt},
        {"0::/a//b\n", std::nullopt},
        {"0::/./a\n", std::nullopt},
        {"0::a\n", std::nullopt},
        {"12:cpu:/a\n", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(cgroupV2Group(c.text), c.group);
    }
}

std::vector<int> allowedProcessors() {
    cpu_set_t set;
    CPU_ZERO(&set);
    std::vector<int> cpus;
    if (sched_getaffinity(0, sizeof set, &set) == 0)
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
            if (CPU_ISSET(cpu, &set))
                cpus.push_back(cpu);
    return cpus;
}

// A thread limited to one or two processors counts those, as a process started under taskset does (the mask is
// the calling thread's), whatever the machine has.
TEST(Cores, AnAffinityMaskLimitsTheCount) {
    const std::vector<int> cpus = allowedProcessors();
    ASSERT_FALSE(cpus.empty());
    const unsigned quota = cgroupQuotaCores().value_or(~0u);
    for (std::size_t n : {std::size_t{1}, std::size_t{2}}) {
        if (n > cpus.size())
            continue;
        SCOPED_TRACE(n);
        unsigned counted = 0;
        std::thread([&] {
            cpu_set_t set;
            CPU_ZERO(&set);
            for (std::size_t i = 0; i < n; ++i)
                CPU_SET(cpus[i], &set);
            if (sched_setaffinity(0, sizeof set, &set) == 0)
                counted = usableCores();
        }).join();
        EXPECT_EQ(counted, std::min<unsigned>(static_cast<unsigned>(n), quota));
    }
    EXPECT_EQ(usableCores(), std::min<unsigned>(static_cast<unsigned>(cpus.size()), quota));
}

} // namespace
} // namespace pelmix
