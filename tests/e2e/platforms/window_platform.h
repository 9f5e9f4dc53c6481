// Where a window test's pixels and input come from. Each window-test program
// defines these once, for its own platform: X11 with openbox (x11_platform.cpp),
// a Wayland client of weston (wayland_platform.cpp), the Windows build under Wine
// (wine_platform.cpp). The fixture and the table of cases use nothing else

#ifndef HALVERNOOK_WINDOW_PLATFORM_H
#define HALVERNOOK_WINDOW_PLATFORM_H

#include "e2e.h"

#include <set>
#include <string>
#include <vector>

namespace e2e
{

// Once per suite: the X session and whatever the platform adds to it
bool StartPlatform(std::string &error);
void StopPlatform(void);

// The X session the tests' input goes through and where the reference is drawn
XSession &InputSession(void);

// Starts the program and waits until its window shows frames; error says why not
bool StartWindowProgram(ProgramRun &run, const Launch &launch, std::string &error);
// The program's own process, whose CPU time and signals are its own (under Wine the
// .exe's Unix process, not the launcher's)
pid_t ProgramProcess(const ProgramRun &run);
// Whether a terminal or the system can end the program with this signal there, at
// rest or while it draws; false with the reason where its platform has no such thing
// or cannot deliver it then
bool TakesSignal(int signalNumber, bool drawing, std::string &why);

// Waits for the program's end; run.status then says how the program itself ended,
// as its platform reports it (under Wine, not the launcher's end)
bool WaitWindowProgramExit(ProgramRun &run, double timeout = defaultTimeout);
void StopWindowProgram(ProgramRun &run);

// Pixels of the window's client area, in window coordinates
Screenshot GrabWindow(const ProgramRun &run, int x, int y, int width, int height);
// The pointer to a point of the window; called again for the same point, it keeps
// it there, relative to the window, and sends the program a motion if it must
void PointAt(const ProgramRun &run, int x, int y);
// Keys from then on reach the window
void FocusForKeys(const ProgramRun &run);
// What the close control of the window does
void RequestClose(ProgramRun &run);

// Title, size and size limits as the window system knows them; false with the
// reason where the platform cannot tell
struct WindowFacts
{
    std::string title;     // WM_NAME
    std::string netTitle;  // _NET_WM_NAME, UTF-8
    int width = 0;
    int height = 0;
    bool hasLimits = false;
    int minWidth = 0;
    int minHeight = 0;
    int maxWidth = 0;
    int maxHeight = 0;
};
bool ReadWindowFacts(const ProgramRun &run, WindowFacts &facts, std::string &why);

// The pictures title bars and task bars take as the window's icon (_NET_WM_ICON);
// false with the reason where a window has no icon of its own
bool ReadWindowIcons(const ProgramRun &run, std::vector<RgbaPicture> &icons, std::string &why);
// The sizes among them that the window must carry, each one the SVG drawn at that size
std::set<int> WindowIconSizes(void);

// The session outlives a window that closed (an X server and its window manager,
// a compositor)
bool SessionAlive(void);

// Whether every frame the program presents reaches the screen, so that a test
// can see consecutive frames; a compositor shows them at its own pace
bool ShowsEveryFrame(void);

// raylib's log line once the window is open on this platform's backend
const char *BackendLogLine(void);

}  // namespace e2e

#endif  // HALVERNOOK_WINDOW_PLATFORM_H
