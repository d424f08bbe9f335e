// A pointer on a headless wlroots compositor's seat (zwlr_virtual_pointer_v1), held for as long as this runs: the
// headless backend has no input devices, so its seat offers clients no pointer and they never see a click. With
// it the seat is as on a user's desktop; the compositor's own commands (swaymsg seat … cursor) then move and click.
// Ends on SIGTERM or after its lifetime. With --to it moves instead, as a hand does: to the first point at once, then
// to each next one in small steps of pointer motion (which the compositor treats as a user's, focus following the
// mouse included; its own cursor commands only warp), in layout coordinates of a layout W×H large; then it ends.
// With --click it then presses and releases its left button there, held a tenth of a second as a hand holds it, or
// --hold MS long.
//   pelmix_virtual_pointer [--lifetime SECONDS]
//   pelmix_virtual_pointer [--extent W H] --to X Y [--to X Y ...] [--click [--hold MS]]
#include <wayland-client.h>

#include "wlr-virtual-pointer-unstable-v1-client-protocol.h"

#include <linux/input-event-codes.h>
#include <poll.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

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
    uint32_t width = 1920, height = 1080;
    std::vector<std::pair<uint32_t, uint32_t>> path;
    bool click = false;
    int hold = 100;
    for (int i = 1; i < argc; i += 2)
        if (std::strcmp(argv[i], "--click") == 0) {
            click = true;
            --i;
        } else if (i + 1 >= argc)
            break;
        else if (std::strcmp(argv[i], "--lifetime") == 0)
            lifetime = std::stoi(argv[i + 1]);
        else if (std::strcmp(argv[i], "--hold") == 0)
            hold = std::stoi(argv[i + 1]);
        else if (i + 2 < argc && std::strcmp(argv[i], "--to") == 0) {
            path.emplace_back(std::stoul(argv[i + 1]), std::stoul(argv[i + 2]));
            ++i;
        } else if (i + 2 < argc && std::strcmp(argv[i], "--extent") == 0) {
            width = std::stoul(argv[i + 1]);
            height = std::stoul(argv[i + 2]);
            ++i;
        }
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
    if (!path.empty()) {
        auto now = [] {
            return uint32_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                                std::chrono::steady_clock::now().time_since_epoch())
                                .count());
        };
        constexpr int kSteps = 12;
        auto from = path.front();
        for (const auto& to : path)
            for (int step = from == to ? kSteps : 1; step <= kSteps; ++step) {
                const auto x = int64_t(from.first) + (int64_t(to.first) - int64_t(from.first)) * step / kSteps;
                const auto y = int64_t(from.second) + (int64_t(to.second) - int64_t(from.second)) * step / kSteps;
                zwlr_virtual_pointer_v1_motion_absolute(pointer, now(), uint32_t(x), uint32_t(y), width, height);
                zwlr_virtual_pointer_v1_frame(pointer);
                wl_display_roundtrip(display);
                std::this_thread::sleep_for(std::chrono::milliseconds(15));
                from = step == kSteps ? to : from;
            }
        if (click)
            for (const auto state : {WL_POINTER_BUTTON_STATE_PRESSED, WL_POINTER_BUTTON_STATE_RELEASED}) {
                zwlr_virtual_pointer_v1_button(pointer, now(), BTN_LEFT, state);
                zwlr_virtual_pointer_v1_frame(pointer);
                wl_display_roundtrip(display);
                std::this_thread::sleep_for(std::chrono::milliseconds(hold));
            }
        zwlr_virtual_pointer_v1_destroy(pointer);
        wl_display_roundtrip(display);
        zwlr_virtual_pointer_manager_v1_destroy(globals.manager);
        wl_seat_destroy(globals.seat);
        wl_registry_destroy(registry);
        wl_display_disconnect(display);
        return 0;
    }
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
    zwlr_virtual_pointer_manager_v1_destroy(globals.manager);
    wl_seat_destroy(globals.seat);
    wl_registry_destroy(registry);
    wl_display_disconnect(display);
    return 0;
}
