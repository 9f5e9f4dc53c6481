// Wayland side of the end-to-end harness: weston in the private X session (its
// x11 backend, so XTEST input reaches clients through weston's seat) or headless,
// the program as a native Wayland client, and where weston shows it

#ifndef HALVERNOOK_WESTON_H
#define HALVERNOOK_WESTON_H

#include "e2e.h"

#include <string>

namespace e2e
{

constexpr int outputWidth = 1920;
constexpr int outputHeight = 1080;
// XCURSOR_THEME of the invisible pointers, found under a session's cursorDir
const char *const invisibleCursorTheme = "halvernook-invisible";

struct WestonSession
{
    int scale = 1;           // Output scale: the output window is this many times outputWidth x outputHeight
    XSession x;              // Xvfb without a window manager; empty for headless
    std::string runtimeDir;  // Private XDG_RUNTIME_DIR, mode 0700
    std::string socketName;  // WAYLAND_DISPLAY for the clients
    std::string cursorDir;   // XCURSOR_PATH with a theme of invisible pointers
    ProgramRun weston;       // weston itself; weston.window is its x11 output
};

enum class WestonBackend
{
    X11,       // A window on the session's Xvfb, with a seat fed by the X server
    Headless,  // No output window and no seat at all
};

// Xvfb (x11 backend only), then weston on a socket in a private runtime folder;
// a scaled output shows each logical pixel as scale x scale of its window's pixels
bool StartWestonSession(WestonSession &session, WestonBackend backend, std::string &error, int scale = 1);
// Weston alone, on a session whose X server runs; for a fresh compositor per test
bool StartWeston(WestonSession &session, WestonBackend backend, std::string &error);
void StopWeston(WestonSession &session, int signal);  // Then reaps it; SIGKILL if it lingers
void StopWestonSession(WestonSession &session);

// What a client of this weston needs: WAYLAND_DISPLAY and XDG_RUNTIME_DIR set,
// DISPLAY and XDG_SESSION_TYPE unset, and the invisible pointer theme, because
// weston draws the pointer into its output and it would cover the hub dot
Environment WaylandClientEnvironment(const WestonSession &session);

// Weston's output as its x11 window shows it, panel and all
Screenshot GrabOutput(WestonSession &session);

// The client's pixel origin in the output: the one place where a 1600x900 block
// holds nothing but black and ink. Weston places new windows at random and draws
// its own desktop around them, so the block is unique once the window has
// appeared; a caller confirms it by matching the modelled frame there
bool LocateClient(const Screenshot &output, int &originX, int &originY, int &candidates);
// The same on a scaled output, where the client is scale times as large and weston's
// filtering blends ink and black at its edges
bool LocateScaledClient(const Screenshot &output, int scale, int &originX, int &originY, int &candidates);

// Asks weston's x11 output window to close, as the X desktop would when its
// close control is used: weston then ends its session
void CloseOutputWindow(WestonSession &session);

// Weston's x11 backend follows the X pointer by relative moves from the last
// position it saw; when its window appears under the pointer before its output
// is set up, it keeps a wrong start and every later move lands off by as much
// (about one start in ten here). Making it see the pointer enter again fixes that
void SyncWestonPointer(WestonSession &session);

// Holds a button down for about three frames, as a hand does: raylib polls once
// a frame, and a press and release inside one frame never reach it
void ClickButton(XSession &session, int button);

// Writes a cursor theme whose pointers are a single transparent pixel
bool WriteInvisibleCursorTheme(const std::string &path, const std::string &theme);

// Stand-ins for a display server at a socket path: one that died and left its
// socket behind (nobody listens), and one that listens; AcceptAndHangUp then takes
// one connection and closes it, as a compositor that dies during a client's start,
// and AcceptConnection takes one and keeps it (the caller closes it), as a server
// that never answers
bool MakeStaleSocket(const std::string &path);
int ListenOnSocket(const std::string &path);  // A non-blocking listener, or -1
bool AcceptAndHangUp(int listener, double timeout = defaultTimeout);
int AcceptConnection(int listener, double timeout = defaultTimeout);  // Or -1

// A fresh private runtime folder (mode 0700) inside the session's work folder
std::string MakeRuntimeDir(const WestonSession &session, const std::string &name);

}  // namespace e2e

#endif  // HALVERNOOK_WESTON_H
