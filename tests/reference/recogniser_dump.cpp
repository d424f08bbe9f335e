// Writes what the plain-Python reference recomputes: raw and bounded SplitMix64 draws, and the augmented copies
// of every sample of a dataset file, each double as a C99 hexadecimal literal so nothing is lost in printing.
//   recogniser_dump DATASET > dump.json
#include "engine/recogniser/Augment.h"
#include "engine/recogniser/SplitMix64.h"
#include "engine/records/TapSample.h"
#include "platform/files/Files.h"

#include <cstdio>
#include <iostream>

namespace pelmix {
namespace {

// The longest result, such as -0x1.fffffffffffffp+1023, takes 24 characters, so 64 bytes cannot
// cut a value short.
std::string hex(double v) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%a", v);
    return buffer;
}

Json hexRows(const FeatureRows& rows) {
    Json out = Json::array();
    for (const FeatureVector& row : rows) {
        Json r = Json::array();
        for (double v : row)
            r.push_back(hex(v));
        out.push_back(std::move(r));
    }
    return out;
}

// Gives the exit status. Output is written only once, at the end, so a file that cannot be read or
// parsed leaves standard output empty.
int run(const char* path) {
    FileRead read = readWholeFile(path);
    if (read.status != FileRead::Status::Ok) {
        std::cerr << "recogniser_dump: cannot read " << path << "\n";
        return 1;
    }
    const Dataset dataset = datasetFromJson(Json::parse(read.data));

    Json draws = Json::array();
    for (std::uint64_t seed : {0ull, 17ull, 0x9E3779B97F4A7C15ull}) {
        // One generator for each series, all from the same seed: however many raw draws a bounded
        // one takes, the other series stay in step.
        SplitMix64 raw(seed), bounded(seed), small(seed), real(seed);
        Json next = Json::array(), below = Json::array(), below13 = Json::array(), uniform = Json::array();
        for (int i = 0; i < 16; ++i) {
            // Decimal strings, because a JSON reader that holds numbers as doubles would round
            // integers above 2^53.
            next.push_back(std::to_string(raw.next()));
            // A bound just over half the range is the hard case for an even draw: 2^64 modulo
            // 2^63+1 leaves 2^63-1, so a bare remainder would give nearly every value twice as
            // often as the last two. For 13 only 3 are left over.
            below.push_back(std::to_string(bounded.below((1ull << 63) + 1)));
            below13.push_back(std::to_string(small.below(13)));
            uniform.push_back(hex(real.uniform(-0.15, 0.15)));
        }
        draws.push_back({{"seed", std::to_string(seed)},
                         {"next", next},
                         {"below2p63p1", below},
                         {"below13", below13},
                         {"uniform", uniform}});
    }
    Json augmented = Json::array();
    for (const TapSample& s : dataset.samples)
        augmented.push_back({{"id", s.id}, {"copies", hexRows(Augment::variants(s))}});
    std::cout << Json{{"draws", draws}, {"augmented", augmented}}.dump() << "\n";
    return 0;
}

} // namespace
} // namespace pelmix

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: recogniser_dump DATASET\n";
        return 2;
    }
    // Malformed JSON throws out of run and ends here with 1; 2 is kept for wrong usage.
    try {
        return pelmix::run(argv[1]);
    } catch (const std::exception& e) {
        std::cerr << "recogniser_dump: " << e.what() << "\n";
        return 1;
    }
}
