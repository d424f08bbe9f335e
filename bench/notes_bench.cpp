// The release-notes reader's cost against the size of its input, for the patterns that make a rescanning reader
// quadratic, with plain prose of the same sizes as the baseline. Each family fits a complexity: it must be O(N),
// and the time per byte should stay near the prose's whatever the size.
#include "ui/update/ReleaseNotes.h"

#include <benchmark/benchmark.h>

#include <string>

namespace pelmix {
namespace {

std::string repeated(const std::string& pattern, std::size_t bytes) {
    std::string text;
    text.reserve(bytes + pattern.size());
    while (text.size() < bytes)
        text += pattern;
    return text;
}

void readNotes(benchmark::State& state, const std::string& pattern) {
    const std::string notes = repeated(pattern, static_cast<std::size_t>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(readInlineMarkup(notes));
    state.SetComplexityN(state.range(0));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

void registerAll() {
    const std::pair<const char*, std::string> families[] = {
        {"prose (baseline)", "Taps are recognised faster, and the **report** shows [more](https://a.example). "},
        {"[](", "[]("},
        {"[](<", "[](<"},
        {"[]( \"", "[]( \""},
        {"nested [", "["},
        {"*", "*"},
        {"`", "`"},
        {"&amp;", "&amp;"},
    };
    for (const auto& [name, pattern] : families)
        benchmark::RegisterBenchmark((std::string("ReleaseNotes/") + name).c_str(), readNotes, pattern)
            ->RangeMultiplier(2)
            ->Range(25 << 10, 4 << 20)
            ->Unit(benchmark::kMillisecond)
            ->Complexity(benchmark::oN);
}

const int registered = (registerAll(), 0);

} // namespace
} // namespace pelmix
