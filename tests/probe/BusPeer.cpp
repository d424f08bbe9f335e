// A peer on the session bus whose every answer the test chooses, for the cases of a program there that sends what
// it should not, or nothing at all. It owns NAME and answers each method call of MEMBER (on any object and
// interface) with ARGUMENTS, written as GVariant text ("(@a{ss} {'PlaybackStatus': 'Playing'},)", "()"); a call of
// another member gets an UnknownMethod error. With --silent every call is taken and never answered, not even the
// bus's Peer.Ping. Its own object /org/pelmix/BusPeer (interface org.pelmix.BusPeer) always answers:
//   Emit(s path, s interface, s member, s arguments) sends that signal from NAME, its arguments as GVariant text;
//   Calls() → as: the members called so far, in order.
// It ends on SIGTERM or after its lifetime.
//   pelmix_bus_peer --name NAME [--reply MEMBER=ARGUMENTS]... [--silent] [--lifetime SECONDS]
#include <gio/gio.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace {

constexpr const char* kControlPath = "/org/pelmix/BusPeer";
constexpr const char* kControlInterface = "org.pelmix.BusPeer";

struct Peer {
    std::map<std::string, std::string> replies; // member → arguments as GVariant text
    bool silent = false;
    std::mutex mutex;
    std::vector<std::string> calls;
};

Peer peer;

void sendError(GDBusConnection* bus, GDBusMessage* call, const char* name, const std::string& text) {
    GDBusMessage* reply = g_dbus_message_new_method_error_literal(call, name, text.c_str());
    g_dbus_connection_send_message(bus, reply, G_DBUS_SEND_MESSAGE_FLAGS_NONE, nullptr, nullptr);
    g_object_unref(reply);
}

// A body parsed from GVariant text: a tuple, or the reason it is not one.
GVariant* parsedBody(const char* text, std::string& error) {
    GError* raw = nullptr;
    GVariant* value = g_variant_parse(nullptr, text, nullptr, nullptr, &raw);
    if (!value) {
        error = raw ? raw->message : "unreadable";
        g_clear_error(&raw);
        return nullptr;
    }
    if (!g_variant_is_of_type(value, G_VARIANT_TYPE_TUPLE)) {
        g_variant_unref(g_variant_ref_sink(value));
        error = std::string("not a tuple: ") + text;
        return nullptr;
    }
    return g_variant_ref_sink(value);
}

void control(GDBusConnection* bus, GDBusMessage* call) {
    const char* member = g_dbus_message_get_member(call);
    GVariant* body = g_dbus_message_get_body(call);
    if (std::strcmp(member, "Calls") == 0) {
        GVariantBuilder names;
        g_variant_builder_init(&names, G_VARIANT_TYPE("as"));
        {
            std::lock_guard lock(peer.mutex);
            for (const auto& name : peer.calls)
                g_variant_builder_add(&names, "s", name.c_str());
        }
        GDBusMessage* reply = g_dbus_message_new_method_reply(call);
        g_dbus_message_set_body(reply, g_variant_new("(as)", &names));
        g_dbus_connection_send_message(bus, reply, G_DBUS_SEND_MESSAGE_FLAGS_NONE, nullptr, nullptr);
        g_object_unref(reply);
        return;
    }
    if (std::strcmp(member, "Emit") == 0 && body && g_variant_is_of_type(body, G_VARIANT_TYPE("(ssss)"))) {
        const char *path = nullptr, *interface = nullptr, *name = nullptr, *text = nullptr;
        g_variant_get(body, "(&s&s&s&s)", &path, &interface, &name, &text);
        std::string error;
        GVariant* arguments = parsedBody(text, error);
        if (!arguments || !g_variant_is_object_path(path) || !g_dbus_is_interface_name(interface) ||
            !g_dbus_is_member_name(name)) {
            sendError(bus, call, "org.freedesktop.DBus.Error.InvalidArgs", error.empty() ? "bad signal" : error);
            if (arguments)
                g_variant_unref(arguments);
            return;
        }
        GDBusMessage* signal = g_dbus_message_new_signal(path, interface, name);
        g_dbus_message_set_body(signal, arguments);
        g_variant_unref(arguments);
        g_dbus_connection_send_message(bus, signal, G_DBUS_SEND_MESSAGE_FLAGS_NONE, nullptr, nullptr);
        g_object_unref(signal);
        GDBusMessage* reply = g_dbus_message_new_method_reply(call);
        g_dbus_connection_send_message(bus, reply, G_DBUS_SEND_MESSAGE_FLAGS_NONE, nullptr, nullptr);
        g_object_unref(reply);
        return;
    }
    sendError(bus, call, "org.freedesktop.DBus.Error.UnknownMethod", "no such control method");
}

