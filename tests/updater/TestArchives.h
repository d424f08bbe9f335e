// Install folders and zip archives for the updater's tests, including archives no honest tool would write.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace pelmix::test {

struct ZipEntry {
    std::string name;   // as stored: may be absolute or climb with ".."
    std::uint32_t mode; // st_mode bits: S_IFREG | 0644, S_IFDIR | 0755, S_IFLNK | 0777, S_IFIFO ...
    std::string data;   // a link's target for S_IFLNK
};

// A zip archive with the entries stored uncompressed and their modes recorded as made on Unix.
std::string zipBytes(const std::vector<ZipEntry>& entries);

// Every folder and regular file below `folder`, named under `prefix` ("Pelmix.app/bin/pelmix").
std::vector<ZipEntry> entriesOf(const std::filesystem::path& folder, const std::string& prefix);

// A "Pelmix.app" folder inside `parent` with bin/pelmix (an executable shell script that answers --version with
// "Pelmix <version>" and otherwise writes "relaunched" into the folder it runs from), Info.json and a data file;
// `version` empty leaves the version out, `machine` empty this machine's.
std::filesystem::path makeInstallFolder(const std::filesystem::path& parent, const std::string& version,
                                        const std::string& bundleID = "org.pelmix.Pelmix",
                                        const std::string& machine = {});

// A zip archive whose central directory holds `entries` entries (all naming one small file), written to `file`,
// with ZIP64 end records. `hiddenBehindLocator`: the ZIP64 records name a genuine directory of one entry after
// those, behind a locator that says "0 disks", while the end record names the whole span, so libarchive, which
// skips such a locator, reads them all.
void writeArchiveWithDirectoryOf(const std::filesystem::path& file, std::uint64_t entries,
                                 bool hiddenBehindLocator = false);

} // namespace pelmix::test
