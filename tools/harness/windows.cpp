// Windows on the X server: finding the program's, what the server knows of it, and
// what a window manager or a task bar asks of it

#include "harness.h"
#include "internal.h"

#include <X11/Xlib.h>

#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cstring>
#include <sstream>

namespace harness
{

using namespace internal;

namespace
{

// Set from an X error handler, which is a plain function pointer and so cannot capture a local
// variable.
bool redirectRefused = false;

// False makes the server create an atom it does not know yet, so a name new to it still gives a
// usable value.
Atom GetAtom(Display *display, const char *name)
{
    return XInternAtom(display, name, False);
}

// Up to maxItems 32-bit items of a property of the given type (AnyPropertyType:
// any); Xlib hands them over as longs
std::vector<unsigned long> CardinalItems(Display *display, Window window, Atom property, long maxItems,
                                         Atom requestType = AnyPropertyType)
{
    Atom type = None;
    int format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char *data = nullptr;
    std::vector<unsigned long> items;
    // A property that is absent still gives Success, with format 0, so the format has to be
    // checked before the data is read.
    if ((XGetWindowProperty(display, window, property, 0, maxItems, False, requestType, &type, &format, &count,
                            &remaining, &data) == Success) &&
        data && (format == 32))
    {
        const unsigned long *values = (const unsigned long *)data;
        items.assign(values, values + count);
    }
    // Xlib allocates the data even if its format was not the one wanted, so it is freed outside
    // the check.
    if (data) XFree(data);
    return items;
}

// A window without the property gives no items and so does not match.
bool HasPid(Display *display, Window window, pid_t pid)
{
    std::vector<unsigned long> items = CardinalItems(display, window, GetAtom(display, "_NET_WM_PID"), 1);
    return (items.size() == 1) && (items[0] == (unsigned long)pid);
}

// Viewable means that the window and all its ancestors are mapped; a window inside an unmapped
// frame fails.
bool WindowIsViewable(Display *display, Window window)
{
    XWindowAttributes attributes;
    return XGetWindowAttributes(display, window, &attributes) && (attributes.map_state == IsViewable);
}

// Depth-first over the whole tree: works with and without a window manager
Window FindWindow(Display *display, Window root, const std::function<bool(Window)> &match)
{
    Window rootReturn = 0, parent = 0;
    Window *children = nullptr;
    unsigned int count = 0;
    // A window that vanished during the walk fails here and counts as having no match beneath it.
    // The window the walk starts from is not itself tested.
    if (!XQueryTree(display, root, &rootReturn, &parent, &children, &count)) return 0;
    Window found = 0;
    for (unsigned int i = 0; (i < count) && !found; i++)
    {
        // A child is tested before its own children, so of two nested windows that match, the
        // outer one is returned.
        if (match(children[i]))
            found = children[i];
        else
            found = FindWindow(display, children[i], match);
    }
    if (children) XFree(children);
    return found;
}

// Waits for a window that matches, as the program's, and notes how long it took
bool WaitForWindow(XSession &session, ProgramRun &run, const std::function<bool(Window)> &match, double timeout)
{
    Display *display = session.display;
    double start = Seconds();
    bool found = WaitUntil(
        [&]
        {
            // Written at each try, so a wait that runs out leaves 0 here and not a window from an
            // earlier search.
            run.window = FindWindow(display, DefaultRootWindow(display), match);
            return run.window != 0;
        },
        timeout, 20);
    // Noted after a failure too, for MissingWindowReport to print.
    run.windowSearch = Seconds() - start;
    return found;
}

// The window whose _NET_WM_PID is the program's
bool FindPidWindow(XSession &session, ProgramRun &run, double timeout, bool viewable)
{
    Display *display = session.display;
    // With viewable false, a window that is made but not yet mapped matches as well.
    auto match = [&](Window window)
    { return HasPid(display, window, run.pid) && (!viewable || WindowIsViewable(display, window)); };
    return WaitForWindow(session, run, match, timeout);
}

}  // namespace

// Waits until the window can be seen, so it is ready for input or a picture once this gives true.
bool FindWindowByPid(XSession &session, ProgramRun &run, double timeout)
{
    return FindPidWindow(session, run, timeout, true);
}

// Also accepts a window that nobody has mapped, such as one held back while RedirectMapRequests is
// in force.
bool FindAnyWindowByPid(XSession &session, ProgramRun &run, double timeout)
{
    return FindPidWindow(session, run, timeout, false);
}

// Puts the harness in the window manager's place: while it holds the redirect, other programs'
// requests to map top-level windows are not carried out but reported to it. MapWindow then maps
// them. Gives false if another client has the redirect already.
bool RedirectMapRequests(XSession &session)
{
    // Only one client may hold the redirect: this fails while a window manager runs
    XErrorHandler previous = XSetErrorHandler(
        [](Display *, XErrorEvent *) -> int
        {
            redirectRefused = true;
            return 0;
        });
    // Cleared first, so a refusal from an earlier call does not count against this one.
    redirectRefused = false;
    XSelectInput(session.display, DefaultRootWindow(session.display), SubstructureRedirectMask);
    // Errors arrive some time after the request. The sync brings this one in while the handler is
    // still in place and before the flag is read.
    XSync(session.display, False);
    XSetErrorHandler(previous);
    return !redirectRefused;
}

// The redirect does not apply to the client that holds it, so this maps the window at once after
// RedirectMapRequests.
void MapWindow(XSession &session, XWindow window)
{
    XMapWindow(session.display, window);
    XSync(session.display, False);
}

// Looks at the window alone: one that is mapped inside an unmapped parent still counts, unlike in
// WindowIsViewable.
bool WindowIsMapped(XSession &session, XWindow window)
{
    XWindowAttributes attributes;
    return XGetWindowAttributes(session.display, window, &attributes) && (attributes.map_state != IsUnmapped);
}

// Needs the exact title on a viewable window and does not look at the pid, so the window found can
// belong to another process.
bool FindWindowByTitle(XSession &session, ProgramRun &run, const std::string &title, double timeout)
{
    Display *display = session.display;
    auto match = [&](Window window)
    { return (WindowName(session, window) == title) && WindowIsViewable(display, window); };
    return WaitForWindow(session, run, match, timeout);
}

// Gathers the reasons a window may be missing into one text: the time waited, the program's state,
// its log, windows it made and its standard error. It takes one look at each and does not wait.
std::string MissingWindowReport(XSession &session, ProgramRun &run)
{
    std::ostringstream report;
    report.setf(std::ios::fixed);
    report.precision(1);
    if (run.windowSearch > 0.0) report << "no window after waiting " << run.windowSearch << " s; ";
    report << (Seconds() - run.started) << " s since the program started; ";
    if (IsRunning(run))
        report << "the program is still running and has used " << CpuSeconds(run.pid) << " s of CPU";
    else
        report << "the program ended: " << ExitDescription(run);

    std::vector<std::string> lines = OutputLines(run);
    if (lines.empty())
        report << "\nits log is empty";
    else
        report << "\nits log stopped at line " << lines.size() << ": " << lines.back();
    // A short log whole: a start that ended early says why there
    if (!lines.empty() && (lines.size() <= 12))
    {
        // The line above has shown the last line alone, so a log of up to 12 lines is repeated
        // here in full.
        report << "\nits log:";
        for (const std::string &line : lines) report << "\n  " << line;
    }

    // A window it made that nobody mapped points at the window manager, not the program
    Display *display = session.display;
    // The connection is null once KillXServer has run; the report then leaves windows out.
    if (display)
    {
        // The title is a second way to know the window, in case it carries no pid. Mapping is not
        // asked for, so a hidden window is found too.
        auto madeByIt = [&](Window window)
        { return HasPid(display, window, run.pid) || (WindowName(session, window) == "Halvernook"); };
        Window made = FindWindow(display, DefaultRootWindow(display), madeByIt);
        XWindowAttributes attributes;
        if (made && XGetWindowAttributes(display, made, &attributes))
        {
            // The window number is in hexadecimal, as X tools print it; the stream must go back to
            // decimal for the sizes.
            report << "\nit has made window 0x" << std::hex << made << std::dec << " (" << attributes.width << "x"
                   << attributes.height << "), "
                   << ((attributes.map_state == IsUnmapped) ? "which nobody has mapped" : "mapped but not viewable");
        }
        else
        {
            report << "\nit has made no window";
        }
    }

    std::string errors = ReadFile(run.errorPath);
    if (!errors.empty()) report << "\nstandard error:\n" << errors;
    return report.str();
}

// Reads the older WM_NAME property, while WindowNetName reads _NET_WM_NAME. No name and a vanished
// window both give an empty string.
std::string WindowName(XSession &session, Window window)
{
    char *name = nullptr;
    std::string result;
    if (XFetchName(session.display, window, &name) && name) result = name;
    if (name) XFree(name);
    return result;
}

std::string WindowNetName(XSession &session, Window window)
{
    Atom type = None;
    int format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char *data = nullptr;
    std::string result;
    Atom utf8 = GetAtom(session.display, "UTF8_STRING");
    // The length is in units of four bytes, so 1024 allows a title of up to 4096 bytes. A property
    // of another type comes back without its data.
    if ((XGetWindowProperty(session.display, window, GetAtom(session.display, "_NET_WM_NAME"), 0, 1024, False, utf8,
                            &type, &format, &count, &remaining, &data) == Success) &&
        data && (type == utf8))
    {
        result.assign((const char *)data, count);
    }
    if (data) XFree(data);
    return result;
}

// On false both strings are left as they were; a part the server has no text for becomes empty.
bool WindowClass(XSession &session, Window window, std::string &instance, std::string &className)
{
    XClassHint hint = {};
    if (!XGetClassHint(session.display, window, &hint)) return false;
    instance = hint.res_name ? hint.res_name : "";
    className = hint.res_class ? hint.res_class : "";
    if (hint.res_name) XFree(hint.res_name);
    if (hint.res_class) XFree(hint.res_class);
    return true;
}

// The size is that of the window itself, without the frame a window manager puts around it. On
// false the outputs are unchanged.
bool WindowSize(XSession &session, Window window, int &width, int &height)
{
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(session.display, window, &attributes)) return false;
    width = attributes.width;
    height = attributes.height;
    return true;
}