// Sees every message before GDBus's own handling (on GDBus's worker thread): calls are answered here and dropped.
GDBusMessage* filter(GDBusConnection* bus, GDBusMessage* message, gboolean incoming, gpointer) {
    if (!incoming || g_dbus_message_get_message_type(message) != G_DBUS_MESSAGE_TYPE_METHOD_CALL)
        return message;
    const char* path = g_dbus_message_get_path(message);
    const char* interface = g_dbus_message_get_interface(message);
    if (path && interface && std::strcmp(path, kControlPath) == 0 && std::strcmp(interface, kControlInterface) == 0) {
        control(bus, message);
        g_object_unref(message);
        return nullptr;
    }
    const std::string member = g_dbus_message_get_member(message) ? g_dbus_message_get_member(message) : "";
    {
        std::lock_guard lock(peer.mutex);
        peer.calls.push_back(member);
    }
    if (!peer.silent) {
        const auto it = peer.replies.find(member);
        if (it == peer.replies.end()) {
            sendError(bus, message, "org.freedesktop.DBus.Error.UnknownMethod", "no answer given for " + member);
        } else {
            std::string error;
            GVariant* arguments = parsedBody(it->second.c_str(), error);
            GDBusMessage* reply = g_dbus_message_new_method_reply(message);
            if (arguments) {
                g_dbus_message_set_body(reply, arguments);
                g_variant_unref(arguments);
            }
            g_dbus_connection_send_message(bus, reply, G_DBUS_SEND_MESSAGE_FLAGS_NONE, nullptr, nullptr);
            g_object_unref(reply);
        }
    }
    g_object_unref(message);
    return nullptr;
}

} // namespace

int main(int argc, char** argv) {
    std::string name;
    int lifetime = 120;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--silent") {
            peer.silent = true;
        } else if (i + 1 < argc && option == "--name") {
            name = argv[++i];
        } else if (i + 1 < argc && option == "--lifetime") {
            lifetime = std::stoi(argv[++i]);
        } else if (i + 1 < argc && option == "--reply") {
            const std::string rule = argv[++i];
            const auto equals = rule.find('=');
            if (equals == std::string::npos) {
                std::fprintf(stderr, "pelmix_bus_peer: --reply needs MEMBER=ARGUMENTS\n");
                return 2;
            }
            std::string error;
            GVariant* check = parsedBody(rule.c_str() + equals + 1, error);
            if (!check) {
                std::fprintf(stderr, "pelmix_bus_peer: %s\n", error.c_str());
                return 2;
            }
            g_variant_unref(check);
            peer.replies[rule.substr(0, equals)] = rule.substr(equals + 1);
        } else {
            std::fprintf(stderr, "pelmix_bus_peer: unknown option %s\n", option.c_str());
            return 2;
        }
    }
    if (name.empty() || !g_dbus_is_name(name.c_str())) {
        std::fprintf(stderr, "pelmix_bus_peer: --name NAME is needed\n");
        return 2;
    }
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!bus) {
        std::fprintf(stderr, "pelmix_bus_peer: %s\n", error ? error->message : "no session bus");
        return 1;
    }
    g_dbus_connection_add_filter(bus, filter, nullptr, nullptr);
    // DO_NOT_QUEUE (4): the name now or not at all; 1 is "the primary owner".
    GVariant* owned = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
        g_variant_new("(su)", name.c_str(), 4u), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, &error);
    guint32 result = 0;
    if (owned) {
        g_variant_get(owned, "(u)", &result);
        g_variant_unref(owned);
    }
    if (result != 1) {
        std::fprintf(stderr, "pelmix_bus_peer: could not own %s%s%s\n", name.c_str(), error ? ": " : "",
                     error ? error->message : "");
        return 1;
    }
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    g_timeout_add_seconds(
        guint(lifetime),
        [](gpointer data) {
            g_main_loop_quit(static_cast<GMainLoop*>(data));
            return G_SOURCE_REMOVE;
        },
        loop);
    g_main_loop_run(loop);
    g_main_loop_unref(loop);
    g_object_unref(bus);
    return 0;
}
