// The size of a zip archive's central directory, read from its end record before anything else of the archive.
#pragma once

#include <cstdint>
#include <filesystem>

namespace pelmix::ZipDirectory {

// True when the archive's end record (or its ZIP64 form) claims at most `maxEntries` entries in a directory of at
// most `maxBytes` that ends right where the end record begins, and the directory holds exactly the entries it
// claims. A ZIP64 locator before the end record must be one libarchive follows (one disk), and the two end records
// must name the same directory, so the directory checked is the one libarchive reads. Reads the end records and at
// most `maxBytes` of directory, so a hostile claim costs no more.
bool withinLimits(const std::filesystem::path& archive, std::uint64_t maxEntries, std::uint64_t maxBytes);

} // namespace pelmix::ZipDirectory
