#include "engine/records/Store.h"

#include "engine/Log.h"
#include "engine/records/Names.h"
#include "platform/files/Files.h"

#include <cstdlib>
#include <map>
#include <mutex>
#include <set>

namespace pelmix {
namespace fs = std::filesystem;

// Files that exist but could not be read or set aside in this run. They are never overwritten, so a file that is
// only temporarily unreadable is not replaced by defaults.
struct Store::Guard {
    std::mutex mutex;
    std::set<fs::path> kept;
    std::set<fs::path> reported;
    std::map<fs::path, std::string> failing; // files whose last save failed, with the error logged for it
};

namespace {

fs::path resolveDirectory(const std::optional<fs::path>& given) {
    std::error_code ec;
    if (given)
        return *given;
    if (const char* env = std::getenv("PELMIX_DATA_DIR")) {
        fs::path p(env);
        // An empty value names the working folder itself (fs::absolute refuses an empty path).
        fs::path absolute = p.empty() ? fs::current_path(ec) : fs::absolute(p, ec);
        return ec ? p : absolute;
    }
    return userDataHome() / "Pelmix";
}

// Characters of a decoding problem written to the log: it may quote the file.
constexpr std::size_t kLoggedProblemLength = 300;

// nlohmann's "[json.exception.parse_error.101] parse error at line 3, column 7: syntax error …" as "not JSON at line
// 3, column 7: syntax error …".
std::string syntaxProblem(const Json::parse_error& e) {
    std::string text = e.what();
    if (const auto at = text.find("parse error"); at != std::string::npos)
        text = "not JSON" + text.substr(at + std::string_view("parse error").size());
    return text;
}

} // namespace

Store::Store(std::optional<fs::path> directory, WallClock wallClock)
    : directory_(resolveDirectory(directory)), wallClock_(std::move(wallClock)), guard_(std::make_shared<Guard>()) {
    if (!wallClock_)
        wallClock_ = [] { return std::time(nullptr); };
    std::error_code ec;
    fs::create_directories(directory_, ec);
}

fs::path Store::datasetURL(std::string_view profile) const {
    if (profile == Profile::defaultID || !Profile::isValidID(profile))
        return datasetURL();
    return profilesDirectory() / (std::string(profile) + ".json");
}

std::string Store::quarantineName(const fs::path& file, std::time_t when, int attempt) {
    std::tm utc{};
    gmtime_r(&when, &utc);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H-%M-%SZ", &utc);
    std::string name = file.stem().string() + ".corrupt-" + stamp;
    if (attempt > 1)
        name += "-" + std::to_string(attempt);
    return name + ".json";
}

std::string Store::shownName(const fs::path& file) const {
    const fs::path inside = file.lexically_relative(directory_);
    if (inside.empty() || *inside.begin() == "..")
        return file.filename().string();
    return inside.string();
}

void Store::protect(const fs::path& file) const {
    std::lock_guard lock(guard_->mutex);
    guard_->kept.insert(file);
}

void Store::release(const fs::path& file) const {
    std::lock_guard lock(guard_->mutex);
    guard_->kept.erase(file);
    guard_->reported.erase(file);
}

void Store::quarantine(const fs::path& file, const std::string& problem) const {
    const std::time_t now = wallClock_();
    std::optional<std::string> error;
    for (int attempt = 1; attempt <= 100; ++attempt) {
        const fs::path target = file.parent_path() / quarantineName(file, now, attempt);
        error = moveWithoutReplacing(file, target);
        if (!error) {
            Log::app().error("Unreadable %{public}s moved to %{public}s: %{public}s", shownName(file),
                             shownName(target), problem);
            return;
        }
        std::error_code ec;
        if (!fs::exists(target, ec))
            break; // failed for another reason than a taken name
    }
    protect(file);
    Log::app().error("Couldn't move unreadable %{public}s aside (%{public}s): %{public}s; it is kept and not "
                     "overwritten",
                     shownName(file), problem, error.value_or("no free name"));
}

std::optional<std::string> Store::readForDecoding(const fs::path& file, std::uintmax_t most) const {
    FileRead read = readWholeFile(file, most);
    switch (read.status) {
    case FileRead::Status::Missing:
        return std::nullopt;
    case FileRead::Status::TooLarge:
        quarantine(file, std::to_string(read.size) + " bytes, larger than Pelmix ever writes it (" +
                             std::to_string(most >> 20) + " MiB at most)");
        return std::nullopt;
    case FileRead::Status::Failed:
        protect(file);
        Log::app().error("Couldn't read %{public}s: %{public}s; it is kept and not overwritten", shownName(file),
                         read.error);
        return std::nullopt;
    case FileRead::Status::Ok:
        break;
    }
    return std::move(read.data);
}

template <class Record>
Record Store::load(const fs::path& file, std::uintmax_t most, Record (*decode)(std::string_view)) const {
    auto text = readForDecoding(file, most);
    if (!text)
        return Record();
    std::string problem;
    try {
        Record record = decode(*text);
        release(file); // read whole now, so saving over it loses nothing
        return record;
    } catch (const Json::parse_error& e) {
        problem = syntaxProblem(e);
    } catch (const std::bad_alloc&) {
        // No sign of damage: the file may read at the next start, so it stays where it is, untouched.
        protect(file);
        Log::app().error("Couldn't read %{public}s: out of memory; it is kept and not overwritten", shownName(file));
        return Record();
    } catch (const std::exception& e) {
        problem = e.what();
    }
    quarantine(file, shortenedName(problem, kLoggedProblemLength));
    return Record();
}

AppConfig Store::loadConfig() const {
    return load<AppConfig>(configURL(), mostConfigBytes,
                           [](std::string_view text) { return appConfigFromJson(jsonfield::parse(text, {})); });
}

Dataset Store::loadDataset(std::string_view profile) const {
    return load<Dataset>(datasetURL(profile), mostDatasetBytes, [](std::string_view text) {
        return decodeDataset(text, {.values = mostDatasetValues});
    });
}

SaveResult Store::write(const fs::path& file, const std::function<std::string()>& encode) const {
    {
        std::lock_guard lock(guard_->mutex);
        if (guard_->kept.count(file)) {
            if (guard_->reported.insert(file).second)
                Log::app().error("Not saving %{public}s: the file there could not be read and is kept as it is",
                                 shownName(file));
            return SaveResult::refused;
        }
    }
    std::string data;
    try {
        data = encode();
    } catch (const EncodeError& e) {
        Log::app().error("Couldn't save %{public}s: %{public}s", shownName(file), std::string(e.what()));
        return SaveResult::refused;
    } catch (const std::exception& e) {
        // Out of memory, most likely: another try may find more.
        Log::app().error("Couldn't save %{public}s: %{public}s", shownName(file), std::string(e.what()));
        return SaveResult::failed;
    }
    // The folder may have gone since the start (removed by hand, or an unmounted disk): made again, so the save can
    // land.
    std::error_code ec;
    fs::create_directories(file.parent_path(), ec);
    const auto error = writeFileAtomically(file, data);
    std::lock_guard lock(guard_->mutex);
    if (error) {
        // A save tried again and again while the disk is full says so once, not at every try.
        auto [it, first] = guard_->failing.try_emplace(file, *error);
        if (first || it->second != *error) {
            it->second = *error;
            Log::app().error("Couldn't save %{public}s: %{public}s", shownName(file), *error);
        }
        return SaveResult::failed;
    }
    if (guard_->failing.erase(file))
        Log::app().notice("Saved %{public}s, which couldn't be saved before", shownName(file));
    return SaveResult::written;
}

SaveResult Store::save(const AppConfig& config) const {
    return write(configURL(), [&] { return jsonfield::pretty(toJson(config)); });
}

SaveResult Store::save(const Dataset& dataset, std::string_view profile) const {
    if (profile != Profile::defaultID) {
        std::error_code ec;
        fs::create_directories(profilesDirectory(), ec);
    }
    return write(datasetURL(profile), [&] { return encodeDataset(dataset); });
}

void Store::trashDataset(std::string_view profile) const {
    const fs::path file = datasetURL(profile);
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(file, ec)))
        return;
    std::optional<std::string> error;
    if (usesTrash) {
        error = moveToTrash(file);
    } else if (!fs::remove(file, ec) && ec) {
        error = ec.message();
    }
    if (error) {
        Log::app().error("Couldn't move %{public}s to the Trash: %{public}s", file.filename().string(), *error);
        return;
    }
    release(file);
}

} // namespace pelmix
