// The window tests' X11 platform: the program as a native client of a private
// Xvfb with openbox, its window found by process id

#include "checks.h"
#include "x_server_window.h"

namespace e2e
{

bool StartPlatform(std::string &error)
{
    return StartSession(XServerSession(), error);
}

void StopPlatform(void)
{
    StopSession(XServerSession());
}

bool StartWindowProgram(ProgramRun &run, const Launch &launch, std::string &error)
{
    XSession &session = XServerSession();
    run = StartProgram(&session, ProgramCommand(), {}, launch);
    if (FindWindowByPid(session, run)) return true;
    error = "pid " + std::to_string(run.pid) + ": " + MissingWindowReport(session, run);
    return false;
}

pid_t ProgramProcess(const ProgramRun &run)
{
    return run.pid;
}

bool TakesSignal(int, bool, std::string &)
{
    return true;
}

void PointAt(const ProgramRun &run, int x, int y)
{
    // The X server gives the program each motion in its window's own coordinates
    MovePointer(XServerSession(), run.window, x, y);
}

bool WaitWindowProgramExit(ProgramRun &run, double timeout)
{
    return WaitExit(run, timeout);
}

void StopWindowProgram(ProgramRun &run)
{
    StopProgram(run);
}

std::set<int> WindowIconSizes(void)
{
    // What title bars, task bars and pagers (openbox, libwnck's in XFCE and MATE)
    // draw, 16 to 64 pixels at 100 % and 200 %
    return { 16, 32, 48, 64 };
}

const char *BackendLogLine(void)
{
    return x11BackendLine;
}

}  // namespace e2e
