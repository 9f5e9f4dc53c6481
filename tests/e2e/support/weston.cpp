// Weston sessions for the end-to-end tests

#include "weston.h"

#include "reference.h"

#include <X11/Xlib.h>

#include <X11/Xutil.h>
#include <X11/Xcursor/Xcursor.h>
#include <X11/extensions/XTest.h>

#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <thread>

namespace e2e
{

namespace
{

const char *const outputClass = "Weston Compositor";  // WM_CLASS of its x11 output window

// Every name GLFW, libdecor and weston's own shell ask a theme for
const char *const cursorNames[] = {
    "left_ptr",
    "default",
    "pointer",
    "hand1",
    "text",
    "xterm",
    "top_side",
    "bottom_side",
    "left_side",
    "right_side",
    "top_left_corner",
    "top_right_corner",
    "bottom_left_corner",
    "bottom_right_corner",
    "n-resize",
    "s-resize",
    "w-resize",
    "e-resize",
    "nw-resize",
    "ne-resize",
    "sw-resize",
    "se-resize",
    "grabbing",
    "watch",
    "crosshair",
    "move",
    "dnd-move",
    "all-scroll",
};

// Exact match, with no tolerance: one antialiased or scaled pixel inside a block makes LocateBlock
// reject that position.
bool IsFrameColour(const uint8_t *p)
{
    bool isBlack = (p[0] == 0) && (p[1] == 0) && (p[2] == 0);
    bool isInk = (p[0] == ink[0]) && (p[1] == ink[1]) && (p[2] == ink[2]);
    return isBlack || isInk;
}

// Ink blended with black in some proportion, as a filter that scales the frame makes it
bool IsInkOnBlackBlend(const uint8_t *p)
{
    // The red channel gives the proportion, and green and blue must follow it within 2 levels,
    // which absorbs rounding. At t = 0.5 they must be close to half the ink's own values; pure
    // black gives t = 0 and passes.
    double t = p[0] / (double)ink[0];
    return (std::abs(p[1] - t * ink[1]) <= 2.0) && (std::abs(p[2] - t * ink[2]) <= 2.0);
}

// The one place where a width x height block holds only pixels that pass the test
bool LocateBlock(const Screenshot &output, int width, int height, bool (*passes)(const uint8_t *), int &originX,
                 int &originY, int &candidates)
{
    // Set before the size check, so a caller reads 0 rather than an old count when the output is
    // smaller than the block.
    candidates = 0;
    if ((output.width < width) || (output.height < height)) return false;

    // Summed-area table of passing pixels, one row and column of zeros in front
    const int w = output.width, h = output.height;
    std::vector<int> sums((size_t)(w + 1) * (size_t)(h + 1), 0);
    auto at = [&](int x, int y) -> int & { return sums[(size_t)y * (size_t)(w + 1) + (size_t)x]; };
    for (int y = 0; y < h; y++)
    {
        int row = 0;
        for (int x = 0; x < w; x++)
        {
            row += passes(output.At(x, y)) ? 1 : 0;
            // Each entry counts the passing pixels above and to the left of it: the entry over it
            // covers the earlier rows, and row adds this one up to x.
            at(x + 1, y + 1) = at(x + 1, y) + row;
        }
    }

    const int full = width * height;
    for (int y = 0; y + height <= h; y++)
    {
        for (int x = 0; x + width <= w; x++)
        {
            // The four corners give the block's count without visiting its pixels. With every
            // pixel passing, a 2x2 block at (1, 1) gives 9 - 3 - 3 + 1 = 4, which equals full.
            int count = at(x + width, y + height) - at(x, y + height) - at(x + width, y) + at(x, y);
            if (count == full)
            {
                candidates++;
                originX = x;
                originY = y;
            }
        }
    }
    // A lone match is required because a client beside black pixels fits at several offsets: one
    // extra black column along its edge already makes two candidates. The origin then holds the
    // last match, so it means something only when this returns true.
    return candidates == 1;
}

// With no window manager the output window is a child of the root
XWindow FindOutputWindow(XSession &session)
{
    Display *display = session.display;
    Window rootReturn = 0, parent = 0;
    Window *children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, DefaultRootWindow(display), &rootReturn, &parent, &children, &count)) return 0;
    XWindow found = 0;
    for (unsigned int i = 0; (i < count) && !found; i++)
    {
        // Starts as nulls so the frees below skip names that were never filled in; Xlib allocates
        // both strings, and they are freed for matching and other windows alike.
        XClassHint hint = { nullptr, nullptr };
        XWindowAttributes attributes;
        if (XGetClassHint(display, children[i], &hint) && hint.res_class &&
            (std::strcmp(hint.res_class, outputClass) == 0) &&
            XGetWindowAttributes(display, children[i], &attributes) && (attributes.map_state == IsViewable))
        {
            found = children[i];
        }
        if (hint.res_name) XFree(hint.res_name);
        if (hint.res_class) XFree(hint.res_class);
    }
    if (children) XFree(children);
    return found;
}

