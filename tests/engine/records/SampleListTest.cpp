// The samples of a dataset are shared between copies: a snapshot handed to a save must never see a change made to
// the list it was copied from afterwards, nor the other way round, across the blocks the samples are kept in.
#include "engine/records/TapSample.h"

#include <gtest/gtest.h>

#include <functional>

namespace pelmix {
namespace {

SampleList numbered(std::int64_t count) {
    SampleList list;
    for (std::int64_t id = 1; id <= count; ++id)
        list.push_back(TapSample{id, id % 2 ? "z0" : "z1", 0, std::nullopt, 1, 0, {{1, 2, 3}}, {}});
    return list;
}

std::vector<std::int64_t> ids(const SampleList& list) {
    std::vector<std::int64_t> out;
    for (const TapSample& sample : list)
        out.push_back(sample.id);
    return out;
}

TEST(SampleList, ACopyKeepsItsSamplesWhateverChangesTheOriginal) {
    const struct {
        const char* name;
        std::int64_t size; // a block holds 64
        std::function<void(SampleList&)> change;
        std::vector<std::int64_t> idsAfter;
    } cases[] = {
        {"appended into the last block", 3, [](SampleList& l) { l.push_back(TapSample{9}); }, {1, 2, 3, 9}},
        {"appended past a full block", 64, [](SampleList& l) { l.push_back(TapSample{99}); }, {}},
        {"one sample edited", 70, [](SampleList& l) { l.edit(65).id = 1000; }, {}},
        {"removed by a rule", 130, [](SampleList& l) { l.eraseIf([](const TapSample& s) { return s.id % 2; }); }, {}},
        {"a range removed", 5, [](SampleList& l) { l.erase(1, 3); }, {1, 4, 5}},
        {"cleared", 100, [](SampleList& l) { l.clear(); }, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SampleList original = numbered(c.size);
        const SampleList snapshot = original;
        c.change(original);
        EXPECT_EQ(snapshot, numbered(c.size)) << "the copy changed";
        EXPECT_NE(original, snapshot);
        if (!c.idsAfter.empty()) {
            EXPECT_EQ(ids(original), c.idsAfter);
        }

        // And the other way round: a change to a copy leaves the list it came from as it was.
        SampleList copy = original;
        const SampleList before = original;
        c.change(copy);
        EXPECT_EQ(original, before);
    }
    SampleList edited = numbered(70);
    edited.edit(65).label = "noise";
    edited.push_back(TapSample{71});
    EXPECT_EQ(edited.size(), 71u);
    EXPECT_EQ(edited[65].label, "noise");
    EXPECT_EQ(edited.back().id, 71);
    EXPECT_EQ(ids(edited)[64], 65);
}

} // namespace
} // namespace pelmix
