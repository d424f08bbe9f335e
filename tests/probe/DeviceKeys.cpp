// Presses and releases keys through the X server's own keyboard device rather than its XTEST keyboard, so that
// they reach clients as a real keyboard's keys do (the raw events' source is that device):
//   pelmix_device_keys KEYSYM...
// Under Xvfb that device is "Xvfb keyboard". Exits 1 when there is no display, no such device or no such key.
#include <X11/Xlib.h>
#include <X11/extensions/XInput.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XTest.h>

#include <cstdio>
#include <cstring>
#include <string_view>

namespace {

// The first slave keyboard that is no XTEST device.
int realKeyboard(Display* display) {
    int count = 0;
    XIDeviceInfo* devices = XIQueryDevice(display, XIAllDevices, &count);
    int id = -1;
    for (int i = 0; i < count && id < 0; ++i) {
        const std::string_view name = devices[i].name;
        if (devices[i].use == XISlaveKeyboard && name.find("XTEST") == std::string_view::npos)
            id = devices[i].deviceid;
    }
    XIFreeDeviceInfo(devices);
    return id;
}

} // namespace

int main(int argc, char** argv) {
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "pelmix_device_keys: no display\n");
        return 1;
    }
    int opcode = 0, event = 0, error = 0, major = 2, minor = 2;
    if (!XQueryExtension(display, "XInputExtension", &opcode, &event, &error) ||
        XIQueryVersion(display, &major, &minor) != Success) {
        std::fprintf(stderr, "pelmix_device_keys: no XInput2\n");
        return 1;
    }
    const int id = realKeyboard(display);
    XDevice* device = id >= 0 ? XOpenDevice(display, static_cast<XID>(id)) : nullptr;
    if (!device) {
        std::fprintf(stderr, "pelmix_device_keys: no keyboard device but the XTEST one\n");
        return 1;
    }
    for (int i = 1; i < argc; ++i) {
        const KeySym sym = XStringToKeysym(argv[i]);
        const KeyCode code = sym == NoSymbol ? 0 : XKeysymToKeycode(display, sym);
        if (code == 0) {
            std::fprintf(stderr, "pelmix_device_keys: no key for %s\n", argv[i]);
            return 1;
        }
        XTestFakeDeviceKeyEvent(display, device, code, True, nullptr, 0, CurrentTime);
        XTestFakeDeviceKeyEvent(display, device, code, False, nullptr, 0, CurrentTime);
    }
    XSync(display, False);
    XCloseDevice(display, device);
    XCloseDisplay(display);
    return 0;
}
