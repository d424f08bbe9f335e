// Qt before X11: X11 defines macros (None, Bool, KeyPress, ...) that collide with Qt's names.
#include <QMetaObject>
#include <QSocketNotifier>

#include "platform/workspace/WindowSystem.h"
#include "platform/x11/XConnection.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cstring>
#include <optional>

namespace pelmix {
namespace {

struct XFreeDeleter {
    void operator()(void* data) const {
        if (data)
            XFree(data);
    }
};
using XData = std::unique_ptr<unsigned char, XFreeDeleter>;

class X11WindowSystem final : public WindowSystem {
public:
    explicit X11WindowSystem(std::string displayName) : displayName_(std::move(displayName)) {}

    // _NET_CLIENT_LIST_STACKING lists bottom to top (EWMH); `xprop -root _NET_CLIENT_LIST_STACKING` shows it.
    std::vector<WindowInfo> windows() override {
        std::vector<WindowInfo> out;
        if (!connect())
            return out;
        auto ids = cardinals(root(), "_NET_CLIENT_LIST_STACKING", XA_WINDOW);
        if (ids.empty())
            ids = cardinals(root(), "_NET_CLIENT_LIST", XA_WINDOW);
        for (auto it = ids.rbegin(); it != ids.rend(); ++it)
            if (auto info = describe(static_cast<Window>(*it)))
                out.push_back(std::move(*info));
        return out;
    }

    WindowID activeWindow() override {
        if (!connect())
            return 0;
        auto ids = cardinals(root(), "_NET_ACTIVE_WINDOW", XA_WINDOW);
        return ids.empty() ? 0 : ids.front();
    }

    // Source indication 2 (a pager): window managers honour it without focus-stealing checks.
    bool activate(WindowID window) override {
        return connect() && sendToRoot(static_cast<Window>(window), "_NET_ACTIVE_WINDOW", {2, CurrentTime, 0});
    }

    std::optional<int> currentDesktop() override {
        if (!connect())
            return std::nullopt;
        auto values = cardinals(root(), "_NET_CURRENT_DESKTOP", XA_CARDINAL);
        if (!values.empty())
            return static_cast<int>(values.front());
        // mutter (through Xwayland) publishes the desktops but the current one only from the first switch on:
        // until then the first one shows.
        if (!cardinals(root(), "_NET_NUMBER_OF_DESKTOPS", XA_CARDINAL).empty())
            return 0;
        return std::nullopt;
    }

    int desktopCount() override {
        if (!connect())
            return 0;
        auto values = cardinals(root(), "_NET_NUMBER_OF_DESKTOPS", XA_CARDINAL);
        return values.empty() ? 0 : static_cast<int>(values.front());
    }

    bool switchToDesktop(int index) override {
        return connect() && index >= 0 && sendToRoot(root(), "_NET_CURRENT_DESKTOP", {index, CurrentTime, 0});
    }

    bool showOnEveryDesktop(WindowID id) override {
        if (!connect())
            return false;
        const auto window = static_cast<Window>(id);
        constexpr unsigned long kAllDesktops = 0xFFFFFFFF;
        XWindowAttributes attributes{};
        if (!connection_->succeeds([&] { XGetWindowAttributes(display(), window, &attributes); }))
            return false;
        const long sticky = static_cast<long>(atom("_NET_WM_STATE_STICKY"));
        const long above = static_cast<long>(atom("_NET_WM_STATE_ABOVE"));
        if (attributes.map_state != IsUnmapped) {
            // _NET_WM_STATE action 1 adds; source indication 2 as in activate().
            return sendToRoot(window, "_NET_WM_DESKTOP", {static_cast<long>(kAllDesktops), 2, 0}) &&
                   sendToRoot(window, "_NET_WM_STATE", {1, sticky, above, 2});
        }
        auto states = cardinals(window, "_NET_WM_STATE", XA_ATOM);
        for (long state : {sticky, above})
            if (std::find(states.begin(), states.end(), static_cast<unsigned long>(state)) == states.end())
                states.push_back(static_cast<unsigned long>(state));
        return connection_->succeeds([&] {
            XChangeProperty(display(), window, atom("_NET_WM_DESKTOP"), XA_CARDINAL, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(&kAllDesktops), 1);
            XChangeProperty(display(), window, atom("_NET_WM_STATE"), XA_ATOM, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(states.data()), static_cast<int>(states.size()));
        });
    }

    bool keepOnTop(const std::vector<WindowID>& windows) override {
        kept_.assign(windows.begin(), windows.end());
        if (kept_.empty()) {
            notifier_.reset();
            watch_.reset();
            return true;
        }
        if (!watch_ || !watch_->alive()) {
            // A connection of its own for the root window's events, so requests on the other one never queue
            // events that nobody reads.
            notifier_.reset();
            watch_ = XConnection::open(displayName_);
            if (!watch_)
                return false;
            Display* d = watch_->display();
            XSelectInput(d, DefaultRootWindow(d), SubstructureNotifyMask);
            notifier_ = std::make_unique<QSocketNotifier>(ConnectionNumber(d), QSocketNotifier::Read);
            QObject::connect(notifier_.get(), &QSocketNotifier::activated, notifier_.get(), [this] { drain(); });
        }
        raiseKept();
        // Replies read meanwhile may have queued events that the socket will not announce again.
        QMetaObject::invokeMethod(notifier_.get(), [this] { drain(); }, Qt::QueuedConnection);
        return watch_->alive();
    }

private:
    bool isKept(Window window) const { return std::find(kept_.begin(), kept_.end(), window) != kept_.end(); }

