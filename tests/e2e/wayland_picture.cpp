// The picture of the program under weston that docs/linux.md shows: weston's whole
// output, the window in its title bar at rest with the pointer at (800, 450)
//
// usage: halvernook_wayland_picture OUTPUT.png   (make pictures runs it)

#include "reference.h"
#include "wayland_platform.h"

#include <X11/keysym.h>

#include <cstdio>
#include <string>

using namespace e2e;

int main(int argc, char *argv[])
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: %s OUTPUT.png\n", argv[0]);
        return 2;
    }
    std::string error;
    ProgramRun run;
    bool shown = StartPlatform(error) && StartWindowProgram(run, {}, error);
    if (shown)
    {
        auto point = [&] { PointAt(run, 800, 450); };
        auto grab = [&](int x, int y, int width, int height) { return GrabWindow(run, x, y, width, height); };
        shown = WaitForHub(800, 450, point, grab, defaultTimeout);
        if (!shown) error = "no frame with the hub at (800, 450)";
    }
    bool saved = shown && SavePng(GrabOutput(WestonPlatformSession()), argv[1]);
    if (shown && !saved) error = "cannot write " + std::string(argv[1]);
    StopWindowProgram(run);
    StopPlatform();
    if (!saved)
    {
        std::fprintf(stderr, "wayland_picture: %s\n", error.c_str());
        return 1;
    }
    std::printf("wayland_picture: %s\n", argv[1]);
    return 0;
}
