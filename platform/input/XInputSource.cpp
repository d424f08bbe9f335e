// The X11 input source: XInput2 raw events on the root window of a connection of its own, read when the
// connection's socket turns readable (a QSocketNotifier on the main thread's event loop).
#include "platform/input/InputSource.h"

// Qt before X11: X11 defines macros (None, Bool, KeyPress, ...) that collide with Qt's names.
#include <QAbstractEventDispatcher>
#include <QMetaObject>
#include <QSocketNotifier>

#include "platform/input/XInputEvents.h"
#include "platform/x11/XConnection.h"

#include <X11/XKBlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/scrnsaver.h>

#include <array>
#include <map>
#include <time.h>

namespace pelmix {
namespace {

constexpr std::size_t typeCount = 6;

std::size_t indexOf(InputEventType type) {
    return static_cast<std::size_t>(type);
}

// The same time base as the engine's MachClock.
double monotonicSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// The raw event types that can carry events of the type.
void selectRawEvents(unsigned char* bits, InputEventType type) {
    switch (type) {
    case InputEventType::keyPress:
        XISetMask(bits, XI_RawKeyPress);
        break;
    case InputEventType::keyRelease:
        XISetMask(bits, XI_RawKeyRelease);
        break;
    case InputEventType::buttonPress:
        XISetMask(bits, XI_RawButtonPress);
        break;
    case InputEventType::buttonRelease:
        XISetMask(bits, XI_RawButtonRelease);
        break;
    case InputEventType::scroll:
        XISetMask(bits, XI_RawButtonPress);
        XISetMask(bits, XI_RawButtonRelease);
        XISetMask(bits, XI_RawMotion);
        break;
    case InputEventType::motion:
        XISetMask(bits, XI_RawMotion);
        break;
    }
}

// The XInput2 major opcode when the display offers XInput2 2.0 or later. Asking for 2.2 matters: a client
// that announces 2.0 gets no raw events while another client holds a grab.
std::optional<int> xinput2Opcode(XConnection& connection) {
    int opcode = 0, firstEvent = 0, firstError = 0;
    if (!XQueryExtension(connection.display(), "XInputExtension", &opcode, &firstEvent, &firstError))
        return std::nullopt;
    int major = 2, minor = 2;
    Status status = BadRequest;
    if (!connection.succeeds([&] { status = XIQueryVersion(connection.display(), &major, &minor); }))
        return std::nullopt;
    if (status != Success || major < 2)
        return std::nullopt;
    return opcode;
}

std::optional<InputEventType> typeOf(const XIRawEvent& event) {
    const XIValuatorState& v = event.valuators; // a bit per valuator that the event reports
    const bool pointerAxes = v.mask_len > 0 && (v.mask[0] & 0x3) != 0;
    bool otherAxes = v.mask_len > 0 && (v.mask[0] & ~0x3) != 0;
    for (int i = 1; i < v.mask_len && !otherAxes; ++i)
        otherAxes = v.mask[i] != 0;
    return rawEventType(event.evtype, event.detail, pointerAxes, otherAxes);
}

class XInputSource final : public InputSource {
public:
    explicit XInputSource(std::string displayName) : displayName_(std::move(displayName)) {}
    ~XInputSource() override { uninstall(); }

    bool install(const std::vector<InputEventType>& types, Handler handler) override {
        uninstall();
        // The socket notifier needs the thread's event loop (a QCoreApplication on the main thread).
        if (!QAbstractEventDispatcher::instance())
            return false;
        auto connection = XConnection::open(displayName_);
        if (!connection)
            return false;
        const std::optional<int> opcode = xinput2Opcode(*connection);
        if (!opcode || !select(*connection, types))
            return false;
        xiOpcode_ = *opcode;
        wanted_ = {};
        for (InputEventType type : types)
            wanted_[indexOf(type)] = true;
        handler_ = std::move(handler);
        events_ = std::move(connection);
        notifier_ = std::make_unique<QSocketNotifier>(ConnectionNumber(events_->display()), QSocketNotifier::Read);
        QObject::connect(notifier_.get(), &QSocketNotifier::activated, notifier_.get(), [this] { drain(); });
        // Replies read during set-up may have queued events that the socket will not announce again.
        QMetaObject::invokeMethod(
            notifier_.get(), [this] { drain(); }, Qt::QueuedConnection);
        return true;
    }

    void uninstall() override {
        notifier_.reset();
        events_.reset();
        handler_ = nullptr;
    }

    bool accessGranted() const override {
        if (events_ && events_->alive())
            return true;
        auto probe = XConnection::open(displayName_);
        return probe && xinput2Opcode(*probe).has_value();
    }

