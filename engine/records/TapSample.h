// Recorded taps and the dataset of one profile.
#pragma once

#include "engine/records/Grid.h"
#include "engine/records/Json.h"
#include "engine/records/SampleList.h"
#include "engine/records/StoredRows.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pelmix {

// One three-axis value (x, y, z).
using Vec3 = std::array<double, 3>;
// √(x² + y² + z²), summed in that order.
inline double magnitude(const Vec3& v) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

// A sensor window on the 800-rows-per-second grid.
using Window = std::vector<Vec3>;
// Rows in a tap's window: 0.2 s at 800 rows per second.
inline constexpr std::size_t kWindowRows = 160;

// The not-a-tap class: an ordinary class for training, never a zone.
inline constexpr std::string_view noiseLabel = "noise";

struct TapSample {
    std::int64_t id = 0;
    std::string label;
    double wall = 0;                 // seconds since 1970
    std::optional<std::int64_t> lid; // lid angle in degrees
    double peakG = 0;                // °/s, the tap strength
    double peakA = 0;
    StoredRows g; // gyroscope window, rows of (x, y, z)
    StoredRows a; // accelerometer window

    bool operator==(const TapSample&) const = default;
};

// The one place a stored window of another shape is brought to 160 rows of 3 values: short rows and missing rows
// are padded with zeros, extra rows and values cut off.
Window normalizedWindow(const StoredRows& rows);
StoredRows storedRows(const Window& window);

struct Dataset {
    // The most samples a dataset records: a tap beyond them is not stored. Stored with the longest values the
    // program writes (±65536 to three and four decimals) they come to 124 MB.
    static constexpr std::size_t mostSamples = 10'000;

    Grid grid{2, 2};
    SampleList samples; // in recording order

    bool operator==(const Dataset&) const = default;

    // Samples labelled exactly `label`.
    std::int64_t count(std::string_view label) const;
    // Samples not labelled "noise".
    std::int64_t zoneTapCount() const;
};

// Throws EncodeError for a non-finite number anywhere in the sample.
Json toJson(const TapSample& sample);
TapSample tapSampleFromJson(const Json& value);
Json toJson(const Dataset& dataset);
Dataset datasetFromJson(const Json& value);

// A dataset file's text, compact, built sample by sample: the same text as toJson's, without holding every
// sample's JSON at once.
std::string encodeDataset(const Dataset& dataset);
// Decodes a dataset file's text as it is parsed, one sample's JSON at a time, within `bounds`; a file of more than
// twice mostSamples samples is refused. Throws DecodeError, or nlohmann's parse_error for text that is not JSON.
Dataset decodeDataset(std::string_view text, const jsonfield::ParseBounds& bounds);

} // namespace pelmix
