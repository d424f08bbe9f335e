// The release-notes reader's cost against the size of its input, for the patterns that make a rescanning reader
// quadratic, with plain prose of the same sizes as the baseline. Each family fits a complexity: it must be O(N),
// and the time per byte should stay near the prose's whatever the size. Then filling the update window's notes
// view (a text browser, laid out as the window lays it out) with hostile "*a*a…" notes and one endless word, of 8 to
// 64 KiB, the most it shows, against prose of the same sizes: the fill must be linear too.
#include "ui/update/ReleaseNotes.h"
#include "ui/update/UpdateView.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QTextBrowser>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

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

// The widgets need an application; the benchmark draws nothing, so the offscreen platform serves when none is set.
QApplication& application() {
    static std::unique_ptr<QApplication> app = [] {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
        static int argc = 1;
        static char name[] = "notes_bench";
        static char* argv[] = {name, nullptr};
        return std::make_unique<QApplication>(argc, argv);
    }();
    return *app;
}

void fillView(benchmark::State& state, const std::string& pattern) {
    application();
    const std::string notes = repeated(pattern, static_cast<std::size_t>(state.range(0)));
    // Shown, as in the update window: a shown view lays its document out as it changes.
    QTextBrowser view;
    view.setFixedSize(UpdateView::kWidth - 160, UpdateView::kNotesHeight);
    view.show();
    for (auto _ : state) {
        fillNotes(*view.document(), notes, Qt::blue);
        // The layout a shown view makes of the filled document.
        benchmark::DoNotOptimize(view.document()->documentLayout()->documentSize());
    }
    state.SetComplexityN(state.range(0));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

using Family = std::pair<const char*, std::string>;

void registerFamilies(const char* prefix, void (*run)(benchmark::State&, const std::string&),
                      const std::vector<Family>& families, std::int64_t smallest, std::int64_t largest) {
    for (const auto& [name, pattern] : families)
        benchmark::RegisterBenchmark((std::string(prefix) + name).c_str(), run, pattern)
            ->RangeMultiplier(2)
            ->Range(smallest, largest)
            ->Unit(benchmark::kMillisecond)
            ->Complexity(benchmark::oN);
}

void registerAll() {
    const std::string prose = "Taps are recognised faster, and the **report** shows [more](https://a.example). ";
    registerFamilies("NotesView/fill/", fillView, {{"prose (baseline)", prose}, {"*a", "*a"}, {"one word", "a"}}, 8 << 10, 64 << 10);
    registerFamilies("ReleaseNotes/", readNotes,
                     {{"prose (baseline)", prose},
                      {"[](", "[]("},
                      {"[](<", "[](<"},
                      {"[]( \"", "[]( \""},
                      {"nested [", "["},
                      {"*", "*"},
                      {"`", "`"},
                      {"&amp;", "&amp;"}},
                     25 << 10, 4 << 20);
}

const int registered = (registerAll(), 0);

} // namespace
} // namespace pelmix
