// The release side of the update format: a signed install folder packed as the release archive.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace pelmix::ReleaseArchive {

// Writes a zip archive holding `bundle` as "Pelmix.app/…" (folders and regular files with their modes); an error
// text when it cannot.
std::optional<std::string> write(const std::filesystem::path& bundle, const std::filesystem::path& archive);

} // namespace pelmix::ReleaseArchive
