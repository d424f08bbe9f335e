// Input as KWin takes it from its own devices, through its fake input (org_kde_kwin_fake_input): the headless
// compositor has no keyboard or pointer, and X tools reach only X windows. Each argument is one step, done in order:
//   pelmix_kwin_input [--key CODE]... [--hold CODE]... [--click X Y]... [--right-click X Y]...
// --key presses and releases a key (a Linux key code, such as 1 for Escape), --hold presses one and releases it
// after the remaining steps, --click moves the pointer to X,Y of the layout and clicks its left button there,
// --right-click its right button.
// Exits 1 when the compositor offers no fake input.
#include <wayland-client.h>

#include "fake-input-probe-client-protocol.h"

#include <linux/input-event-codes.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <thread>
#include <vector>

namespace {

org_kde_kwin_fake_input* input = nullptr;

void announced(void*, wl_registry* registry, uint32_t name, const char* interface, uint32_t version) {
    if (std::strcmp(interface, org_kde_kwin_fake_input_interface.name) == 0 && version >= 4)
        input = static_cast<org_kde_kwin_fake_input*>(
            wl_registry_bind(registry, name, &org_kde_kwin_fake_input_interface, 4));
}

void removed(void*, wl_registry*, uint32_t) {}

void pause(wl_display* display) {
    wl_display_roundtrip(display);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
}

} // namespace

int main(int argc, char** argv) {
    wl_display* display = wl_display_connect(nullptr);
    if (!display) {
        std::fprintf(stderr, "pelmix_kwin_input: no Wayland display\n");
        return 1;
    }
    wl_registry* registry = wl_display_get_registry(display);
    static const wl_registry_listener listener{announced, removed};
    wl_registry_add_listener(registry, &listener, nullptr);
    wl_display_roundtrip(display);
    if (!input) {
        std::fprintf(stderr, "pelmix_kwin_input: the compositor offers no fake input (version 4)\n");
        return 1;
    }
    org_kde_kwin_fake_input_authenticate(input, "pelmix tests", "input for the desktop tests");
    std::vector<uint32_t> held;
    for (int i = 1; i < argc; ++i) {
        const std::string_view step = argv[i];
        if ((step == "--key" || step == "--hold") && i + 1 < argc) {
            const auto code = static_cast<uint32_t>(std::atoi(argv[++i]));
            org_kde_kwin_fake_input_keyboard_key(input, code, WL_KEYBOARD_KEY_STATE_PRESSED);
            pause(display);
            if (step == "--hold") {
                held.push_back(code);
                continue;
            }
            org_kde_kwin_fake_input_keyboard_key(input, code, WL_KEYBOARD_KEY_STATE_RELEASED);
            pause(display);
        } else if ((step == "--click" || step == "--right-click") && i + 2 < argc) {
            const uint32_t button = step == "--click" ? BTN_LEFT : BTN_RIGHT;
            const double x = std::atof(argv[i + 1]), y = std::atof(argv[i + 2]);
            i += 2;
            org_kde_kwin_fake_input_pointer_motion_absolute(input, wl_fixed_from_double(x), wl_fixed_from_double(y));
            pause(display);
            org_kde_kwin_fake_input_button(input, button, WL_POINTER_BUTTON_STATE_PRESSED);
            pause(display);
            org_kde_kwin_fake_input_button(input, button, WL_POINTER_BUTTON_STATE_RELEASED);
            pause(display);
        } else {
            std::fprintf(stderr, "pelmix_kwin_input: unknown step %s\n", argv[i]);
            return 2;
        }
    }
    for (auto code = held.rbegin(); code != held.rend(); ++code) {
        org_kde_kwin_fake_input_keyboard_key(input, *code, WL_KEYBOARD_KEY_STATE_RELEASED);
        pause(display);
    }
    org_kde_kwin_fake_input_destroy(input);
    wl_display_roundtrip(display);
    wl_display_disconnect(display);
    return 0;
}