// Anything else at the path, such as a plain file, does not count, and neither does a missing
// entry.
bool IsSocket(const std::string &path)
{
    struct stat info;
    return (stat(path.c_str(), &info) == 0) && S_ISSOCK(info.st_mode);
}

bool SocketAddress(const std::string &path, sockaddr_un &address)
{
    std::memset(&address, 0, sizeof(address));
    address.sun_family = AF_UNIX;
    // A path must leave room for its terminating null, since the copy below takes size() + 1
    // bytes. Longer ones are refused rather than cut, which would name another socket.
    if (path.size() >= sizeof(address.sun_path)) return false;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return true;
}

}  // namespace

// Binding creates the entry in the file system and closing the descriptor does not remove it, so
// what stays is a socket nobody listens on: connecting to it is refused. The path must not exist
// yet, or bind fails.
bool MakeStaleSocket(const std::string &path)
{
    sockaddr_un address;
    if (!SocketAddress(path, address)) return false;
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    bool bound = bind(fd, (const sockaddr *)&address, sizeof(address)) == 0;
    close(fd);
    return bound && IsSocket(path);
}

// Returns a descriptor the caller must close, or -1. It is non-blocking so that AcceptConnection
// can poll it; on a blocking one accept4 would sit past the timeout.
int ListenOnSocket(const std::string &path)
{
    sockaddr_un address;
    if (!SocketAddress(path, address)) return -1;
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return -1;
    if ((bind(fd, (const sockaddr *)&address, sizeof(address)) != 0) || (listen(fd, 4) != 0))
    {
        close(fd);
        return -1;
    }
    return fd;
}

int AcceptConnection(int listener, double timeout)
{
    int client = -1;
    // While no client waits, accept4 gives -1 and the wait tries again. The accepted descriptor
    // does not inherit the listener's non-blocking mode on Linux, and the caller owns it.
    WaitUntil([&] { return (client = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC)) >= 0; }, timeout, 5);
    return client;
}

// The client sees its connection succeed and then end, unlike the refusal a stale socket gives.
bool AcceptAndHangUp(int listener, double timeout)
{
    int client = AcceptConnection(listener, timeout);
    if (client < 0) return false;
    close(client);
    return true;
}

std::string MakeRuntimeDir(const WestonSession &session, const std::string &name)
{
    std::string dir = session.x.workDir + "/" + name;
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
    // The folder is for its owner alone, as the XDG rules ask of a runtime folder. mkdir also
    // fails if the old one could not be removed, so a returned path is a new, empty folder;
    // failure gives an empty string.
    if (mkdir(dir.c_str(), 0700) != 0) return "";
    return dir;
}

// Writes the same transparent pixel under each name in cursorNames. A visible cursor over the
// client would put other colours into its block, and LocateClient would no longer find it.
bool WriteInvisibleCursorTheme(const std::string &path, const std::string &theme)
{
    std::string dir = path + "/" + theme + "/cursors";
    std::error_code failed;
    std::filesystem::create_directories(dir, failed);
    if (failed) return false;

    XcursorImage *image = XcursorImageCreate(1, 1);
    if (!image) return false;
    image->size = 24;  // The size GLFW asks for when XCURSOR_SIZE is unset
    image->xhot = 0;
    image->yhot = 0;
    image->pixels[0] = 0;  // Fully transparent
    bool written = true;
    for (const char *name : cursorNames)
    {
        XcursorImages *images = XcursorImagesCreate(1);
        if (!images)
        {
            written = false;
            break;
        }
        images->images[0] = image;
        images->nimage = 1;
        written = XcursorFilenameSaveImages((dir + "/" + name).c_str(), images) == XcursorTrue;
        images->nimage = 0;  // The one image is ours and freed below
        XcursorImagesDestroy(images);
        if (!written) break;
    }
    XcursorImageDestroy(image);
    return written;
}

