// The data directory and every file in it: loading that never fails and whole-file atomic saves of the
// configuration and the per-profile datasets.
#pragma once

#include "engine/records/AppConfig.h"
#include "engine/records/TapSample.h"

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace pelmix {

// What became of a save.
enum class SaveResult {
    written,
    refused, // not written, and trying the same again is no use: the file there is kept, or a value has no JSON form
    failed,  // not written for now (a full disk, a vanished folder): worth another try
};

class Store {
public:
    using WallClock = std::function<std::time_t()>;

    // `directory`, else $PELMIX_DATA_DIR (relative to the working folder), else $XDG_DATA_HOME/Pelmix; created
    // with its parents when missing. `wallClock` stamps the names of damaged files set aside.
    explicit Store(std::optional<std::filesystem::path> directory = std::nullopt, WallClock wallClock = nullptr);

    const std::filesystem::path& directory() const { return directory_; }
    // Deleted datasets go to the Trash when true, else are removed outright.
    bool usesTrash = true;

    std::filesystem::path configURL() const { return directory_ / "config.json"; }
    std::filesystem::path datasetURL() const { return directory_ / "dataset.json"; }
    std::filesystem::path profilesDirectory() const { return directory_ / "profiles"; }
    // "dataset.json" for "default" and for any invalid id; otherwise profiles/<id>.json.
    std::filesystem::path datasetURL(std::string_view profile) const;
    std::filesystem::path statusURL() const { return directory_ / "status.json"; }
    std::filesystem::path micRecoveryURL() const { return directory_ / "mic-restore.json"; }

    // Files larger than any the program writes: the configuration with its profiles, and a dataset of
    // Dataset::mostSamples taps of the longest values, with room to spare.
    static constexpr std::uintmax_t mostConfigBytes = 16 << 20;
    static constexpr std::uintmax_t mostDatasetBytes = 160 << 20;
    // JSON values (arrays, objects, members, elements) of a dataset file: twice the most samples, each of two
    // windows of 160 rows of 3 values and its 7 members, 1,297 values.
    static constexpr std::size_t mostDatasetValues = 2 * Dataset::mostSamples * 1'300;

    // Missing or unreadable: the defaults. Undecodable, or larger than it may be: set aside, logged, the defaults.
    AppConfig loadConfig() const;
    // Pretty-printed with sorted keys, atomically. A failure is logged once until the file's next save lands.
    SaveResult save(const AppConfig& config) const;
    Dataset loadDataset(std::string_view profile = Profile::defaultID) const;
    // Compact, atomically; creates "profiles" for any id but "default".
    SaveResult save(const Dataset& dataset, std::string_view profile = Profile::defaultID) const;
    void trashDataset(std::string_view profile) const;

    // "<stem>.corrupt-<UTC stamp with ':' as '-'>.json", with "-<n>" before ".json" for n ≥ 2.
    static std::string quarantineName(const std::filesystem::path& file, std::time_t when, int attempt = 1);
    // A file of the data directory as the log names it: its path inside the directory ("profiles/desk.json").
    std::string shownName(const std::filesystem::path& file) const;

private:
    struct Guard;

    // The file's text; none when it is missing, or unreadable (then logged and kept from being overwritten), or
    // larger than `most` bytes (then set aside unread).
    std::optional<std::string> readForDecoding(const std::filesystem::path& file, std::uintmax_t most) const;
    // The decoded record; the record's defaults when missing, unreadable, too large or undecodable (then set aside).
    template <class Record>
    Record load(const std::filesystem::path& file, std::uintmax_t most, Record (*decode)(std::string_view)) const;
    // `problem`: why the file could not be decoded, for the log.
    void quarantine(const std::filesystem::path& file, const std::string& problem) const;
    void protect(const std::filesystem::path& file) const;
    void release(const std::filesystem::path& file) const;
    SaveResult write(const std::filesystem::path& file, const std::function<std::string()>& encode) const;

    std::filesystem::path directory_;
    WallClock wallClock_;
    std::shared_ptr<Guard> guard_;
};

} // namespace pelmix
