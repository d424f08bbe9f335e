// An Xlib connection of our own that never ends the process: a broken connection (the server went away) marks
// it dead instead of calling exit(), and protocol errors on it are caught as values. Main thread only: Xlib's
// error handlers are process-wide.
#pragma once

#include <X11/Xlib.h>

#include <functional>
#include <memory>
#include <string>

namespace pelmix {

class XConnection {
public:
    // The display named `name` (empty: $DISPLAY), or nullptr when it cannot be opened.
    static std::unique_ptr<XConnection> open(const std::string& name);
    ~XConnection();
    XConnection(const XConnection&) = delete;
    XConnection& operator=(const XConnection&) = delete;

    Display* display() const { return display_; }
    // False once the connection broke; Xlib then does no more I/O on it.
    bool alive() const { return alive_; }
    // Runs requests and waits for the server to process them; false when any of them failed.
    bool succeeds(const std::function<void()>& requests);

private:
    explicit XConnection(Display* display);
    static int onError(Display* display, XErrorEvent* error);
    static int onIOError(Display* display);
    static void onIOErrorExit(Display* display, void* self);

    Display* display_;
    bool alive_ = true;
    bool failed_ = false;
};

} // namespace pelmix
