#include "platform/apps/Applications.h"

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>

#include "platform/apps/DesktopEntryFiles.h"
#include "platform/files/Files.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace pelmix {
namespace {

template <class T> struct GObjectDeleter {
    void operator()(T* object) const {
        if (object)
            g_object_unref(object);
    }
};
template <class T> using GObjectPtr = std::unique_ptr<T, GObjectDeleter<T>>;

struct GFreeDeleter {
    void operator()(void* data) const { g_free(data); }
};
using GString_ = std::unique_ptr<char, GFreeDeleter>;

struct GErrorDeleter {
    void operator()(GError* error) const {
        if (error)
            g_error_free(error);
    }
};

std::string text(const char* value) {
    return value ? value : "";
}

// Desktop-file ids name files in the XDG data folders: one that could name a path elsewhere, or no file at all, is
// never looked up.
bool isPlausibleID(const std::string& id) {
    return !id.empty() && id.size() <= 250 && id.front() != '.' && id.front() != '-' &&
           std::none_of(id.begin(), id.end(), [](char c) { return c == '/' || static_cast<unsigned char>(c) < 0x20; });
}

AppEntry describe(GDesktopAppInfo* info, const DesktopFile& file) {
    GAppInfo* app = G_APP_INFO(info);
    AppEntry entry;
    entry.id = file.id;
    entry.name = text(g_app_info_get_name(app));
    entry.path = file.path.string();
    if (GIcon* icon = g_app_info_get_icon(app)) {
        GString_ name(g_icon_to_string(icon));
        entry.icon = text(name.get());
    }
    entry.startupWMClass = text(g_desktop_app_info_get_startup_wm_class(info));
    entry.executable = text(g_app_info_get_executable(app));
    return entry;
}

// The entry in `file`, read as a whole first: GIO's own loading opens whatever has the name, and a FIFO there
// blocks it for good. None when the file is not a regular one, cannot be read or is no application entry (wrong
// type, a TryExec program that is missing).
GObjectPtr<GDesktopAppInfo> load(const DesktopFile& file) {
    const FileRead read = readWholeFile(file.path);
    if (read.status != FileRead::Status::Ok)
        return nullptr;
    std::unique_ptr<GKeyFile, void (*)(GKeyFile*)> keys(g_key_file_new(), g_key_file_unref);
    if (!g_key_file_load_from_data(keys.get(), read.data.data(), read.data.size(), G_KEY_FILE_NONE, nullptr))
        return nullptr;
    return GObjectPtr<GDesktopAppInfo>(g_desktop_app_info_new_from_keyfile(keys.get()));
}

void recordPid(GDesktopAppInfo*, GPid pid, gpointer out) {
    *static_cast<long*>(out) = static_cast<long>(pid);
}

// The installed entries are read on a thread of their own, at the start and again whenever one of the applications
// folders changes (GFileMonitor, on the main loop of the thread that made this), and kept; installed() hands out the
// latest reading and never waits for one. With thousands of entries a reading takes seconds.
class GioApplications final : public Applications {
public:
    explicit GioApplications(std::vector<std::filesystem::path> folders) : folders_(std::move(folders)) {
        for (const auto& folder : folders_) {
            GObjectPtr<GFile> file(g_file_new_for_path(folder.c_str()));
            // A folder that does not exist yet is watched too: GIO reports its creation.
            GFileMonitor* monitor = g_file_monitor_directory(file.get(), G_FILE_MONITOR_NONE, nullptr, nullptr);
            if (!monitor)
                continue;
            g_signal_connect(monitor, "changed", G_CALLBACK(&GioApplications::folderChanged), this);
            monitors_.emplace_back(monitor);
        }
        reader_ = std::thread([this] { readWhenAsked(); });
    }

    ~GioApplications() override {
        for (const auto& monitor : monitors_) {
            g_signal_handlers_disconnect_by_data(monitor.get(), this);
            g_file_monitor_cancel(monitor.get());
        }
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        reader_.join();
    }

    std::vector<AppEntry> installed() override {
        std::lock_guard lock(mutex_);
        return installed_;
    }

