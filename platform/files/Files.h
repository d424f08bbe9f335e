// File access for the data directory: whole reads, atomic replacement, moves that never overwrite,
// and the freedesktop Trash.
#pragma once

#include <cstdint>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

namespace pelmix {

struct FileRead {
    enum class Status { Ok, Missing, Failed, TooLarge };
    Status status = Status::Missing;
    std::string data;       // the whole file when Ok
    std::string error;      // the system's description when Failed
    std::uintmax_t size = 0; // bytes: of the file when Ok or TooLarge
};

// Reads a whole file. Missing means no such file; a folder, a FIFO or other non-regular file, a permission or an
// I/O error is Failed; a file of more than `most` bytes is TooLarge and is not read.
FileRead readWholeFile(const std::filesystem::path& path,
                       std::uintmax_t most = std::numeric_limits<std::uintmax_t>::max());

// Writes `data` to a unique temporary file in the same folder, syncs it and renames it over `path`, so a reader
// sees the old file or the new one, whole. Returns the error text on failure; the old file is then untouched.
// Without `durable` nothing is synced: for snapshots that are rewritten soon anyway.
std::optional<std::string> writeFileAtomically(const std::filesystem::path& path, std::string_view data,
                                               bool durable = true);

// Renames `from` to `to` only when `to` does not exist yet (RENAME_NOREPLACE); returns the error text otherwise.
std::optional<std::string> moveWithoutReplacing(const std::filesystem::path& from, const std::filesystem::path& to);

// Moves a file into the user's freedesktop Trash ($XDG_DATA_HOME/Trash) with its .trashinfo record.
std::optional<std::string> moveToTrash(const std::filesystem::path& path);

// $XDG_DATA_HOME when set and absolute, else ~/.local/share.
std::filesystem::path userDataHome();

} // namespace pelmix
