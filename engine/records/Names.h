// Names read from files (profiles, Shortcuts, applications) have no bound: a hand-edited file can hold a name of a
// megabyte. What shows or logs one shortens it; the stored name stays as it is.
#pragma once

#include "engine/records/Profile.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace pelmix {

// Characters (Unicode code points) of a name written to the log.
inline constexpr std::size_t kLoggedNameLength = 200;

// The name when it has at most `characters` code points (UTF-8); else its first `characters` code points and "…",
// cut only between code points.
std::string shortenedName(std::string_view name, std::size_t characters);

inline std::string loggedName(std::string_view name) {
    return shortenedName(name, kLoggedNameLength);
}

// A profile's name as windows show it: shortened to the editor's limit.
inline std::string shownName(const Profile& profile) {
    return shortenedName(profile.name, Profile::maxNameLength);
}

} // namespace pelmix
