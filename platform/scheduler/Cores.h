// How many processors this process may keep busy at once: the ones its affinity mask allows, fewer where its
// control group's CPU quota allows less. The machine's count (std::thread::hardware_concurrency) says neither.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace pelmix {

// The processors of the affinity mask, capped by the cgroup v2 quota of the process's group or any group above
// it; at least 1.
unsigned usableCores();

// Whole processors the quota of the cgroup v2 group the process is in (or of a group above it) allows, read from
// `root`/proc/self/cgroup and `root`/sys/fs/cgroup/<group>/cpu.max; nothing when no group sets one or the files
// are missing or not as the kernel writes them.
std::optional<unsigned> cgroupQuotaCores(const std::filesystem::path& root = "/");

// The group of the cgroup v2 line ("0::/user.slice/app.scope") of /proc/self/cgroup's text, without its leading
// "/"; nothing without such a line, or when the path is not a plain relative one.
std::optional<std::string> cgroupV2Group(std::string_view procSelfCgroup);

// The processors a cpu.max text ("QUOTA PERIOD", microseconds) allows, quota / period rounded up, at least 1;
// nothing for "max" (no quota) and for any text that is not two whole numbers.
std::optional<unsigned> cpuMaxCores(std::string_view cpuMax);

} // namespace pelmix
