#include "engine/records/Names.h"

namespace pelmix {

std::string shortenedName(std::string_view name, std::size_t characters) {
    std::size_t count = 0;
    for (std::size_t i = 0; i < name.size();) {
        if (count == characters)
            return std::string(name.substr(0, i)) + "\u2026";
        ++count;
        ++i;
        // Continuation bytes belong to the code point before them.
        while (i < name.size() && (static_cast<unsigned char>(name[i]) & 0xC0) == 0x80)
            ++i;
    }
    return std::string(name);
}

} // namespace pelmix
