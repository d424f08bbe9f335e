#include "platform/apps/Applications.h"

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>

#include <algorithm>
#include <set>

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

constexpr std::string_view kSuffix = ".desktop";

std::string text(const char* value) {
    return value ? value : "";
}

// Desktop-file ids name files in the XDG data folders: one that could name a path elsewhere, or no file at all, is
// never looked up.
bool isPlausibleID(const std::string& id) {
    return !id.empty() && id.size() <= 250 && id.front() != '.' && id.front() != '-' &&
           std::none_of(id.begin(), id.end(), [](char c) { return c == '/' || static_cast<unsigned char>(c) < 0x20; });
}

AppEntry describe(GDesktopAppInfo* info) {
    GAppInfo* app = G_APP_INFO(info);
    AppEntry entry;
    entry.id = text(g_app_info_get_id(app));
    if (entry.id.ends_with(kSuffix))
        entry.id.resize(entry.id.size() - kSuffix.size());
    entry.name = text(g_app_info_get_name(app));
    entry.path = text(g_desktop_app_info_get_filename(info));
    if (GIcon* icon = g_app_info_get_icon(app)) {
        GString_ name(g_icon_to_string(icon));
        entry.icon = text(name.get());
    }
    entry.startupWMClass = text(g_desktop_app_info_get_startup_wm_class(info));
    entry.executable = text(g_app_info_get_executable(app));
    return entry;
}

GObjectPtr<GDesktopAppInfo> open(const std::string& id) {
    if (!isPlausibleID(id))
        return nullptr;
    return GObjectPtr<GDesktopAppInfo>(g_desktop_app_info_new((id + std::string(kSuffix)).c_str()));
}

void recordPid(GDesktopAppInfo*, GPid pid, gpointer out) {
    *static_cast<long*>(out) = static_cast<long>(pid);
}

class GioApplications final : public Applications {
public:
    std::vector<AppEntry> installed() override {
        std::vector<AppEntry> out;
        std::set<std::string> seen;
        GList* all = g_app_info_get_all();
        for (GList* item = all; item; item = item->next) {
            auto* app = static_cast<GAppInfo*>(item->data);
            if (!G_IS_DESKTOP_APP_INFO(app) || !g_app_info_should_show(app))
                continue;
            AppEntry entry = describe(G_DESKTOP_APP_INFO(app));
            if (!entry.id.empty() && seen.insert(entry.id).second)
                out.push_back(std::move(entry));
        }
        g_list_free_full(all, g_object_unref);
        return out;
    }

    std::optional<AppEntry> find(const std::string& id) override {
        auto info = open(id);
        if (!info)
            return std::nullopt;
        return describe(info.get());
    }

    std::variant<long, std::string> launch(const std::string& id) override {
        auto info = open(id);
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
};

} // namespace

std::unique_ptr<Applications> makeApplications() {
    return std::make_unique<GioApplications>();
}

} // namespace pelmix
