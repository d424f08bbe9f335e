// Writes a generated calibration as the program stores it ("dataset.json"): `per-zone` taps of every zone and
// `noise` not-a-tap samples, gyroscope values to three decimals and accelerometer values to four.
//   synthetic_dataset ROWS COLS PER-ZONE NOISE OUT [SEED]
// A dataset of thousands of taps takes a fraction of a second, so benchmarks generate theirs on each run.
#include "bench/SyntheticTaps.h"
#include "engine/records/Json.h"
#include "platform/files/Files.h"

#include <iostream>
#include <string>

namespace {

std::optional<int> count(const std::string& text, int most) {
    if (text.empty() || text.size() > 6 || text.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    const int value = std::stoi(text);
    return value <= most ? std::optional(value) : std::nullopt;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 6 && argc != 7) {
        std::cerr << "usage: synthetic_dataset ROWS COLS PER-ZONE NOISE OUT [SEED]\n";
        return 2;
    }
    const auto rows = count(argv[1], 6), cols = count(argv[2], 6), perZone = count(argv[3], 100000),
               noise = count(argv[4], 100000);
    const auto seed = argc == 7 ? count(argv[6], 999999) : std::optional(1);
    if (!rows || !cols || !perZone || !noise || !seed || *rows < 1 || *cols < 1) {
        std::cerr << "synthetic_dataset: ROWS and COLS are 1 to 6, PER-ZONE, NOISE and SEED whole numbers\n";
        return 2;
    }
    using namespace pelmix;
    const Dataset dataset = synthetic::asStored(
        synthetic::dataset(Grid{*rows, *cols}, *perZone, *noise, static_cast<std::uint64_t>(*seed)));
    if (auto error = writeFileAtomically(argv[5], jsonfield::compact(toJson(dataset)))) {
        std::cerr << "synthetic_dataset: " << argv[5] << ": " << *error << "\n";
        return 1;
    }
    return 0;
}
