// End-to-end harness: a private X server with a real window manager, the real
// program in it, input through XTEST and pixels read back from the server. No
// GoogleTest here: the tour and halvernook_xsession use it too, and they are built
// without the tests. One file of harness/ for each group below: environment.cpp
// (settings, clock, waits), session.cpp (the X session), processes.cpp (programs
// and /proc), windows.cpp (finding windows, what the server knows of them, what a
// window manager asks of them), input.cpp (XTEST) and pixels.cpp (grabs, and
// regions of a frame the oracle drew)

#ifndef HALVERNOOK_HARNESS_H
#define HALVERNOOK_HARNESS_H

#include "screenshot.h"

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

// Xlib's own header stays out of the tests: its macros clash with GoogleTest
struct _XDisplay;

namespace harness
{

using XWindow = unsigned long;  // An X window id

// The tests and tools take their settings from the environment: a variable's
// text, or the fallback where it is unset or empty
std::string EnvironmentText(const char *name, const std::string &fallback = "");
// A positive number from the environment, or the fallback
double EnvironmentNumber(const char *name, double fallback);

// How many times slower than here the program may be: HALVERNOOK_TIMEOUT_SCALE when
// that is set (a program under an emulator), else 1
double TimeoutScale(void);
// Seconds any expected state may take to show: 10, times TimeoutScale() (read once, at start)
extern const double defaultTimeout;

struct XSession
{
    int displayNumber = -1;
    std::string displayName;  // ":N"
    pid_t xvfbPid = -1;
    pid_t wmPid = -1;
    double wmStartup = 0.0;  // Seconds openbox took to be ready
    _XDisplay *display = nullptr;
    std::string workDir;           // Private folder for logs and pictures
    std::vector<int> heldButtons;  // Pressed and not yet released
    std::vector<unsigned> heldKeys;
};

struct ProgramRun
{
    pid_t pid = -1;
    XWindow window = 0;
    std::string outputPath;  // Standard output (raylib's log)
    std::string errorPath;
    std::string ownDir;  // Made for a run outside any session; RemoveRunFiles clears it
    bool exited = false;
    int status = 0;             // As from waitpid
    pid_t readerPid = -1;       // What reads its standard output through a pipe, if anything
    double started = 0.0;       // Seconds(), when it was started
    double windowSearch = 0.0;  // How long the last search for its window took
};

struct Environment
{
    std::vector<std::pair<std::string, std::string>> set;
    std::vector<std::string> unset;
};

// Where a program starts and what its standard streams are
struct Launch
{
    std::string workingDir;                 // Empty: the test's own
    std::vector<int> closedStreams;         // Of 0, 1 and 2: started without them
    std::vector<std::string> stdoutReader;  // A command that reads standard output through a pipe
    // Every other signal starts at its default and unblocked, whatever this process
    // inherited (a background job of a shell inherits SIGINT ignored)
    std::vector<int> ignoredSignals;
};

// Session: a free display number, Xvfb 1920x1080x24 without TCP, openbox on it,
// ready once openbox has run its start-up command (see harness.cpp)
bool StartSession(XSession &session, std::string &error, bool withWindowManager = true, int screenWidth = 1920,
                  int screenHeight = 1080);
void StopSession(XSession &session);
bool SessionRunning(XSession &session);  // Xvfb, and openbox if it was started, still running
void KillWindowManager(XSession &session);
void KillXServer(XSession &session);

// The program under test: HALVERNOOK_BINARY if set, else the build's own binary
std::vector<std::string> ProgramCommand(void);

// Starts a command with DISPLAY pointing at the session (or as env says)
ProgramRun StartProgram(const XSession *session, const std::vector<std::string> &command, const Environment &env = {},
                        const Launch &launch = {});
bool FindWindowByPid(XSession &session, ProgramRun &run, double timeout = defaultTimeout);
bool FindWindowByTitle(XSession &session, ProgramRun &run, const std::string &title, double timeout = defaultTimeout);
// Its window in any state, mapped or not
bool FindAnyWindowByPid(XSession &session, ProgramRun &run, double timeout = defaultTimeout);
// The test as a window manager that takes its time: map requests come to the
// test (on a session without openbox), which maps a window when it chooses
bool RedirectMapRequests(XSession &session);
void MapWindow(XSession &session, XWindow window);
bool WindowIsMapped(XSession &session, XWindow window);
// Why no window was found: how long the search waited, whether the program still
// runs and how much CPU it used, the last line its log reached, and any window it
// made that nobody mapped; so a slow or stuck start explains itself
std::string MissingWindowReport(XSession &session, ProgramRun &run);
bool WaitExit(ProgramRun &run, double timeout = defaultTimeout);
bool IsRunning(ProgramRun &run);
void StopProgram(ProgramRun &run);  // The reader of its output too
void StopStdoutReader(ProgramRun &run);
void RemoveRunFiles(ProgramRun &run);  // Kills it if still running, then reaps it
std::string ReadFile(const std::string &path);
bool FileContains(const std::string &path, const std::string &bytes);  // Fails loudly on a missing file
std::vector<std::string> OutputLines(const ProgramRun &run);
bool AnyLineContains(const std::vector<std::string> &lines, const std::string &text);
std::string LowerAscii(std::string text);  // Windows' names are compared so

// What the kernel says of a running process (/proc/PID/stat); false once it is gone
struct ProcessStat
{
    std::string name;  // The kernel keeps its first 15 bytes
    pid_t parent = -1;
    double cpuSeconds = 0.0;  // User and system
};
bool ReadProcessStat(pid_t pid, ProcessStat &stat);
// Every file a process has mapped (/proc/PID/maps), by the path it was mapped by
std::set<std::string> MappedFiles(pid_t pid);
std::string ExitDescription(const ProgramRun &run);
bool ExitedWithZero(const ProgramRun &run);

// Window facts read from the server
std::string WindowName(XSession &session, XWindow window);     // WM_NAME
std::string WindowNetName(XSession &session, XWindow window);  // _NET_WM_NAME (UTF-8)
// WM_CLASS: the instance and the class name, which desktops match to a desktop entry
bool WindowClass(XSession &session, XWindow window, std::string &instance, std::string &className);
bool WindowSize(XSession &session, XWindow window, int &width, int &height);
bool WindowSizeLimits(XSession &session, XWindow window, int &minW, int &minH, int &maxW, int &maxH);
bool WindowOrigin(XSession &session, XWindow window, int &rootX, int &rootY);  // Client area on the screen
// The window manager's frame around it (_NET_FRAME_EXTENTS)
bool WindowFrameExtents(XSession &session, XWindow window, int &left, int &right, int &top, int &bottom);
// Every picture the window offers a title bar or task bar as its icon (_NET_WM_ICON)
std::vector<RgbaPicture> WindowIcons(XSession &session, XWindow window);

// Input through XTEST; every press is released, even on failure
void MovePointer(XSession &session, XWindow window, int x, int y);  // Window coordinates
void MovePointerRoot(XSession &session, int x, int y);
void WheelNotches(XSession &session, int button, int count);  // 4 forward, 5 back
void TapKey(XSession &session, unsigned long keysym);
// Presses the keys in order, holds them for a few frames, releases them in reverse
void HoldKeys(XSession &session, const std::vector<unsigned long> &keysyms, int milliseconds);
void FocusWindow(XSession &session, XWindow window);
void SendCloseRequest(XSession &session, XWindow window);  // _NET_CLOSE_WINDOW
// What a title bar's minimise control and a task bar's entry ask of the window
// manager: WM_CHANGE_STATE to IconicState, and _NET_ACTIVE_WINDOW back
void MinimiseWindow(XSession &session, XWindow window);
void RestoreWindow(XSession &session, XWindow window);
// What a window manager asks to tell a hung window from a live one: a _NET_WM_PING
// the window must send back to the root within the timeout
bool AnswersPing(XSession &session, XWindow window, double timeout = defaultTimeout);
// A white window over the whole of another, mapped and shown; removing it leaves
// the other to be drawn again where the server keeps no copy of it
XWindow CoverWindow(XSession &session, XWindow window);
void RemoveCover(XSession &session, XWindow cover);
void ReleaseHeldInput(XSession &session);

// Pixels of a window's client area, or of a part of it
Screenshot Grab(XSession &session, XWindow window);
Screenshot GrabRegion(XSession &session, XWindow window, int x, int y, int width, int height);
XWindow ScreenWindow(XSession &session);  // The root: grabs from it show only what is on the screen

// A part of a frame as the oracle draws it (tests/e2e/support/reference.h), and
// where it lies in the window: the harness recognises frames by it and assumes
// nothing of what a frame looks like
struct FrameRegion
{
    int left = 0;
    int top = 0;
    Screenshot picture;
};
// Every ink pixel of expected is ink in shot, a grab of the same region; a picture
// with no ink recognises nothing and never matches
bool ShowsInkOf(const Screenshot &shot, const Screenshot &expected);
// Polls until a grab of the region shows its ink. point puts the pointer where the
// region was drawn for, again on every poll, since the window manager may still move
// the window; grab reads a region of the window
bool WaitForRegion(const FrameRegion &region, const std::function<void()> &point,
                   const std::function<Screenshot(int x, int y, int width, int height)> &grab, double timeout);
// The same on an X window, the pointer moved through XTEST to (x, y)
bool RegionShownAt(XSession &session, XWindow window, int x, int y, const FrameRegion &region,
                   double timeout = defaultTimeout);

// Polls until the condition holds or the timeout passes
bool WaitUntil(const std::function<bool()> &condition, double timeout = defaultTimeout, int pollMs = 10);
double Seconds(void);  // Monotonic clock

}  // namespace harness

#endif  // HALVERNOOK_HARNESS_H