    void requestAccess() override {}

    std::optional<double> secondsSinceLast(InputEventType) const override {
        XConnection* connection = idleConnection();
        if (!connection)
            return std::nullopt;
        std::unique_ptr<XScreenSaverInfo, int (*)(void*)> info(XScreenSaverAllocInfo(), &XFree);
        if (!info ||
            !XScreenSaverQueryInfo(connection->display(), DefaultRootWindow(connection->display()), info.get()))
            return std::nullopt;
        return static_cast<double>(info->idle) / 1000.0; // milliseconds
    }

private:
    static bool select(XConnection& connection, const std::vector<InputEventType>& types) {
        std::array<unsigned char, XIMaskLen(XI_LASTEVENT)> bits{};
        for (InputEventType type : types)
            selectRawEvents(bits.data(), type);
        // Devices coming and going, so that the names known by device id are looked up again.
        std::array<unsigned char, XIMaskLen(XI_LASTEVENT)> hierarchy{};
        XISetMask(hierarchy.data(), XI_HierarchyChanged);
        XIEventMask masks[] = {{XIAllMasterDevices, static_cast<int>(bits.size()), bits.data()},
                               {XIAllDevices, static_cast<int>(hierarchy.size()), hierarchy.data()}};
        Display* display = connection.display();
        return connection.succeeds([&] { XISelectEvents(display, DefaultRootWindow(display), masks, 2); });
    }

    void drain() {
        Display* display = events_->display();
        while (events_->alive() && XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == MappingNotify) {
                XRefreshKeyboardMapping(&event.xmapping);
                continue;
            }
            XGenericEventCookie* cookie = &event.xcookie;
            if (cookie->type != GenericEvent || cookie->extension != xiOpcode_ || !XGetEventData(display, cookie))
                continue;
            if (cookie->evtype == XI_HierarchyChanged) {
                XFreeEventData(display, cookie);
                xtestDevices_.clear();
                continue;
            }
            const auto& raw = *static_cast<const XIRawEvent*>(cookie->data);
            std::optional<InputEventType> type = typeOf(raw);
            if (type == InputEventType::keyPress || type == InputEventType::keyRelease) {
                const KeySym sym = XkbKeycodeToKeysym(display, static_cast<KeyCode>(raw.detail), 0, 0);
                const char* name = sym != NoSymbol ? XKeysymToString(sym) : nullptr;
                if (!keyShowsTyping(isXTest(raw.sourceid), name ? name : ""))
                    type.reset();
            }
            XFreeEventData(display, cookie);
            if (type && wanted_[indexOf(*type)])
                handler_(InputEvent{*type, monotonicSeconds()});
        }
        // A broken connection stays readable for ever; stop watching it.
        if (!events_->alive())
            notifier_->setEnabled(false);
    }

    // Whether the device with this id is one of the server's XTEST devices; asked once per device.
    bool isXTest(int deviceId) {
        const auto known = xtestDevices_.find(deviceId);
        if (known != xtestDevices_.end())
            return known->second;
        // A device that has gone already answers with an error, which is caught: it typed nothing to keep.
        int count = 0;
        XIDeviceInfo* info = nullptr;
        const bool answered = events_->succeeds([&] { info = XIQueryDevice(events_->display(), deviceId, &count); });
        const bool xtest = answered && info && count > 0 && info[0].name && isXTestDevice(info[0].name);
        if (info)
            XIFreeDeviceInfo(info);
        xtestDevices_[deviceId] = xtest;
        return xtest;
    }

    // A second connection for the idle time, so that its replies never leave raw events queued unseen in the
    // listening connection. Opened once, on first use.
    XConnection* idleConnection() const {
        if (!idleTried_) {
            idleTried_ = true;
            idle_ = XConnection::open(displayName_);
            int eventBase = 0, errorBase = 0;
            if (idle_ && !XScreenSaverQueryExtension(idle_->display(), &eventBase, &errorBase))
                idle_.reset();
        }
        return idle_ && idle_->alive() ? idle_.get() : nullptr;
    }

    std::string displayName_;
    std::unique_ptr<XConnection> events_;
    std::unique_ptr<QSocketNotifier> notifier_;
    int xiOpcode_ = 0;
    std::array<bool, typeCount> wanted_{};
    std::map<int, bool> xtestDevices_;
    Handler handler_;
    mutable std::unique_ptr<XConnection> idle_;
    mutable bool idleTried_ = false;
};

} // namespace

std::unique_ptr<InputSource> makeX11InputSource(const std::string& displayName) {
    return std::make_unique<XInputSource>(displayName);
}

} // namespace pelmix
