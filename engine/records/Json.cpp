#include "engine/records/Json.h"

#include <cmath>

namespace pelmix::jsonfield {

namespace {
// Being noreturn, it lets toInt end in a call to it without a return statement.
[[noreturn]] void fail(const std::string& message) {
    throw DecodeError(message);
}
} // namespace

// Returns the reference it was given, so the value must outlive the result. Decoders call this
// first because at() on a non-object throws the library's own error, which within() does not
// catch.
const Json& object(const Json& value, const char* what) {
    if (!value.is_object())
        fail(std::string(what) + " is not an object");
    return value;
}

bool has(const Json& obj, const char* key) {
    auto it = obj.find(key);
    return it != obj.end() && !it->is_null();
}

const Json& required(const Json& obj, const char* key) {
    auto it = obj.find(key);
    if (it == obj.end() || it->is_null())
        fail(std::string("missing \"") + key + "\"");
    return *it;
}

std::int64_t toInt(const Json& value, const char* what) {
    // Non-negative integers parse as unsigned, and is_number_integer() holds for them too: test the range first.
    if (value.is_number_unsigned()) {
        auto u = value.get<std::uint64_t>();
        // Refuses 9223372036854775808 and above, which would otherwise turn negative in the cast.
        if (u > static_cast<std::uint64_t>(INT64_MAX))
            fail(std::string("\"") + what + "\" is out of range");
        return static_cast<std::int64_t>(u);
    }
    if (value.is_number_integer())
        return value.get<std::int64_t>();
    if (value.is_number_float()) {
        // 3.0 and 1e3 are accepted as 3 and 1000, while 2.5 is refused. The range is tested before
        // the cast because converting a double outside it is undefined. The upper bound is
        // exclusive: 2^63 is an exact double but one more than int64 holds, whereas -2^63 fits.
        double d = value.get<double>();
        if (std::isfinite(d) && d == std::trunc(d) && d >= -9.2233720368547758e18 && d < 9.2233720368547758e18)
            return static_cast<std::int64_t>(d);
    }
    fail(std::string("\"") + what + "\" is not an integer");
}

double toDouble(const Json& value, const char* what) {
    if (!value.is_number())
        fail(std::string("\"") + what + "\" is not a number");
    return value.get<double>();
}

std::int64_t requiredInt(const Json& obj, const char* key) {
    return toInt(required(obj, key), key);
}
double requiredDouble(const Json& obj, const char* key) {
    return toDouble(required(obj, key), key);
}

std::string requiredString(const Json& obj, const char* key) {
    const Json& v = required(obj, key);
    if (!v.is_string())
        fail(std::string("\"") + key + "\" is not a string");
    return v.get<std::string>();
}

bool optionalBool(const Json& obj, const char* key, bool fallback) {
    if (!has(obj, key))
        return fallback;
    const Json& v = obj.at(key);
    if (!v.is_boolean())
        fail(std::string("\"") + key + "\" is not a boolean");
    return v.get<bool>();
}

double optionalDouble(const Json& obj, const char* key, double fallback) {
    return has(obj, key) ? toDouble(obj.at(key), key) : fallback;
}

std::int64_t optionalInt(const Json& obj, const char* key, std::int64_t fallback) {
    return has(obj, key) ? toInt(obj.at(key), key) : fallback;
}

std::string optionalString(const Json& obj, const char* key, const std::string& fallback) {
    // An empty string that is present is kept; only a missing or null member gives the fallback.
    return optionalText(obj, key).value_or(fallback);
}

std::optional<std::string> optionalText(const Json& obj, const char* key) {
    if (!has(obj, key))
        return std::nullopt;
    const Json& v = obj.at(key);
    if (!v.is_string())
        fail(std::string("\"") + key + "\" is not a string");
    return v.get<std::string>();
}

std::optional<std::int64_t> optionalIntValue(const Json& obj, const char* key) {
    if (!has(obj, key))
        return std::nullopt;
    return toInt(obj.at(key), key);
}

std::optional<double> optionalDoubleValue(const Json& obj, const char* key) {
    if (!has(obj, key))
        return std::nullopt;
    return toDouble(obj.at(key), key);
}

Json parse(std::string_view text, const ParseBounds& bounds, const std::string& streamed,
           const std::function<void(Json&, std::size_t)>& element) {
    using Event = Json::parse_event_t;
    std::size_t values = 0, elementValues = 0, elements = 0;
    std::string topKey;    // the key of the top object's member being read
    bool inStream = false; // inside the streamed array
    // Runs for each start of an array or object, each key and each plain value, so {"a":1} costs
    // three. Reaching a limit exactly is allowed.
    const auto count = [&] {
        if (++values > bounds.values)
            fail("more than " + std::to_string(bounds.values) + " values");
        if (inStream && ++elementValues > bounds.elementValues)
            fail("element " + std::to_string(elements + 1) + " of \"" + streamed + "\" has more than " +
                 std::to_string(bounds.elementValues) + " values");
    };
    // `depth` is the number of arrays and objects around the event's value.
    const auto callback = [&](int depth, Event event, Json& parsed) {
        switch (event) {
        case Event::object_start:
        case Event::array_start:
            // With a limit of 16, the sixteenth nested container arrives with depth 15 and passes;
            // the next is refused.
            if (depth + 1 > bounds.depth)
                fail("nested deeper than " + std::to_string(bounds.depth) + " levels");
            // Counted before `inStream` is set, so the streamed array itself is not charged to its
            // first element.
            count();
            if (event == Event::array_start && depth == 1 && element && topKey == streamed)
                inStream = true;
            return true;
        case Event::key:
            count();
            // Only keys of the top object have depth 1, so keys inside elements leave `topKey`
            // alone.
            if (depth == 1)
                topKey = parsed.get<std::string>();
            return true;
        case Event::value:
            count();
            break;
        case Event::array_end:
            if (depth == 1 && inStream) {
                // Arrays nested in an element end at a greater depth and do not get here.
                // Returning true keeps the streamed array in the result, though empty.
                inStream = false;
                return true;
            }
            break;
        case Event::object_end:
            break;
        }
        // A whole element of the streamed array: handed over and dropped.
        if (inStream && depth == 2) {
            // Depth 2 holds for a plain element as well as for the end of an array or object
            // element, so both kinds are handed over once complete. Returning false then makes the
            // parser discard the element.
            element(parsed, elements++);
            elementValues = 0;
            return false;
        }
        return true;
    };
    return Json::parse(text.begin(), text.end(), callback);
}

// The library writes NaN and infinity as null, which an optional reader would silently take for a
// missing member and replace by the default.
Json number(double value) {
    if (!std::isfinite(value))
        throw EncodeError("a number is not finite");
    return value;
}

std::string pretty(const Json& value) {
    // The `false` leaves characters such as "é" as UTF-8 instead of escaping them.
    return value.dump(2, ' ', false, Json::error_handler_t::replace);
}
std::string compact(const Json& value) {
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

} // namespace pelmix::jsonfield
