// A window for the desktop tests: it takes a WM_CLASS, a title and _NET_WM_PID, and writes every key press it
// receives, modifier keys left out, as "<keysym> <modifiers>" lines (modifiers: 1 Shift, 4 Control, 8 Alt) to a file.
// It is filled with one colour (hex RRGGBB, white by default) and is of one kind: normal (320×200 at 100,100),
// above (the same, always on top), fullscreen (asks the window manager for the whole screen) or override (not
// managed, like a menu or a notification, over the whole screen). With --grab media it holds the keyboard's media and
// volume keys (XF86Audio*, without modifiers) on the root window, as a desktop's media-key daemon does, and writes
// those it gets too.
//   pelmix_probe_window --class Class --instance instance --title Title [--keys FILE] [--lifetime SECONDS]
//                       [--colour RRGGBB] [--kind normal|above|fullscreen|override] [--grab media]
// It ends on SIGTERM, when the X server goes away, or after its lifetime (60 s by default) so none is left over.
#include <X11/XF86keysym.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

namespace {

volatile std::sig_atomic_t quit = 0;

void onSignal(int) {
    quit = 1;
}

} // namespace

int main(int argc, char** argv) {
    std::string wmClass = "PelmixProbe", instance = "pelmix-probe", title = "Probe", keysPath, kind = "normal", grab;
    unsigned long colour = 0xffffff;
    long lifetime = 60;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--class")
            wmClass = argv[i + 1];
        else if (option == "--instance")
            instance = argv[i + 1];
        else if (option == "--title")
            title = argv[i + 1];
        else if (option == "--keys")
            keysPath = argv[i + 1];
        else if (option == "--lifetime")
            lifetime = std::stol(argv[i + 1]);
        else if (option == "--colour")
            colour = std::stoul(argv[i + 1], nullptr, 16);
        else if (option == "--kind")
            kind = argv[i + 1];
        else if (option == "--grab")
            grab = argv[i + 1];
    }
    std::signal(SIGTERM, onSignal);
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return 1;
    const int screen = DefaultScreen(display);
    const bool whole = kind == "fullscreen" || kind == "override";
    const auto width = static_cast<unsigned>(whole ? DisplayWidth(display, screen) : 320);
    const auto height = static_cast<unsigned>(whole ? DisplayHeight(display, screen) : 200);
    const Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), whole ? 0 : 100, whole ? 0 : 100,
                                              width, height, 0, 0, colour);
    if (kind == "override") {
        XSetWindowAttributes attributes{};
        attributes.override_redirect = True;
        XChangeWindowAttributes(display, window, CWOverrideRedirect, &attributes);
    }
    if (kind == "above" || kind == "fullscreen") {
        const Atom state =
            XInternAtom(display, kind == "above" ? "_NET_WM_STATE_ABOVE" : "_NET_WM_STATE_FULLSCREEN", False);
        XChangeProperty(display, window, XInternAtom(display, "_NET_WM_STATE", False), XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&state), 1);
    }
    XClassHint hint{const_cast<char*>(instance.c_str()), const_cast<char*>(wmClass.c_str())};
    XSetClassHint(display, window, &hint);
    XStoreName(display, window, title.c_str());
    XChangeProperty(display, window, XInternAtom(display, "_NET_WM_NAME", False),
                    XInternAtom(display, "UTF8_STRING", False), 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(title.data()), static_cast<int>(title.size()));
    const long pid = getpid();
    XChangeProperty(display, window, XInternAtom(display, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&pid), 1);
    XSelectInput(display, window, KeyPressMask);
    if (grab == "media")
        for (const KeySym key : {XF86XK_AudioPlay, XF86XK_AudioNext, XF86XK_AudioPrev, XF86XK_AudioRaiseVolume,
                                 XF86XK_AudioLowerVolume, XF86XK_AudioMute})
            if (const KeyCode code = XKeysymToKeycode(display, key))
                XGrabKey(display, code, 0, DefaultRootWindow(display), False, GrabModeAsync, GrabModeAsync);
    XMapWindow(display, window);
    XFlush(display);

    const std::time_t end = std::time(nullptr) + lifetime;
    const int fd = ConnectionNumber(display);
    while (!quit && std::time(nullptr) < end) {
        while (XPending(display)) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type != KeyPress || keysPath.empty())
                continue;
            const KeySym sym = XLookupKeysym(&event.xkey, 0);
            if (IsModifierKey(sym))
                continue;
            const char* name = XKeysymToString(sym);
            if (FILE* out = std::fopen(keysPath.c_str(), "a")) {
                std::fprintf(out, "%s %u\n", name ? name : "?",
                             event.xkey.state & (ShiftMask | ControlMask | Mod1Mask));
                std::fclose(out);
            }
        }
        fd_set fds;
        FD_ZERO(&fds);
        FD_SET(fd, &fds);
        timeval wait{1, 0};
        if (select(fd + 1, &fds, nullptr, nullptr, &wait) < 0 && !quit)
            break;
        if (XPending(display) == 0 && FD_ISSET(fd, &fds)) {
            // Readable but nothing queued: the connection closed.
            char probe;
            if (recv(fd, &probe, 1, MSG_PEEK | MSG_DONTWAIT) == 0)
                break;
        }
    }
    XCloseDisplay(display);
    return 0;
}
