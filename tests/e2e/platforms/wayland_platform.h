// The window tests' Wayland platform: weston in a private Xvfb, a fresh weston
// for every program, the program as its native client, pixels read from weston's
// output where it shows the client

#ifndef HALVERNOOK_WAYLAND_PLATFORM_H
#define HALVERNOOK_WAYLAND_PLATFORM_H

#include "checks.h"
#include "weston.h"
#include "window_platform.h"

namespace e2e
{

// For the Wayland-only cases
WestonSession &WestonPlatformSession(void);
void ClientOrigin(int &x, int &y);  // The client's top-left pixel in weston's output

// Starts the program as a client of the session's weston, with the variables of
// extra added, and waits until it is on screen there; the origin is where weston shows it
bool StartWaylandClient(WestonSession &session, ProgramRun &run, const Launch &launch, int &originX, int &originY,
                        std::string &error, const Environment &extra = {});

}  // namespace e2e

#endif  // HALVERNOOK_WAYLAND_PLATFORM_H
