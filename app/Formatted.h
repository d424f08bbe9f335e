// printf-style text of a few numbers, for the model's detail and verdict lines. Numbers take the decimal point in
// every locale: the program formats with LC_NUMERIC "C".
#pragma once

#include <cstdio>
#include <string>

namespace pelmix {

// `format` has one conversion per number; a text beyond 159 bytes is cut.
template <typename... Numbers>
std::string formatted(const char* format, Numbers... numbers) {
    char buffer[160];
    std::snprintf(buffer, sizeof buffer, format, numbers...);
    return buffer;
}

} // namespace pelmix
