// What the Wayland key routes share: a keymap compiled once, a connection of their own opened on first use and
// again after it broke, and the route's protocol objects bound on it. A route binds its objects, sends one key with
// its modifiers, and lets them go.
#pragma once

#include "platform/keys/KeySynthesizer.h"
#include "platform/keys/XkbKeymap.h"
#include "platform/wayland/WaylandConnection.h"

namespace pelmix {

class WaylandKeys : public KeySynthesizer {
public:
    bool tap(const std::string& keysym, unsigned modifiers) final {
        if (!connect())
            return false;
        const auto code = keymap_->evdevCode(keysym);
        if (!code)
            return false;
        return send(*code, modifiers) && connection_->flush();
    }

protected:
    // Binds the route's objects on `connection`; false when the compositor does not offer them (unbind() follows).
    virtual bool bind(WaylandConnection& connection, const XkbKeymap& keymap) = 0;
    // Destroys what bind() made, if anything; each route's destructor calls it too.
    virtual void unbind() = 0;
    // Queues the key of evdev code `code` pressed and released with `modifiers` held; false when it cannot be.
    virtual bool send(std::uint32_t code, unsigned modifiers) = 0;

    const XkbKeymap& keymap() const { return *keymap_; }

private:
    bool connect() {
        if (connection_ && connection_->alive())
            return true;
        unbind();
        connection_.reset();
        if (!keymap_)
            keymap_ = XkbKeymap::compile();
        if (!keymap_)
            return false;
        connection_ = WaylandConnection::open();
        if (connection_ && bind(*connection_, *keymap_))
            return true;
        unbind();
        connection_.reset();
        return false;
    }

    std::unique_ptr<XkbKeymap> keymap_;
    std::unique_ptr<WaylandConnection> connection_;
};

} // namespace pelmix
