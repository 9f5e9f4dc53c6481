// The window tests' Wayland mode: one Xvfb per suite, a fresh weston and the
// real program as its native client for every test, pixels read from weston's
// output where it shows the client

#ifndef HALVERNOOK_WAYLAND_FIXTURE_H
#define HALVERNOOK_WAYLAND_FIXTURE_H

#include "weston.h"
#include "window_fixture.h"

#include <gtest/gtest.h>

#include <string>

namespace e2e
{

// raylib's log line once GLFW has opened the window through this backend
const char *const waylandBackendLine = "PLATFORM: DESKTOP (GLFW - Wayland): Initialized successfully";
const char *const x11BackendLine = "PLATFORM: DESKTOP (GLFW - X11): Initialized successfully";

class WaylandWindowTest : public testing::Test
{
  protected:
    static WestonSession session;
    static bool sessionReady;
    static std::string sessionError;

    ProgramRun run;
    int originX = 0;  // The client's top-left pixel in weston's output
    int originY = 0;

    static void SetUpTestSuite();
    static void TearDownTestSuite();
    void SetUp() override;
    void TearDown() override;

    // Window coordinates, as in the X11 tests
    void MovePointer(int x, int y);
    Screenshot Grab();
    Screenshot GrabRegion(int x, int y, int width, int height);
    bool WaitForFrame(const FrameModel &frame, double timeout = defaultTimeout);
    bool ReadValue(int line, std::string &value);
    void SaveForInspection(const std::string &name, const Screenshot &actual, const Screenshot &expected);
};

// Starts the program as a client of the session's weston and waits until it
// is on screen there; the origin is where weston shows it
bool StartWaylandClient(WestonSession &session, ProgramRun &run, int &originX, int &originY, std::string &error);

}  // namespace e2e

#endif  // HALVERNOOK_WAYLAND_FIXTURE_H
