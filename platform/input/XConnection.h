// The shared X connection lives in platform/x11; this name stays for the session probe's include until that file
// includes the new one.
#pragma once

#include "platform/x11/XConnection.h"
