// A short scripted tour of the real program on a private X server, for a
// machine with no display: pointer moves, wheel forward and back, pictures

#include "reference.h"

#include <X11/keysym.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <thread>

using namespace e2e;

namespace
{

void Pause(int milliseconds)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

}  // namespace

int main(int argc, char *argv[])
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: %s OUTPUT-FOLDER\n", argv[0]);
        return 2;
    }
    std::string outDir = argv[1];
    mkdir(outDir.c_str(), 0755);
    std::string frameDir = outDir + "/frames";
    mkdir(frameDir.c_str(), 0755);

    XSession session;
    std::string error;
    if (!StartSession(session, error))
    {
        std::fprintf(stderr, "tour: %s\n", error.c_str());
        return 1;
    }
    ProgramRun run = StartProgram(&session, ProgramCommand());
    if (!FindWindowByPid(session, run))
    {
        std::fprintf(stderr, "tour: the program opened no window: %s\n", MissingWindowReport(session, run).c_str());
        StopProgram(run);
        StopSession(session);
        return 1;
    }
    std::printf("tour: Halvernook is running on private display %s\n", session.displayName.c_str());

    int frameCount = 0;
    auto snap = [&](const char *name)
    {
        Screenshot shot = Grab(session, run.window);
        if (name) SavePng(shot, outDir + "/" + name + ".png");
        char path[64];
        std::snprintf(path, sizeof(path), "/frame-%04d.png", frameCount++);
        SavePng(shot, frameDir + path);
    };

    // At rest, pointer in the middle: the first picture waits for the frame drawn there
    HubShownAt(session, run.window, 800, 450);
    snap("01-at-rest");

    // Notches a frame or two apart, then a second and a half of the ring turning
    auto turnAndFilm = [&](int button, int notches, const char *name)
    {
        for (int i = 0; i < notches; i++)
        {
            WheelNotches(session, button, 1);
            Pause(40);
        }
        for (int i = 0; i < 15; i++)
        {
            Pause(100);
            snap(nullptr);
        }
        snap(name);
    };

    // Five notches forward: the ring turns clockwise
    turnAndFilm(4, 5, "02-turning-forward");

    // The pointer leads the ring round a circle
    for (int step = 0; step < 24; step++)
    {
        float angle = (float)step / 24.0f * 6.2831853f;
        MovePointer(session, run.window, 800 + (int)(250.0f * cosf(angle)), 450 + (int)(150.0f * sinf(angle)));
        Pause(80);
        snap(nullptr);
    }
    MovePointer(session, run.window, 300, 700);
    Pause(200);
    snap("03-pointer-near-corner");

    // Fifteen notches back: the ring turns the other way
    MovePointer(session, run.window, 800, 450);
    turnAndFilm(5, 15, "04-turning-back");

    FocusWindow(session, run.window);
    TapKey(session, XK_Escape);
    bool ended = WaitExit(run);
    StopProgram(run);
    StopSession(session);

    std::printf("tour: %s after Escape\n", ended ? ExitDescription(run).c_str() : "no exit");
    std::printf("tour: pictures in %s (and %d frames in %s)\n", outDir.c_str(), frameCount, frameDir.c_str());
    return (ended && ExitedWithZero(run)) ? 0 : 1;
}
