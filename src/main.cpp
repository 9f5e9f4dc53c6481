/*******************************************************************************************
*
*   Halvernook - a ring of twenty labels turning around the mouse pointer
*
*   The mouse wheel steps the ring's rotation speed by 0.1 degree per frame; the two
*   readout lines show the base angle and the speed. Escape or the close control ends it.
*   Each frame is UpdateDrawFrame (frame.cpp); a browser calls it from its display
*   refresh, since a page must not block, and the page (shell.html) holds it to the
*   same 60 frames a second that SetTargetFPS gives the desktop; at rest it draws nothing
*   until the next input event.
*
********************************************************************************************/

#include "halvernook.h"

#if defined(__EMSCRIPTEN__)
#include <emscripten/emscripten.h>
#elif !defined(_WIN32)
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>
#endif

// The one place where the program calls the operating system itself: raylib's log
// goes to standard output, which must neither end up in the display connection nor
// end the program when its reader goes away
static void KeepStandardStreamsHarmless(void)
{
#if !defined(_WIN32) && !defined(__EMSCRIPTEN__)
    // A closed descriptor 0, 1 or 2 would be the next one opened, the display's
    // socket among them, and the log would be written into it; open() takes the
    // lowest free number, so each gap is filled with /dev/null in turn
    for (int fd = 0; fd <= 2; fd++)
    {
        if (fcntl(fd, F_GETFD) == -1) open("/dev/null", O_RDWR);
    }

    // A write to a pipe nobody reads fails quietly instead of killing the program
    signal(SIGPIPE, SIG_IGN);
#endif
}

#if defined(HALVERNOOK_WINDOW_ICON)
#include "window_icon.h"

// Title bars and task bars on X11 draw the window's own icon: the package's hicolor
// pictures, built in by cmake/window-icon.cmake (where it says why there). raylib only
// reads the pixels, and GLFW copies them
static void SetProgramIcon(void)
{
    Image icons[windowIconCount] = {};
    for (int i = 0; i < windowIconCount; i++)
    {
        icons[i] = { (void *)windowIconPixels[i], windowIconSizes[i], windowIconSizes[i], 1,
                     PIXELFORMAT_UNCOMPRESSED_R8G8B8A8 };
    }
    SetWindowIcons(icons, windowIconCount);
}
#endif

#if defined(__EMSCRIPTEN__)
// The page (shell.html) stops calling at rest until its next input event, or for as many
// milliseconds as the picture on the canvas stays (none: for ever), and shows the readout's
// two lines as text for assistive technology
EM_JS(void, RestPageUntilInput, (double milliseconds), { Module.restUntilInput(milliseconds); });
EM_JS(void, ShowReadoutInPage, (const char *angleText, const char *speedText),
      { Module.showReadout(UTF8ToString(angleText), UTF8ToString(speedText)); });
#if defined(EM_JS_DEPS)
EM_JS_DEPS(halvernook_page, "$UTF8ToString");
#endif

// A screen reader gets the readout when it changes: at once when the ring starts or stops,
// and while it turns at most once in this many seconds, not sixty times
constexpr double readoutTextInterval = 1.0;

// What the browser's frame callback keeps beside the scene
struct PageFrames
{
    SceneState state;
    FramePacing pacing;
    bool presented;  // A frame is on the canvas, which keeps it
    bool textShown;  // The readout text the page shows is that of shownAngle and shownSpeed
    float shownAngle;
    float shownSpeed;
    bool shownTurning;  // And the ring was turning then
    double textShownAt;
};

static void ShowReadoutText(PageFrames &frames)
{
    const SceneState &state = frames.state;
    bool turning = NextFrameCanDiffer(state);
    bool same =
        frames.textShown && (state.baseAngle == frames.shownAngle) && (state.rotationSpeed == frames.shownSpeed);
    // While turning, at most once an interval; but a frame the next frame comes long after
    // (the angle only creeping) shows its text now, or it would stand for that long
    bool tooSoon = frames.textShown && frames.shownTurning && turning &&
                   (NewPictureDue(frames.pacing) - frames.textShownAt < readoutTextInterval);
    if (same || tooSoon) return;

    ShowReadoutInPage(BaseAngleText(state), RotationSpeedText(state));
    frames.textShown = true;
    frames.shownAngle = state.baseAngle;
    frames.shownSpeed = state.rotationSpeed;
    frames.shownTurning = turning;
    frames.textShownAt = GetTime();
}

static void UpdateDrawFrameInBrowser(void *arg)
{
    PageFrames &frames = *(PageFrames *)arg;
    const SceneState &state = frames.state;

    // With no pointer move, no wheel and an advance that leaves the picture as it is, the
    // next frame would be a copy of the one on the canvas: present none, and let the page
    // call again at its next input event, or when the first frame with a new picture is
    // due. The browser's events set raylib's pointer and wheel as they come;
    // PollInputEvents, which EndDrawing would call, ends the frame's input (the wheel back
    // to 0, the previous positions moved on), so only after the test
    Vector2 pointer = GetMousePosition();
    bool input = (GetMouseWheelMove() != 0.0f) || (pointer.x != state.center.x) || (pointer.y != state.center.y);
    const FramePacing &pacing = frames.pacing;
    double untilDue = NewPictureDue(pacing) - GetTime();
    bool drawn = false;
    if (!frames.presented || input || (NextFrameCanDiffer(state) && (untilDue <= 0.5 / targetFrameRate)))
        drawn = UpdateDrawFrame(frames.state, frames.pacing);
    else
        PollInputEvents();
    if (!drawn)
    {
        bool still = !NextFrameCanDiffer(state);
        untilDue = NewPictureDue(pacing) - GetTime();
        RestPageUntilInput(still ? -1.0 : ((untilDue > 0.0) ? untilDue * 1000.0 : 0.0));
        return;
    }

    frames.presented = true;
    ShowReadoutText(frames);
}
#endif

int main(int /*argc*/, char * /*argv*/[])
{
    // Initialization
    //--------------------------------------------------------------------------------------
    KeepStandardStreamsHarmless();

    InitWindow(screenWidth, screenHeight, "Halvernook");
    SetTargetFPS(targetFrameRate);
#if defined(HALVERNOOK_WINDOW_ICON)
    if (IsWindowReady()) SetProgramIcon();
#endif

    // Static: in a browser the frames go on after main has returned
    static SceneState state = InitialSceneState();
#if defined(__EMSCRIPTEN__)
    static PageFrames frames = { state, {}, false, false, 0.0f, 0.0f, false, 0.0 };
#endif
    //--------------------------------------------------------------------------------------

    // Main loop: also ends at once when no window could be opened
#if defined(__EMSCRIPTEN__)
    emscripten_set_main_loop_arg(UpdateDrawFrameInBrowser, &frames, 0, 1);
#else
    static FramePacing pacing = {};
    while (!WindowShouldClose()) UpdateDrawFrame(state, pacing);
#endif

    // De-Initialization
    //--------------------------------------------------------------------------------------
    // Closing a window that never opened crashes inside raylib
    if (IsWindowReady()) CloseWindow();
    //--------------------------------------------------------------------------------------

    return 0;
}
