// What the native X11 program and the Windows build under Wine share: a window
// on the private X session, its pixels and input straight from the X server

#ifndef HALVERNOOK_X_SERVER_WINDOW_H
#define HALVERNOOK_X_SERVER_WINDOW_H

#include "window_platform.h"

namespace e2e
{

// The session the X-window platforms start (x11_platform.cpp, wine_platform.cpp)
XSession &XServerSession(void);

}  // namespace e2e

#endif  // HALVERNOOK_X_SERVER_WINDOW_H