// Needs both a minimum and a maximum: a window that sets just one gives false, with the outputs
// unchanged.
bool WindowSizeLimits(XSession &session, Window window, int &minW, int &minH, int &maxW, int &maxH)
{
    XSizeHints hints;
    long supplied = 0;
    if (!XGetWMNormalHints(session.display, window, &hints, &supplied)) return false;
    if (!(hints.flags & PMinSize) || !(hints.flags & PMaxSize)) return false;
    minW = hints.min_width;
    minH = hints.min_height;
    maxW = hints.max_width;
    maxH = hints.max_height;
    return true;
}

// Translates the window's own corner to the root. Its x and y attributes would not do, as they
// count from the parent, which is the frame under many window managers.
bool WindowOrigin(XSession &session, Window window, int &rootX, int &rootY)
{
    Window child = 0;
    return XTranslateCoordinates(session.display, window, DefaultRootWindow(session.display), 0, 0, &rootX, &rootY,
                                 &child);
}

// The property lists the sides in this order. Fewer than four values, as when no window manager
// has set it, give false.
bool WindowFrameExtents(XSession &session, Window window, int &left, int &right, int &top, int &bottom)
{
    std::vector<unsigned long> values =
        CardinalItems(session.display, window, GetAtom(session.display, "_NET_FRAME_EXTENTS"), 4, XA_CARDINAL);
    if (values.size() != 4) return false;
    left = (int)values[0];
    right = (int)values[1];
    top = (int)values[2];
    bottom = (int)values[3];
    return true;
}

