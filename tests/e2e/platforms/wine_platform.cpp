// The window tests' Wine platform: the cross-built .exe under Wine in the same
// kind of X session, in a private prefix, its window found by its title

#include "checks.h"
#include "reference.h"
#include "wine.h"
#include "x_server_window.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <filesystem>

namespace e2e
{

namespace
{

std::string prefix;
WineProgram program;  // The .exe's own process under start.exe

// Where the pointer was last sent, in window coordinates, and when
XWindow pointedWindow = 0;
int pointedX = -1;
int pointedY = -1;
double pointedAt = 0.0;

}  // namespace

bool StartPlatform(std::string &error)
{
    XSession &session = XServerSession();
    if (!StartSession(session, error)) return false;

    std::string exe = WindowsExePath();
    if (!std::filesystem::is_regular_file(exe))
    {
        error = "no Windows build at " + exe + " (make windows builds it)";
        return false;
    }
    // One prefix for the whole build when CTest names it, else one for this run
    prefix = WinePrefixPath();
    if (prefix.empty()) prefix = session.workDir + "/wine-prefix";
    prefix = std::filesystem::absolute(prefix).string();
    AdoptWineProcesses();
    // A run that was killed may have left its Wine behind
    StopWine(session, prefix);
    return PrepareWinePrefix(session, prefix, error);
}

void StopPlatform(void)
{
    XSession &session = XServerSession();
    if (!prefix.empty())
    {
        std::vector<int> stuck = StopWine(session, prefix);
        EXPECT_TRUE(stuck.empty()) << stuck.size() << " Wine processes outlived wineserver -k; killed";
    }
    prefix.clear();
    // Wine's services, adopted, end as zombies of this process
    while (waitpid(-1, nullptr, WNOHANG) > 0)
    {
    }
    StopSession(session);
}

bool StartWindowProgram(ProgramRun &run, const Launch &launch, std::string &error)
{
    XSession &session = XServerSession();
    program = WineProgram{};
    // The window belongs to start.exe's child, so it is found by its title; a cold
    // start also brings up Wine's own services first. Where start.exe says that it
    // could not start the .exe at all (Wine now and then, under load), nothing of it
    // ran, and it is started again, twice at most
    bool shown = false;
    for (int attempt = 0; (attempt < 3) && !shown; attempt++)
    {
        if (attempt > 0) RemoveRunFiles(run);
        run = StartProgram(&session, WineCommand(WindowsExePath()), WineEnvironment(prefix), launch);
        auto shownOrEnded = [&] { return FindWindowByTitle(session, run, "Halvernook", 0.0) || !IsRunning(run); };
        shown = WaitUntil(shownOrEnded, 2.0 * defaultTimeout, 20) && (run.window != 0);
        if (!shown && !WineSaysItNeverStarted(ReadFile(run.outputPath) + ReadFile(run.errorPath))) break;
    }
    if (!shown)
    {
        error = "no window titled Halvernook: " + MissingWindowReport(session, run);
        return false;
    }
    if (!FindWineProgram(run, WindowsExePath(), program))
    {
        error = "a window, but no process of " + WindowsExePath() + " that this test can wait for";
        return false;
    }

    // raylib shows the window where the window manager puts it and moves it to the
    // screen's centre before its first frame; a pointer aimed earlier would miss
    std::string angle;
    auto firstFrameShown = [&]
    {
        Screenshot line = GrabWindow(run, readoutLeft, readoutTop, readoutWidth, readoutLineHeight);
        return ReadReadoutValue(line, 0, angle);
    };
    if (!WaitUntil(firstFrameShown))
    {
        error = "no first frame: " + ExitDescription(run);
        return false;
    }
    int lastX = -1, lastY = -1;
    if (!WaitUntil(
            [&]
            {
                int x = 0, y = 0;
                bool still = WindowOrigin(session, run.window, x, y) && (x == lastX) && (y == lastY);
                lastX = x;
                lastY = y;
                return still;
            },
            defaultTimeout, 50))
    {
        error = "the window never came to rest";
        return false;
    }
    return true;
}

void PointAt(const ProgramRun &run, int x, int y)
{
    XSession &session = XServerSession();
    bool same = (run.window == pointedWindow) && (x == pointedX) && (y == pointedY);
    // Wine turns a motion into window coordinates with the window position it believes
    // at that moment; one that came while it was still taking in a move leaves the
    // pointer off by the difference until the next motion, and a move to where the
    // pointer already is sends none. So a pointer aimed here a while ago goes off and back
    if (same && (Seconds() - pointedAt > 0.25))
    {
        MovePointer(session, run.window, (x > 0) ? x - 1 : x + 1, y);
        pointedAt = Seconds();
    }
    else if (!same)
    {
        pointedAt = Seconds();
    }
    MovePointer(session, run.window, x, y);
    pointedWindow = run.window;
    pointedX = x;
    pointedY = y;
}

pid_t ProgramProcess(const ProgramRun &)
{
    return program.pid;
}

bool TakesSignal(int signalNumber, bool drawing, std::string &why)
{
    // Wine hands SIGINT to the console's control handlers as Ctrl+C; Windows has no
    // SIGTERM or SIGHUP, and Wine ends the process on them itself
    if (signalNumber != SIGINT)
    {
        why = "Windows has no such signal (Wine ends the process on it by itself); Ctrl+C is SIGINT";
        return false;
    }
    // Wine starts the thread that runs the handlers from inside its SIGINT handler, on
    // whichever thread the signal interrupts: one busy drawing hangs there now and then
    // (3 runs in 60 of the program without a handler of its own, turning, under load),
    // and the program with it. At rest its thread waits, and the signal is safe
    if (drawing)
    {
        why =
            "Wine's own SIGINT handler hangs a thread it interrupts while it draws, now and then; at rest it does not";
        return false;
    }
    return true;
}

const WineProgram &WindowWineProgram(void)
{
    return program;
}

bool WaitWindowProgramExit(ProgramRun &run, double timeout)
{
    return WaitWineProgramExit(run, program, timeout);
}

void StopWindowProgram(ProgramRun &run)
{
    StopWineProgram(run, program);
}

std::set<int> WindowIconSizes(void)
{
    // GLFW gives its window class the .exe's icon resource named GLFW_ICON; Wine
    // hands the class's small and large icon, Windows' sizes at 100 %, to the
    // window manager
    return { 16, 32 };
}

const char *BackendLogLine(void)
{
    return win32BackendLine;
}

}  // namespace e2e