    // Another window mapped, raised or restacked, or one of ours mapped: ours go back on top.
    void drain() {
        if (!watch_ || !watch_->alive())
            return;
        Display* d = watch_->display();
        // Raising waits for the server, which can queue events the socket will not announce again: read on until
        // none is left.
        while (watch_->alive() && XPending(d) > 0) {
            if (readEvents(d))
                raiseKept();
        }
    }

    // Reads the queued events; whether any asks for ours to be raised.
    bool readEvents(Display* d) {
        bool changed = false;
        while (watch_->alive() && XPending(d) > 0) {
            XEvent event;
            XNextEvent(d, &event);
            switch (event.type) {
            case MapNotify:
                changed = true; // ours too: a window of ours mapped after it was raised stands where it was made
                break;
            case ConfigureNotify:
                changed = changed || !isKept(event.xconfigure.window);
                break;
            case CirculateNotify:
                changed = changed || !isKept(event.xcirculate.window);
                break;
            default:
                break;
            }
        }
        return changed;
    }

    // Raises ours, in order, when any other window stands above the lowest of them. Raising only in answer to
    // other windows' changes (our own restacking is not one) means two such programs cannot chase each other
    // through our own events.
    void raiseKept() {
        if (!watch_ || !watch_->alive() || kept_.empty())
            return;
        Display* d = watch_->display();
        Window rootReturn = 0, parent = 0;
        Window* children = nullptr;
        unsigned int count = 0;
        bool below = false;
        watch_->succeeds([&] { XQueryTree(d, DefaultRootWindow(d), &rootReturn, &parent, &children, &count); });
        bool seenOurs = false;
        for (unsigned int i = 0; i < count; ++i) {
            // Bottom to top.
            if (isKept(children[i]))
                seenOurs = true;
            else if (seenOurs)
                below = true;
        }
        if (children)
            XFree(children);
        if (!below && seenOurs)
            return;
        watch_->succeeds([&] {
            for (Window window : kept_)
                XRaiseWindow(d, window);
        });
    }

    bool connect() {
        if (connection_ && connection_->alive())
            return true;
        connection_ = XConnection::open(displayName_);
        return connection_ != nullptr;
    }

    Display* display() const { return connection_->display(); }
    Window root() const { return DefaultRootWindow(display()); }
    Atom atom(const char* name) const { return XInternAtom(display(), name, False); }

    // A property's items when it exists with `type` and items of `format` bits; none otherwise.
    struct Property {
        XData data;
        unsigned long count = 0;
    };
    std::optional<Property> property(Window window, const char* name, Atom type, int format) {
        Atom actualType = None;
        int actualFormat = 0;
        unsigned long count = 0, after = 0;
        unsigned char* raw = nullptr;
        const bool ok = connection_->succeeds([&] {
            XGetWindowProperty(display(), window, atom(name), 0, 4096, False, type, &actualType, &actualFormat, &count,
                               &after, &raw);
        });
        XData data(raw);
        if (!ok || !data || actualType != type || actualFormat != format)
            return std::nullopt;
        return Property{std::move(data), count};
    }

    // A property of 32-bit items (Xlib hands them over as longs); empty when absent or of another type.
    std::vector<unsigned long> cardinals(Window window, const char* name, Atom type) {
        const auto p = property(window, name, type, 32);
        if (!p)
            return {};
        const auto* items = reinterpret_cast<const unsigned long*>(p->data.get());
        return std::vector<unsigned long>(items, items + p->count);
    }

    std::string text(Window window, const char* name, Atom type) {
        const auto p = property(window, name, type, 8);
        return p ? std::string(reinterpret_cast<const char*>(p->data.get()), p->count) : std::string();
    }

    bool hasAtom(const std::vector<unsigned long>& atoms, const char* name) {
        return std::find(atoms.begin(), atoms.end(), atom(name)) != atoms.end();
    }

    // A window that went away meanwhile gives none.
    std::optional<WindowInfo> describe(Window window) {
        WindowInfo info;
        info.id = window;
        XClassHint hint{};
        if (!connection_->succeeds([&] { XGetClassHint(display(), window, &hint); }))
            return std::nullopt;
        if (hint.res_name)
            info.wmInstance = hint.res_name;
        if (hint.res_class)
            info.wmClass = hint.res_class;
        XFree(hint.res_name);
        XFree(hint.res_class);
        info.title = text(window, "_NET_WM_NAME", atom("UTF8_STRING"));
        if (info.title.empty())
            info.title = text(window, "WM_NAME", XA_STRING);
        if (auto pid = cardinals(window, "_NET_WM_PID", XA_CARDINAL); !pid.empty())
            info.pid = static_cast<long>(pid.front());
        const auto types = cardinals(window, "_NET_WM_WINDOW_TYPE", XA_ATOM);
        const auto states = cardinals(window, "_NET_WM_STATE", XA_ATOM);
        info.ordinary = (types.empty() || hasAtom(types, "_NET_WM_WINDOW_TYPE_NORMAL")) &&
                        !hasAtom(states, "_NET_WM_STATE_SKIP_TASKBAR");
        return info;
    }

    bool sendToRoot(Window window, const char* message, std::initializer_list<long> data) {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = atom(message);
        event.xclient.format = 32;
        int i = 0;
        for (long value : data)
            event.xclient.data.l[i++] = value;
        return connection_->succeeds(
            [&] { XSendEvent(display(), root(), False, SubstructureRedirectMask | SubstructureNotifyMask, &event); });
    }

    std::string displayName_;
    std::unique_ptr<XConnection> connection_;
    std::unique_ptr<XConnection> watch_;
    std::unique_ptr<QSocketNotifier> notifier_;
    std::vector<Window> kept_;
};

} // namespace

std::unique_ptr<WindowSystem> makeWindowSystem(const std::string& displayName) {
    return std::make_unique<X11WindowSystem>(displayName);
}

} // namespace pelmix
