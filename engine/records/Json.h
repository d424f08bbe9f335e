// JSON reading and writing helpers shared by the stored records.
//
// Records decode by throwing DecodeError, caught where a whole file is read (the store), so one bad member makes
// the enclosing file undecodable. nlohmann::json objects keep their keys sorted.
#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace pelmix {

using Json = nlohmann::json;

struct DecodeError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Encoding refuses values JSON cannot hold (a non-finite number).
struct EncodeError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

namespace jsonfield {

// The value as an object, or DecodeError naming `what`.
const Json& object(const Json& value, const char* what);

// Present and not null.
bool has(const Json& obj, const char* key);

// Required members: missing, null or of the wrong type throws.
const Json& required(const Json& obj, const char* key);
std::int64_t requiredInt(const Json& obj, const char* key);
double requiredDouble(const Json& obj, const char* key);
std::string requiredString(const Json& obj, const char* key);

// Optional members: missing or null gives the fallback; present with the wrong type throws.
bool optionalBool(const Json& obj, const char* key, bool fallback);
double optionalDouble(const Json& obj, const char* key, double fallback);
std::int64_t optionalInt(const Json& obj, const char* key, std::int64_t fallback);
std::string optionalString(const Json& obj, const char* key, const std::string& fallback);
std::optional<std::string> optionalText(const Json& obj, const char* key);
std::optional<std::int64_t> optionalIntValue(const Json& obj, const char* key);
std::optional<double> optionalDoubleValue(const Json& obj, const char* key);

// Values: JSON integers, and numbers with an integral value in range, are integers.
std::int64_t toInt(const Json& value, const char* what);
double toDouble(const Json& value, const char* what);

// What `decode` returns; a DecodeError from it is thrown again with `where` in front, so the text names the part
// of the file that failed ("sample 3: missing "peak_a"").
template <class F> auto within(const std::string& where, F&& decode) -> decltype(decode()) {
    try {
        return decode();
    } catch (const DecodeError& e) {
        throw DecodeError(where + ": " + e.what());
    }
}

// A finite number, else EncodeError.
Json number(double value);

// What a file's text may cost to parse: a text past a bound is refused (DecodeError) as soon as it is reached, so
// no text, however large or deeply nested, costs more than the bounds allow.
struct ParseBounds {
    int depth = 16;                     // arrays and objects inside each other
    std::size_t values = 1'000'000;     // values (arrays, objects, members and elements) in the whole text
    std::size_t elementValues = 65'536; // values of one element of the streamed array
};

// Parses `text` within `bounds`. With `streamed`, each element of the array under that key of the top object is
// handed to `element` (with its 0-based index) as soon as it is whole and is not kept in the result, so the
// array's elements are never all held at once. Throws nlohmann's parse_error for text that is not JSON.
Json parse(std::string_view text, const ParseBounds& bounds, const std::string& streamed = {},
           const std::function<void(Json&, std::size_t)>& element = nullptr);

// Texts for files: pretty (2-space indent) or compact; invalid UTF-8 is replaced rather than thrown.
std::string pretty(const Json& value);
std::string compact(const Json& value);

} // namespace jsonfield
} // namespace pelmix