std::vector<RgbaPicture> WindowIcons(XSession &session, Window window)
{
    // Up to a few 256x256 pictures
    std::vector<unsigned long> values =
        CardinalItems(session.display, window, GetAtom(session.display, "_NET_WM_ICON"), 1 << 20, XA_CARDINAL);
    size_t count = values.size();
    std::vector<RgbaPicture> icons;
    size_t at = 0;
    // Width, height, then width * height ARGB values, for each picture in turn
    while (at + 2 <= count)
    {
        RgbaPicture icon;
        icon.width = (int)values[at];
        icon.height = (int)values[at + 1];
        // Widened before multiplying, so large sizes from the property do not overflow an int.
        size_t pixels = (size_t)icon.width * (size_t)icon.height;
        at += 2;
        // With a bad size the start of the next picture is unknown, so reading stops and the
        // pictures before it are kept. Comparing with count - at cannot wrap, since the loop has
        // checked that both header items are there.
        if ((icon.width <= 0) || (icon.height <= 0) || (pixels > count - at)) break;
        icon.rgba.resize(pixels * 4);
        for (size_t i = 0; i < pixels; i++)
        {
            unsigned long argb = values[at + i];
            // Moves alpha from the front to the end: 0x80112233 becomes 0x11, 0x22, 0x33, 0x80.
            icon.rgba[i * 4 + 0] = (uint8_t)(argb >> 16);
            icon.rgba[i * 4 + 1] = (uint8_t)(argb >> 8);
            icon.rgba[i * 4 + 2] = (uint8_t)argb;
            icon.rgba[i * 4 + 3] = (uint8_t)(argb >> 24);
        }
        // A 16x16 picture takes 2 + 256 items, so the next one starts 258 after it.
        at += pixels;
        icons.push_back(std::move(icon));
    }
    return icons;
}

