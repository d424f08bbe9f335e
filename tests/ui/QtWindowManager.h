// The window manager over Qt's own X connection, as the program makes it on X11 (program/main.cpp).
#pragma once

#include "platform/windowmanager/WindowManager.h"

#include <QGuiApplication>

#include <memory>

namespace pelmix::test {

inline std::unique_ptr<WindowManager> qtsWindowManager() {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return makeX11WindowManager(x11 ? x11->display() : nullptr);
}

} // namespace pelmix::test
