// The window tests' Wayland platform: weston in a private Xvfb, a fresh weston
// for every program, the program as its native client, pixels read from weston's
// output where it shows the client

#ifndef HALVERNOOK_WAYLAND_PLATFORM_H
#define HALVERNOOK_WAYLAND_PLATFORM_H

#include "weston.h"
#include "window_platform.h"

namespace e2e
{

// raylib's log line once GLFW has opened the window through this backend
const char *const waylandBackendLine = "PLATFORM: DESKTOP (GLFW - Wayland): Initialized successfully";
const char *const x11BackendLine = "PLATFORM: DESKTOP (GLFW - X11): Initialized successfully";

// For the Wayland-only cases
WestonSession &WestonPlatformSession(void);
void ClientOrigin(int &x, int &y);  // The client's top-left pixel in weston's output

// Starts the program as a client of the session's weston, with the variables of
// extra added, and waits until it is on screen there; the origin is where weston shows it
bool StartWaylandClient(WestonSession &session, ProgramRun &run, const Launch &launch, int &originX, int &originY,
                        std::string &error, const Environment &extra = {});

}  // namespace e2e

#endif  // HALVERNOOK_WAYLAND_PLATFORM_H
