// Input through XTEST, as a hand gives it; every press is released, even on failure

#include "harness.h"

#include <X11/Xlib.h>

#include <X11/extensions/XTest.h>

#include <thread>

namespace harness
{

// Takes root window coordinates. The flush sends the request but does not wait for the server to
// handle it.
void MovePointerRoot(XSession &session, int x, int y)
{
    XTestFakeMotionEvent(session.display, DefaultScreen(session.display), x, y, CurrentTime);
    XFlush(session.display);
}

// The window's place on the root is asked for at each call, so the pointer lands right after a
// window manager has moved or framed the window.
void MovePointer(XSession &session, Window window, int x, int y)
{
    Window child = 0;
    int rootX = 0, rootY = 0;
    XTranslateCoordinates(session.display, window, DefaultRootWindow(session.display), x, y, &rootX, &rootY, &child);
    MovePointerRoot(session, rootX, rootY);
}

// X has no wheel event of its own here: a notch is one press and release of the wheel's button, so
// a count of 3 sends three pairs.
void WheelNotches(XSession &session, int button, int count)
{
    for (int i = 0; i < count; i++)
    {
        // Listed before the press and dropped after the release, so ReleaseHeldInput knows of the
        // button in between.
        session.heldButtons.push_back(button);
        XTestFakeButtonEvent(session.display, (unsigned)button, True, CurrentTime);
        XTestFakeButtonEvent(session.display, (unsigned)button, False, CurrentTime);
        session.heldButtons.pop_back();
    }
    XFlush(session.display);
}

void TapKey(XSession &session, unsigned long keysym)
{
    unsigned keycode = XKeysymToKeycode(session.display, keysym);
    session.heldKeys.push_back(keycode);
    XTestFakeKeyEvent(session.display, keycode, True, CurrentTime);
    // Sends the press on its own, ahead of the release.
    XFlush(session.display);
    XTestFakeKeyEvent(session.display, keycode, False, CurrentTime);
    XFlush(session.display);
    session.heldKeys.pop_back();
}

// Presses the keys in the order given and releases them in reverse, so a modifier given first is
// down around the others: Control, Q goes up as Q, Control.
void HoldKeys(XSession &session, const std::vector<unsigned long> &keysyms, int milliseconds)
{
    for (unsigned long keysym : keysyms)
    {
        unsigned keycode = XKeysymToKeycode(session.display, keysym);
        session.heldKeys.push_back(keycode);
        XTestFakeKeyEvent(session.display, keycode, True, CurrentTime);
    }
    XFlush(session.display);
    // As a hand holds them: raylib polls once a frame
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
    // The list itself drives the release, last key first, so a key still listed from before this
    // call is released too.
    while (!session.heldKeys.empty())
    {
        XTestFakeKeyEvent(session.display, session.heldKeys.back(), False, CurrentTime);
        session.heldKeys.pop_back();
    }
    XFlush(session.display);
}

// Does nothing without a connection, and clearing both lists makes a second call send no releases.
void ReleaseHeldInput(XSession &session)
{
    if (!session.display) return;
    for (int button : session.heldButtons) XTestFakeButtonEvent(session.display, (unsigned)button, False, CurrentTime);
    for (unsigned key : session.heldKeys) XTestFakeKeyEvent(session.display, key, False, CurrentTime);
    session.heldButtons.clear();
    session.heldKeys.clear();
    // Waits until the server has handled the releases, as KillXServer closes the connection right
    // after this call.
    XSync(session.display, False);
}

}  // namespace harness
