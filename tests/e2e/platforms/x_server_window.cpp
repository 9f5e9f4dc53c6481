// A window on the private X session: pixels and input straight from the X server

#include "x_server_window.h"

namespace e2e
{

XSession &XServerSession(void)
{
    static XSession session;
    return session;
}

XSession &InputSession(void)
{
    return XServerSession();
}

Screenshot GrabWindow(const ProgramRun &run, int x, int y, int width, int height)
{
    return GrabRegion(XServerSession(), run.window, x, y, width, height);
}

void FocusForKeys(const ProgramRun &run)
{
    FocusWindow(XServerSession(), run.window);
}

void RequestClose(ProgramRun &run)
{
    // What the window manager does when its close control is clicked
    SendCloseRequest(XServerSession(), run.window);
}

bool ReadWindowFacts(const ProgramRun &run, WindowFacts &facts, std::string &why)
{
    XSession &session = XServerSession();
    facts.title = WindowName(session, run.window);
    facts.netTitle = WindowNetName(session, run.window);
    if (!WindowSize(session, run.window, facts.width, facts.height))
    {
        why = "the X server knows no such window";
        return false;
    }
    facts.hasLimits =
        WindowSizeLimits(session, run.window, facts.minWidth, facts.minHeight, facts.maxWidth, facts.maxHeight);
    return true;
}

bool ReadWindowIcons(const ProgramRun &run, std::vector<RgbaPicture> &icons, std::string &)
{
    icons = WindowIcons(XServerSession(), run.window);
    return true;
}

bool ShowsEveryFrame(void)
{
    // The program draws straight into its X window
    return true;
}

bool SessionAlive(void)
{
    return SessionRunning(XServerSession());
}

}  // namespace e2e