bool StartWeston(WestonSession &session, WestonBackend backend, std::string &error)
{
    std::vector<std::string> command = { "weston", "--socket=" + session.socketName, "--no-config",
                                         // Never dim or lock the output during a long test
                                         "--idle-time=0" };
    if (session.scale != 1) command.push_back("--scale=" + std::to_string(session.scale));
    Environment env;
    env.set = { { "XDG_RUNTIME_DIR", session.runtimeDir },
                { "XCURSOR_PATH", session.cursorDir },
                { "XCURSOR_THEME", invisibleCursorTheme } };
    env.unset = { "XDG_SESSION_TYPE", "WAYLAND_SOCKET" };
    if (backend == WestonBackend::X11)
    {
        // Goes in right after the program's name, which must stay first in the command.
        command.insert(command.begin() + 1, "--backend=x11-backend.so");
        command.push_back("--width=" + std::to_string(outputWidth));
        command.push_back("--height=" + std::to_string(outputHeight));
    }
    else
    {
        command.insert(command.begin() + 1, "--backend=headless-backend.so");
        env.unset.push_back("DISPLAY");
    }

    std::string socketPath = session.runtimeDir + "/" + session.socketName;
    std::error_code ignored;
    // A socket left by an earlier weston would satisfy the wait below before the new one had
    // opened its own.
    std::filesystem::remove(socketPath, ignored);
    std::filesystem::remove(socketPath + ".lock", ignored);
    session.weston = StartProgram(&session.x, command, env);

    auto logOf = [&] { return ReadFile(session.weston.errorPath) + ReadFile(session.weston.outputPath); };
    // The wait ends early if weston dies. The second check catches a process that opened its
    // socket and then exited.
    if (!WaitUntil([&] { return IsSocket(socketPath) || !IsRunning(session.weston); }) || !IsRunning(session.weston))
    {
        error = "weston did not open its socket (" + ExitDescription(session.weston) + "):\n" + logOf();
        return false;
    }
    if (backend == WestonBackend::Headless) return true;

    if (!WaitUntil([&] { return (session.weston.window = FindOutputWindow(session.x)) != 0; }))
    {
        error = "weston's x11 output window never appeared:\n" + logOf();
        return false;
    }
    int width = 0, height = 0;
    // At scale 2 the window must be twice outputWidth by twice outputHeight.
    if (!WindowSize(session.x, session.weston.window, width, height) || (width != outputWidth * session.scale) ||
        (height != outputHeight * session.scale))
    {
        error = "weston's output window is " + std::to_string(width) + "x" + std::to_string(height);
        return false;
    }
    // Weston's window takes the X focus before any client is there, and keeps it:
    // weston drops a focus-in that arrives apart from its key map and then sends
    // no keys to anyone, so nothing may move the focus off and back later
    FocusWindow(session.x, session.weston.window);
    // Ready when its desktop is drawn: no black block that could pass for a client
    int x = 0, y = 0, candidates = 0;
    // LocateClient failing is not enough: an all-black output larger than a client also fails,
    // with many candidates. The count must be 0.
    if (!WaitUntil(
            [&]
            {
                Screenshot output = GrabOutput(session);
                return output.Valid() && !LocateClient(output, x, y, candidates) && (candidates == 0);
            },
            defaultTimeout, 50))
    {
        error = "weston never drew its desktop:\n" + logOf();
        return false;
    }
    SyncWestonPointer(session);
    return true;
}

bool StartWestonSession(WestonSession &session, WestonBackend backend, std::string &error, int scale)
{
    // Forgets whatever the session held, so a running one has to be stopped first.
    session = WestonSession();
    session.scale = scale;
    if (backend == WestonBackend::X11)
    {
        // No window manager: weston's output window is the whole screen
        if (!StartSession(session.x, error, false, outputWidth * scale, outputHeight * scale)) return false;
    }
    else
    {
        std::string pattern = EnvironmentText("TMPDIR", "/tmp") + "/halvernook-weston-XXXXXX";
        // mkdtemp writes the final name over the X's, so it needs a writable, null-terminated
        // copy.
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back('\0');
        if (!mkdtemp(buffer.data()))
        {
            error = "cannot create a work folder";
            return false;
        }
        session.x.workDir = buffer.data();
    }

    session.runtimeDir = session.x.workDir + "/runtime";
    session.cursorDir = session.x.workDir + "/cursors";
    session.socketName = "halvernook-wayland";
    if (mkdir(session.runtimeDir.c_str(), 0700) != 0)
    {
        error = "cannot create the runtime folder";
        StopWestonSession(session);
        return false;
    }
    if (!WriteInvisibleCursorTheme(session.cursorDir, invisibleCursorTheme))
    {
        error = "cannot write the cursor theme";
        StopWestonSession(session);
        return false;
    }
    if (!StartWeston(session, backend, error))
    {
        StopWestonSession(session);
        return false;
    }
    return true;
}

