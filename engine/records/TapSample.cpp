/*
 * Turns taps and datasets into JSON and back, and fits stored windows to the fixed shape. A
 * dataset can go through one whole JSON tree (toJson, datasetFromJson) or sample by sample as text
 * (encodeDataset, decodeDataset); both ways use the same per-sample functions, so member names and
 * checks agree. Decoding keeps rows of whatever length the file has, and only normalizedWindow
 * pads or cuts them.
 */
#include "engine/records/TapSample.h"

#include <algorithm>
#include <cmath>

namespace pelmix {

Window normalizedWindow(const StoredRows& rows) {
    Window window(kWindowRows, Vec3{0, 0, 0});
    const std::size_t n = std::min(rows.size(), kWindowRows);
    // A row {1, 2} becomes {1, 2, 0}, a fourth value is dropped, and of 170 rows the first 160
    // stay.
    for (std::size_t r = 0; r < n; ++r)
        for (std::size_t c = 0; c < 3 && c < rows[r].size(); ++c)
            window[r][c] = rows[r][c];
    return window;
}

StoredRows storedRows(const Window& window) {
    StoredRows rows;
    rows.reserve(window.size());
    for (const Vec3& v : window)
        rows.push_back(v);
    return rows;
}

std::int64_t Dataset::count(std::string_view label) const {
    return std::count_if(samples.begin(), samples.end(), [&](const TapSample& s) { return s.label == label; });
}

std::int64_t Dataset::zoneTapCount() const {
    // Any other label counts, an empty one included.
    return std::count_if(samples.begin(), samples.end(), [](const TapSample& s) { return s.label != noiseLabel; });
}

namespace {

Json rowsToJson(const StoredRows& rows) {
    // Made an array explicitly: a default Json is null, which an empty window would otherwise be
    // written as.
    Json out = Json::array();
    for (const auto row : rows) {
        Json r = Json::array();
        for (double v : row)
            r.push_back(jsonfield::number(v));
        out.push_back(std::move(r));
    }
    return out;
}

StoredRows rowsFromJson(const Json& value, const char* key) {
    // Without this check null would pass as an empty window, since nlohmann iterates it as having
    // no elements.
    if (!value.is_array())
        throw DecodeError(std::string("\"") + key + "\" is not an array");
    StoredRows rows;
    rows.reserve(value.size());
    std::vector<double> values;
    for (const Json& row : value) {
        // An object would otherwise be read as a row, as iterating it yields its members' values.
        if (!row.is_array())
            throw DecodeError(std::string("a row of \"") + key + "\" is not an array");
        values.clear();
        for (const Json& v : row)
            values.push_back(jsonfield::toDouble(v, key));
        rows.push_back(values);
    }
    return rows;
}

} // namespace

Json toJson(const TapSample& s) {
    Json out{{"id", s.id},
             {"label", s.label},
             {"wall", jsonfield::number(s.wall)},
             {"g", rowsToJson(s.g)},
             {"a", rowsToJson(s.a)},
             {"peak_g", jsonfield::number(s.peakG)},
             {"peak_a", jsonfield::number(s.peakA)}};
    // Left out when there is no angle, rather than written as null.
    if (s.lid)
        out["lid"] = *s.lid;
    return out;
}

TapSample tapSampleFromJson(const Json& value) {
    const Json& obj = jsonfield::object(value, "sample");
    TapSample s;
    s.id = jsonfield::requiredInt(obj, "id");
    s.label = jsonfield::requiredString(obj, "label");
    s.wall = jsonfield::requiredDouble(obj, "wall");
    s.lid = jsonfield::optionalIntValue(obj, "lid");
    s.peakG = jsonfield::requiredDouble(obj, "peak_g");
    s.peakA = jsonfield::requiredDouble(obj, "peak_a");
    s.g = rowsFromJson(jsonfield::required(obj, "g"), "g");
    s.a = rowsFromJson(jsonfield::required(obj, "a"), "a");
    return s;
}

Json toJson(const Dataset& d) {
    Json samples = Json::array();
    for (const TapSample& s : d.samples)
        samples.push_back(toJson(s));
    return Json{{"grid", toJson(d.grid)}, {"samples", std::move(samples)}};
}

namespace {

// The dataset's members but its samples' contents: the grid, and "samples" as an array.
const Json& decodeFrame(const Json& value, Dataset& d) {
    const Json& obj = jsonfield::object(value, "dataset");
    d.grid = jsonfield::within("\"grid\"", [&] { return gridFromJson(jsonfield::required(obj, "grid")); });
    const Json& samples = jsonfield::required(obj, "samples");
    if (!samples.is_array())
        throw DecodeError("\"samples\" is not an array");
    // Refers into `value`, which must outlive the use of the result.
    return samples;
}

TapSample decodeSample(const Json& value, std::size_t index) {
    // Errors count samples from 1, so index 0 is named "sample 1".
    return jsonfield::within("sample " + std::to_string(index + 1), [&] { return tapSampleFromJson(value); });
}

} // namespace

Dataset datasetFromJson(const Json& value) {
    Dataset d;
    const Json& samples = decodeFrame(value, d);
    d.samples.reserve(samples.size());
    for (std::size_t i = 0; i < samples.size(); ++i)
        d.samples.push_back(decodeSample(samples[i], i));
    return d;
}

std::string encodeDataset(const Dataset& d) {
    // The frame is written by hand, so a new Dataset member has to be added here as well as in
    // toJson. With no samples the text ends in "samples":[]}.
    std::string text = "{\"grid\":" + jsonfield::compact(toJson(d.grid)) + ",\"samples\":[";
    for (std::size_t i = 0; i < d.samples.size(); ++i) {
        if (i)
            text += ',';
        text += jsonfield::compact(toJson(d.samples[i]));
    }
    return text + "]}";
}

Dataset decodeDataset(std::string_view text, const jsonfield::ParseBounds& bounds) {
    Dataset d;
    constexpr std::size_t most = 2 * Dataset::mostSamples;
    // Samples are decoded while the text is still being parsed, so a bad one throws before the
    // grid is looked at; datasetFromJson checks the grid first.
    const Json frame = jsonfield::parse(text, bounds, "samples", [&](const Json& sample, std::size_t index) {
        // Checked before decoding: index 20,000 is the 20,001st sample and ends the parse.
        if (index >= most)
            throw DecodeError("more than " + std::to_string(most) + " samples");
        d.samples.push_back(decodeSample(sample, index));
    });
    SampleList samples = std::move(d.samples);
    decodeFrame(frame, d);
    d.samples = std::move(samples);
    return d;
}

} // namespace pelmix