    std::optional<AppEntry> find(const std::string& id) override {
        if (!isPlausibleID(id))
            return std::nullopt;
        auto file = findDesktopFile(folders_, id);
        if (!file)
            return std::nullopt;
        auto info = load(*file);
        if (!info)
            return std::nullopt;
        return describe(info.get(), *file);
    }

    std::variant<long, std::string> launch(const std::string& id) override {
        std::optional<DesktopFile> file;
        if (isPlausibleID(id))
            file = findDesktopFile(folders_, id);
        auto info = file ? load(*file) : nullptr;
        if (!info)
            return std::string("No application is installed as ") + id;
        long pid = 0;
        GError* raw = nullptr;
        // Without G_SPAWN_DO_NOT_REAP_CHILD GLib starts the program through an intermediate child, so it is not
        // ours to reap; the pid reported is the program's own.
        const gboolean ok = g_desktop_app_info_launch_uris_as_manager(info.get(), nullptr, nullptr, G_SPAWN_SEARCH_PATH,
                                                                      nullptr, nullptr, &recordPid, &pid, &raw);
        std::unique_ptr<GError, GErrorDeleter> error(raw);
        if (!ok)
            return error ? text(error->message) : std::string("the application did not start");
        return pid;
    }

    std::optional<std::string> launchWith(const std::string& id, const std::vector<std::string>& arguments) override {
        const auto entry = find(id);
        if (!entry)
            return std::string("No application is installed as ") + id;
        if (entry->executable.empty())
            return std::string("its desktop entry names no program");
        std::vector<std::string> words{entry->executable};
        words.insert(words.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        for (auto& word : words)
            argv.push_back(word.data());
        argv.push_back(nullptr);
        GError* raw = nullptr;
        // Without G_SPAWN_DO_NOT_REAP_CHILD and without asking for its pid, GLib starts the program through an
        // intermediate child: it is not ours to reap. Its output is not this program's log.
        const gboolean ok =
            g_spawn_async(nullptr, argv.data(), nullptr,
                          GSpawnFlags(G_SPAWN_SEARCH_PATH | G_SPAWN_STDOUT_TO_DEV_NULL | G_SPAWN_STDERR_TO_DEV_NULL),
                          nullptr, nullptr, nullptr, &raw);
        std::unique_ptr<GError, GErrorDeleter> error(raw);
        if (!ok)
            return error ? text(error->message) : std::string("the program did not start");
        return std::nullopt;
    }

private:
    static void folderChanged(GFileMonitor*, GFile*, GFile*, GFileMonitorEvent, gpointer self) {
        auto* apps = static_cast<GioApplications*>(self);
        {
            std::lock_guard lock(apps->mutex_);
            apps->asked_ = true;
        }
        apps->wake_.notify_all();
    }

    void readWhenAsked() {
        for (;;) {
            {
                std::unique_lock lock(mutex_);
                wake_.wait(lock, [this] { return stopping_ || asked_; });
                if (stopping_)
                    return;
                asked_ = false;
            }
            std::vector<AppEntry> entries = readInstalled();
            std::lock_guard lock(mutex_);
            if (stopping_)
                return;
            installed_ = std::move(entries);
        }
    }

    std::vector<AppEntry> readInstalled() {
        auto stop = [this] {
            std::lock_guard lock(mutex_);
            return stopping_;
        };
        std::vector<AppEntry> out;
        for (const auto& file : listDesktopFiles(folders_, stop)) {
            if (stop())
                break;
            auto info = load(file);
            if (info && g_app_info_should_show(G_APP_INFO(info.get())))
                out.push_back(describe(info.get(), file));
        }
        return out;
    }

    const std::vector<std::filesystem::path> folders_;
    std::vector<GObjectPtr<GFileMonitor>> monitors_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool asked_ = true; // the first reading
    bool stopping_ = false;
    std::vector<AppEntry> installed_;
    std::thread reader_;
};

} // namespace

std::unique_ptr<Applications> makeApplications() {
    return std::make_unique<GioApplications>(applicationFolders());
}

} // namespace pelmix