// Leaves the folders, the cursor theme and the X session in place, so StartWeston can run again on
// the same session. The signal lets a test choose between an orderly end and a sudden one.
void StopWeston(WestonSession &session, int signal)
{
    if (IsRunning(session.weston))
    {
        kill(session.weston.pid, signal);
        WaitExit(session.weston);
    }
    StopProgram(session.weston);
    session.weston.window = 0;
}

void StopWestonSession(WestonSession &session)
{
    // Weston goes first, as its output window lives on the X server that the next call stops.
    StopWeston(session, SIGTERM);
    StopSession(session.x);
}

Environment WaylandClientEnvironment(const WestonSession &session)
{
    Environment env;
    env.set = { { "WAYLAND_DISPLAY", session.socketName },
                { "XDG_RUNTIME_DIR", session.runtimeDir },
                { "XCURSOR_PATH", session.cursorDir },
                { "XCURSOR_THEME", invisibleCursorTheme } };
    // Without DISPLAY a client cannot fall back to X, and an inherited WAYLAND_SOCKET would take
    // precedence over the display named above.
    env.unset = { "DISPLAY", "XDG_SESSION_TYPE", "WAYLAND_SOCKET" };
    return env;
}

Screenshot GrabOutput(WestonSession &session)
{
    if (!session.weston.window) return Screenshot();
    return Grab(session.x, session.weston.window);
}

bool LocateClient(const Screenshot &output, int &originX, int &originY, int &candidates)
{
    return LocateBlock(output, windowWidth, windowHeight, IsFrameColour, originX, originY, candidates);
}

// Looks for a block scale times the frame in each direction, 3200x1800 at scale 2, and accepts
// blends because scaling softens the edges between ink and black.
bool LocateScaledClient(const Screenshot &output, int scale, int &originX, int &originY, int &candidates)
{
    return LocateBlock(output, windowWidth * scale, windowHeight * scale, IsInkOnBlackBlend, originX, originY,
                       candidates);
}

void SyncWestonPointer(WestonSession &session)
{
    // A grab of ours takes the pointer from weston's window and gives it back:
    // weston sees it leave and enter again at the server's true position
    Display *display = session.x.display;
    XGrabPointer(display, DefaultRootWindow(display), False, 0, GrabModeAsync, GrabModeAsync, None, None, CurrentTime);
    // Each XSync waits until the server has handled the request, so the pointer is free again when
    // this returns.
    XSync(display, False);
    XUngrabPointer(display, CurrentTime);
    XSync(display, False);
}

void ClickButton(XSession &session, int button)
{
    // Listed before the press and dropped after the release, so the list includes the button for
    // as long as it is down.
    session.heldButtons.push_back(button);
    XTestFakeButtonEvent(session.display, (unsigned)button, True, CurrentTime);
    // Sends the press before the pause; left in Xlib's buffer, it would reach the server together
    // with the release.
    XFlush(session.display);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    XTestFakeButtonEvent(session.display, (unsigned)button, False, CurrentTime);
    XFlush(session.display);
    session.heldButtons.pop_back();
}

// Asks weston to close as a window manager would, with a WM_DELETE_WINDOW message, and does not
// wait for it to exit.
void CloseOutputWindow(WestonSession &session)
{
    Display *display = session.x.display;
    if (!display || !session.weston.window) return;
    XEvent event;
    std::memset(&event, 0, sizeof(event));
    event.xclient.type = ClientMessage;
    event.xclient.window = session.weston.window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = (long)XInternAtom(display, "WM_DELETE_WINDOW", False);
    event.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the server delivers the message to the client that created the
    // window, which is weston.
    XSendEvent(display, session.weston.window, False, NoEventMask, &event);
    XFlush(display);
}

}  // namespace e2e
