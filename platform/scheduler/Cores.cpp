#include "platform/scheduler/Cores.h"

#include <sched.h>

#include <algorithm>
#include <charconv>
#include <fstream>
#include <thread>
#include <vector>

namespace pelmix {
namespace {

// Both files are a line or a few: anything longer is not what the kernel writes.
constexpr std::size_t maxFileBytes = 4096;
// Deeper nesting than any system sets up; the walk up to the root stops here all the same.
constexpr int maxGroupDepth = 64;

std::optional<std::string> readSmallFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::string text(maxFileBytes + 1, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    const auto got = static_cast<std::size_t>(in.gcount());
    if (got > maxFileBytes || in.bad())
        return std::nullopt;
    text.resize(got);
    return text;
}

std::optional<std::uint64_t> wholeNumber(std::string_view text) {
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || text.empty())
        return std::nullopt;
    return value;
}

unsigned affinityCores() {
    // A mask as wide as the kernel's largest processor count; CPU_ALLOC sizes it beyond cpu_set_t's 1024.
    constexpr int most = 8192;
    cpu_set_t* set = CPU_ALLOC(most);
    if (!set)
        return 0;
    const std::size_t size = CPU_ALLOC_SIZE(most);
    CPU_ZERO_S(size, set);
    const int count = sched_getaffinity(0, size, set) == 0 ? CPU_COUNT_S(size, set) : 0;
    CPU_FREE(set);
    return static_cast<unsigned>(std::max(count, 0));
}

} // namespace

std::optional<std::string> cgroupV2Group(std::string_view text) {
    while (!text.empty()) {
        const std::size_t end = std::min(text.find('\n'), text.size());
        const std::string_view line = text.substr(0, end);
        text.remove_prefix(std::min(end + 1, text.size()));
        // cgroup v2's line has hierarchy 0 and no controllers; v1 lines name theirs.
        if (!line.starts_with("0::/"))
            continue;
        std::string_view group = line.substr(4);
        // A group the process cannot see from its namespace reads "/../..."; such a path, or one with a NUL, does
        // not name a folder under this namespace's /sys/fs/cgroup.
        if (group.find('\0') != std::string_view::npos)
            return std::nullopt;
        for (std::string_view rest = group; !rest.empty();) {
            const std::size_t slash = std::min(rest.find('/'), rest.size());
            const std::string_view part = rest.substr(0, slash);
            if (part.empty() || part == "." || part == "..")
                return std::nullopt;
            rest.remove_prefix(std::min(slash + 1, rest.size()));
        }
        return std::string(group);
    }
    return std::nullopt;
}

std::optional<unsigned> cpuMaxCores(std::string_view text) {
    if (text.ends_with('\n'))
        text.remove_suffix(1);
    const std::size_t space = text.find(' ');
    if (space == std::string_view::npos)
        return std::nullopt;
    const std::string_view quotaText = text.substr(0, space), periodText = text.substr(space + 1);
    const auto period = wholeNumber(periodText);
    if (!period || *period == 0)
        return std::nullopt;
    if (quotaText == "max")
        return std::nullopt;
    const auto quota = wholeNumber(quotaText);
    if (!quota)
        return std::nullopt;
    // The kernel keeps quota and period within 1 ms … about 1,000 s, so the count stays small; a larger one is
    // no limit worth keeping.
    const std::uint64_t cores = *quota / *period + (*quota % *period != 0);
    if (cores > 1u << 20)
        return std::nullopt;
    return static_cast<unsigned>(std::max<std::uint64_t>(cores, 1));
}

std::optional<unsigned> cgroupQuotaCores(const std::filesystem::path& root) {
    const auto self = readSmallFile(root / "proc/self/cgroup");
    if (!self)
        return std::nullopt;
    const auto group = cgroupV2Group(*self);
    if (!group)
        return std::nullopt;
    // A quota set on a group above (a container's, a slice's) binds the groups inside it too.
    std::optional<unsigned> cores;
    std::filesystem::path path = *group;
    for (int depth = 0; depth < maxGroupDepth && !path.empty(); ++depth, path = path.parent_path()) {
        const auto text = readSmallFile(root / "sys/fs/cgroup" / path / "cpu.max");
        if (const auto limit = text ? cpuMaxCores(*text) : std::nullopt)
            cores = std::min(cores.value_or(*limit), *limit);
    }
    return cores;
}

unsigned usableCores() {
    unsigned cores = affinityCores();
    if (cores == 0)
        cores = std::thread::hardware_concurrency();
    if (const auto quota = cgroupQuotaCores())
        cores = std::min(cores == 0 ? *quota : cores, *quota);
    return std::max(cores, 1u);
}

} // namespace pelmix