// Asks again every 20 ms until the server names this window as the focus, because a request fails
// while the window is not viewable, and a window manager may move the focus. It returns nothing,
// even when time runs out.
void FocusWindow(XSession &session, Window window)
{
    WaitUntil(
        [&]
        {
            XRaiseWindow(session.display, window);
            XSetInputFocus(session.display, window, RevertToParent, CurrentTime);
            XSync(session.display, False);
            Window focus = 0;
            int revert = 0;
            XGetInputFocus(session.display, &focus, &revert);
            return focus == window;
        },
        defaultTimeout, 20);
}

namespace
{

// A request about a window to the window manager, as pagers and task bars send them
void AskWindowManager(XSession &session, Window window, const char *type, long first, long second)
{
    XEvent event;
    // Clears the three data items not set below, which would otherwise carry stray stack values to
    // the window manager.
    std::memset(&event, 0, sizeof(event));
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = GetAtom(session.display, type);
    event.xclient.format = 32;
    event.xclient.data.l[0] = first;
    event.xclient.data.l[1] = second;
    // Goes to the root with these two masks because a window manager listens there; with none
    // running, nothing acts on the request.
    XSendEvent(session.display, DefaultRootWindow(session.display), False,
               SubstructureRedirectMask | SubstructureNotifyMask, &event);
    XFlush(session.display);
}

}  // namespace

void SendCloseRequest(XSession &session, Window window)
{
    // The time, then 2: sent as by a pager or task bar
    AskWindowManager(session, window, "_NET_CLOSE_WINDOW", CurrentTime, 2);
}

// Sends a request to the window manager and returns without waiting, so the window may still be
// mapped just afterwards.
void MinimiseWindow(XSession &session, Window window)
{
    XIconifyWindow(session.display, window, DefaultScreen(session.display));
    XFlush(session.display);
}

void RestoreWindow(XSession &session, Window window)
{
    // 2, as a task bar asks, then the time
    AskWindowManager(session, window, "_NET_ACTIVE_WINDOW", 2, CurrentTime);
}

