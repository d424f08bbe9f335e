// A pointer on a headless wlroots compositor's seat (zwlr_virtual_pointer_v1), held for as long as this runs: the
// headless backend has no input devices, so its seat offers clients no pointer and they never see a click. With
// it the seat is as on a user's desktop; the compositor's own commands (swaymsg seat … cursor) then move and click.
// Ends on SIGTERM or after its lifetime.
//   pelmix_virtual_pointer [--lifetime SECONDS]
#include <wayland-client.h>

#include "wlr-virtual-pointer-unstable-v1-client-protocol.h"

#include <poll.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

namespace {

struct Globals {
    wl_seat* seat = nullptr;
    zwlr_virtual_pointer_manager_v1* manager = nullptr;
};

void global(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t) {
    auto* g = static_cast<Globals*>(data);
    const std::string_view i(interface);
    if (i == wl_seat_interface.name && !g->seat)
        g->seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
    else if (i == zwlr_virtual_pointer_manager_v1_interface.name)
        g->manager = static_cast<zwlr_virtual_pointer_manager_v1*>(
            wl_registry_bind(registry, name, &zwlr_virtual_pointer_manager_v1_interface, 1));
}

void globalRemove(void*, wl_registry*, uint32_t) {}

} // namespace

int main(int argc, char** argv) {
    int lifetime = 120;
    for (int i = 1; i + 1 < argc; i += 2)
        if (std::strcmp(argv[i], "--lifetime") == 0)
            lifetime = std::stoi(argv[i + 1]);
    wl_display* display = wl_display_connect(nullptr);
    if (!display) {
        std::fprintf(stderr, "pelmix_virtual_pointer: no Wayland display\n");
        return 1;
    }
    Globals globals;
    wl_registry* registry = wl_display_get_registry(display);
    static const wl_registry_listener listener{&global, &globalRemove};
    wl_registry_add_listener(registry, &listener, &globals);
    wl_display_roundtrip(display);
    if (!globals.manager) {
        std::fprintf(stderr, "pelmix_virtual_pointer: the compositor offers no zwlr_virtual_pointer_manager_v1\n");
        return 1;
    }
    zwlr_virtual_pointer_v1* pointer = zwlr_virtual_pointer_manager_v1_create_virtual_pointer(globals.manager,
                                                                                             globals.seat);
    wl_display_roundtrip(display);
    std::printf("ready\n");
    std::fflush(stdout);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(lifetime);
    pollfd fd{wl_display_get_fd(display), POLLIN, 0};
    while (std::chrono::steady_clock::now() < end) {
        wl_display_flush(display);
        if (::poll(&fd, 1, 1000) > 0 && wl_display_dispatch(display) < 0)
            break;
    }
    zwlr_virtual_pointer_v1_destroy(pointer);
    wl_display_disconnect(display);
    return 0;
}
