// The window tests' Wayland platform

#include "wayland_platform.h"

#include "reference.h"
#include "window_fixture.h"

#include <gtest/gtest.h>

#include <signal.h>

namespace e2e
{

namespace
{

WestonSession session;
int originX = 0;  // The client's top-left pixel in weston's output
int originY = 0;
// Where the pointer was last put for the program running now
bool pointed = false;
int pointedX = 0;
int pointedY = 0;

const int leftButton = 1;

}  // namespace

WestonSession &WestonPlatformSession(void)
{
    return session;
}

void ClientOrigin(int &x, int &y)
{
    x = originX;
    y = originY;
}

bool StartWaylandClient(WestonSession &weston, ProgramRun &run, const Launch &launch, int &x, int &y,
                        std::string &error, const Environment &extra)
{
    Environment env = WaylandClientEnvironment(weston);
    env.set.insert(env.set.end(), extra.set.begin(), extra.set.end());
    env.unset.insert(env.unset.end(), extra.unset.begin(), extra.unset.end());
    run = StartProgram(&weston.x, ProgramCommand(), env, launch);
    auto describe = [&] { return ExitDescription(run) + "\n" + ReadFile(run.outputPath) + ReadFile(run.errorPath); };
    if (!WaitUntil([&] { return AnyLineContains(OutputLines(run), waylandBackendLine) || !IsRunning(run); }) ||
        !IsRunning(run))
    {
        error = "the program never opened its window through Wayland: " + describe();
        return false;
    }

    int candidates = 0;
    Screenshot output;
    if (!WaitUntil(
            [&]
            {
                output = GrabOutput(weston);
                return LocateClient(output, x, y, candidates);
            },
            defaultTimeout, 30))
    {
        SavePng(output, ArtifactDir() + "/wayland-output-unlocated.png");
        error = "no single 1600x900 block of black and ink in weston's output (" + std::to_string(candidates) +
                " places); picture in " + ArtifactDir() + ": " + describe();
        return false;
    }
    return true;
}

bool StartPlatform(std::string &error)
{
    return StartWestonSession(session, WestonBackend::X11, error);
}

void StopPlatform(void)
{
    StopWestonSession(session);
}

XSession &InputSession(void)
{
    return session.x;
}

bool StartWindowProgram(ProgramRun &run, const Launch &launch, std::string &error)
{
    // Some cases end weston itself: every program gets a compositor of its own
    if (!IsRunning(session.weston) && !StartWeston(session, WestonBackend::X11, error)) return false;
    // The pointer waits on weston's panel, where no window goes: a window that
    // appears under it learns no position and may wear a pointer sprite
    MovePointer(session.x, session.weston.window, outputWidth / 2, 8);
    pointed = false;
    return StartWaylandClient(session, run, launch, originX, originY, error);
}

pid_t ProgramProcess(const ProgramRun &run)
{
    return run.pid;
}

bool TakesSignal(int, bool, std::string &)
{
    return true;
}

bool WaitWindowProgramExit(ProgramRun &run, double timeout)
{
    return WaitExit(run, timeout);
}

void StopWindowProgram(ProgramRun &run)
{
    StopProgram(run);
    StopWeston(session, SIGTERM);
}

Screenshot GrabWindow(const ProgramRun &, int x, int y, int width, int height)
{
    return GrabRegion(session.x, session.weston.window, originX + x, originY + y, width, height);
}

void PointAt(const ProgramRun &, int x, int y)
{
    if (pointed && (x == pointedX) && (y == pointedY)) return;
    // A move to where the pointer may already be sends nothing, and a program must
    // see a motion there: a nudge first, unless it is known to be elsewhere. One
    // motion where one will do, as a user's hand makes, so that a frame from rest
    // is not held back behind the nudge's
    if (!pointed)
    {
        int nudge = (x > 0) ? -1 : 1;
        MovePointer(session.x, session.weston.window, originX + x + nudge, originY + y);
    }
    MovePointer(session.x, session.weston.window, originX + x, originY + y);
    pointed = true;
    pointedX = x;
    pointedY = y;
}

void FocusForKeys(const ProgramRun &)
{
    // Weston's window has held the X focus since it started, and must keep it
}

void RequestClose(ProgramRun &)
{
    // Weston draws no title bars and never asks a window to close: the close
    // button is libdecor's, 24 pixels above the client, buttons 32 wide with the
    // close button rightmost
    const int titleHeight = 24, buttonWidth = 32;
    int left = originX + windowWidth - buttonWidth, top = originY - titleHeight;
    ASSERT_GE(top, 0) << "no room for a title bar above the client";
    Screenshot output = GrabOutput(session);
    Screenshot button = Crop(output, left, top, buttonWidth, titleHeight);
    ASSERT_TRUE(button.Valid());
    long light = 0;
    for (int y = 0; y < button.height; y++)
    {
        for (int x = 0; x < button.width; x++)
        {
            const uint8_t *p = button.At(x, y);
            light += ((p[0] > 180) && (p[1] > 180) && (p[2] > 180)) ? 1 : 0;
        }
    }
    if (light < 10) SavePng(output, ArtifactDir() + "/wayland-no-close-button.png");
    ASSERT_GE(light, 10) << "no close glyph in the title bar at " << left << ", " << top
                         << " (is libdecor's cairo plugin installed?)";
    MovePointer(session.x, session.weston.window, left + buttonWidth / 2, top + titleHeight / 2);
    pointed = false;
    ClickButton(session.x, leftButton);
}

bool ReadWindowFacts(const ProgramRun &, WindowFacts &, std::string &why)
{
    why = "a Wayland window's title and size limits are known to the compositor only";
    return false;
}

bool ReadWindowIcons(const ProgramRun &, std::vector<RgbaPicture> &, std::string &why)
{
    why = "a Wayland window has no icon of its own: the compositor takes the desktop entry's, named by the app_id";
    return false;
}

std::set<int> WindowIconSizes(void)
{
    return {};
}

bool ShowsEveryFrame(void)
{
    // Weston composes at its own pace: here about every other frame of the program's
    return false;
}

bool SessionAlive(void)
{
    return IsRunning(session.weston) && SessionRunning(session.x);
}

const char *BackendLogLine(void)
{
    return waylandBackendLine;
}

}  // namespace e2e