// Sends the window a ping and waits for the program to send it back to the root. An answer shows
// that its event loop is still turning, which a live process alone does not.
bool AnswersPing(XSession &session, Window window, double timeout)
{
    Display *display = session.display;
    Window root = DefaultRootWindow(display);
    XWindowAttributes rootAttributes;
    // XSelectInput replaces this client's whole mask on the root. The present one is read so that
    // it can be kept while listening, a redirect included, and put back afterwards.
    XGetWindowAttributes(display, root, &rootAttributes);
    // The answer is the ping itself, sent to the root for its structure's listeners
    XSelectInput(display, root, rootAttributes.your_event_mask | SubstructureNotifyMask);

    static long pingCount = 0;
    // Each ping gets its own stamp, 4243 for the first and 4244 for the next, so a late answer to
    // an earlier one does not match.
    const long stamp = 4242 + ++pingCount;
    const Atom ping = GetAtom(display, "_NET_WM_PING");
    XEvent event;
    std::memset(&event, 0, sizeof(event));
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = GetAtom(display, "WM_PROTOCOLS");
    event.xclient.format = 32;
    event.xclient.data.l[0] = (long)ping;
    event.xclient.data.l[1] = stamp;
    event.xclient.data.l[2] = (long)window;
    // With no event mask, the server delivers the event to the client that created the window.
    XSendEvent(display, window, False, NoEventMask, &event);
    XFlush(display);

    bool answered = WaitUntil(
        [&]
        {
            XEvent reply;
            // Takes the root's waiting client messages out of the queue one by one without
            // blocking. Those that do not match are dropped.
            while (XCheckTypedWindowEvent(display, root, ClientMessage, &reply))
            {
                const XClientMessageEvent &message = reply.xclient;
                if (((Atom)message.data.l[0] == ping) && (message.data.l[1] == stamp) &&
                    ((Window)message.data.l[2] == window))
                    return true;
            }
            return false;
        },
        timeout);
    XSelectInput(display, root, rootAttributes.your_event_mask);
    XSync(display, False);
    return answered;
}

// Puts a plain white window over this one, at the same place and size. Gives 0 if either cannot be
// read; otherwise the caller has to hand the result to RemoveCover.
XWindow CoverWindow(XSession &session, Window window)
{
    Display *display = session.display;
    int x = 0, y = 0, width = 0, height = 0;
    if (!WindowOrigin(session, window, x, y) || !WindowSize(session, window, width, height)) return 0;
    XSetWindowAttributes attributes;
    // Keeps a window manager from framing or moving the cover, so it stays exactly over the
    // window.
    attributes.override_redirect = True;
    attributes.background_pixel = WhitePixel(display, DefaultScreen(display));
    Window cover =
        XCreateWindow(display, DefaultRootWindow(display), x, y, (unsigned)width, (unsigned)height, 0, CopyFromParent,
                      InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel, &attributes);
    XMapRaised(display, cover);
    XSync(display, False);
    // Shown once the screen there is white
    WaitUntil(
        [&]
        {
            // Samples the middle of the screen area: for an 800x600 window at 100, 50 that is from
            // 500, 350. Reading the root shows what is on top there. The cover is returned even if
            // white never appears.
            Screenshot shot = GrabRegion(session, DefaultRootWindow(display), x + width / 2, y + height / 2, 8, 8);
            return !shot.rgb.empty() &&
                   std::all_of(shot.rgb.begin(), shot.rgb.end(), [](unsigned char value) { return value == 255; });
        });
    return cover;
}

// Accepts the 0 that CoverWindow gives on failure. After the sync the server has removed the
// cover, though the window below may not have redrawn yet.
void RemoveCover(XSession &session, XWindow cover)
{
    if (!cover) return;
    XDestroyWindow(session.display, cover);
    XSync(session.display, False);
}

}  // namespace harness
