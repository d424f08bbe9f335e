#include "platform/x11/XConnection.h"

#include <unordered_map>

namespace pelmix {
namespace {

std::unordered_map<Display*, XConnection*>& connections() {
    static std::unordered_map<Display*, XConnection*> open;
    return open;
}

// The handlers that were in place before ours; they still serve every display that is not ours.
XErrorHandler previousErrorHandler = nullptr;
XIOErrorHandler previousIOErrorHandler = nullptr;

} // namespace

std::unique_ptr<XConnection> XConnection::open(const std::string& name) {
    Display* display = XOpenDisplay(name.empty() ? nullptr : name.c_str());
    if (!display)
        return nullptr;
    return std::unique_ptr<XConnection>(new XConnection(display));
}

XConnection::XConnection(Display* display) : display_(display) {
    connections()[display_] = this;
    // Another library may have replaced ours since the last connection opened; install them again and chain.
    if (XErrorHandler previous = XSetErrorHandler(&onError); previous != &onError)
        previousErrorHandler = previous;
    if (XIOErrorHandler previous = XSetIOErrorHandler(&onIOError); previous != &onIOError)
        previousIOErrorHandler = previous;
    // Since libX11 1.7 the process exit after an I/O error is this per-display handler's doing.
    XSetIOErrorExitHandler(display_, &onIOErrorExit, this);
}

XConnection::~XConnection() {
    connections().erase(display_);
    XCloseDisplay(display_);
}

bool XConnection::succeeds(const std::function<void()>& requests) {
    failed_ = false;
    requests();
    XSync(display_, False);
    return alive_ && !failed_;
}

int XConnection::onError(Display* display, XErrorEvent* error) {
    if (auto it = connections().find(display); it != connections().end()) {
        it->second->failed_ = true;
        return 0;
    }
    return previousErrorHandler ? previousErrorHandler(display, error) : 0;
}

int XConnection::onIOError(Display* display) {
    if (auto it = connections().find(display); it != connections().end()) {
        it->second->alive_ = false;
        return 0;
    }
    return previousIOErrorHandler ? previousIOErrorHandler(display) : 0;
}

void XConnection::onIOErrorExit(Display*, void* self) {
    static_cast<XConnection*>(self)->alive_ = false;
}

} // namespace pelmix
