// One frame of Halvernook, the same on the desktop and in a browser: sample the
// pointer, step the rotation, then clear, draw the ring, the readout and the hub
// dot, and present

#include "halvernook.h"

#if defined(__EMSCRIPTEN__)
#include <emscripten/version.h>
// Before 3.1.8 the browser's GLFW passed the page's scroll on, where a forward turn is negative
// (the set-up takes 3.1.6 or newer)
#define BROWSER_WHEEL_REVERSED ((__EMSCRIPTEN_major__ == 3) && (__EMSCRIPTEN_minor__ == 1) && (__EMSCRIPTEN_tiny__ < 8))
#endif

bool UpdateDrawFrame(SceneState &state, FramePacing &pacing)
{
    // Update
    //--------------------------------------------------------------------------------------
    // The frames slept through would have shown the picture on screen again: they are left
    // out, but the ring turned in them all the same
    double now = GetTime();
    int framesSlept = FramesSlept(now - pacing.shownAt, pacing.unchangedAhead);
    for (int i = 0; i < framesSlept; i++) UpdateRotation(state, 0.0f);

    Vector2 pointer = GetMousePosition();
    float wheel = GetMouseWheelMove();
#if defined(__EMSCRIPTEN__) && BROWSER_WHEEL_REVERSED
    wheel = -wheel;
#endif

    int labelWidths[itemCount] = {};
    for (int i = 0; i < itemCount; i++) labelWidths[i] = MeasureText(ringItems[i], labelFontSize);

    // Slept to the end of the look-ahead with nothing new found: look further, and sleep on
    bool input = (wheel != 0.0f) || (pointer.x != state.center.x) || (pointer.y != state.center.y);
    if (!input && (framesSlept == lookAheadFrames))
    {
        pacing.shownAt += (double)framesSlept / targetFrameRate;
        pacing.unchangedAhead = UnchangedFramesAhead(state, labelWidths, lookAheadFrames);
        if (pacing.unchangedAhead > 0)
        {
            SetEventWaitingDeadline(NewPictureDue(pacing));
            PollInputEvents();
            return false;
        }
    }

    state.center = pointer;
    UpdateRotation(state, wheel);

    // While the next frames would show this picture again, EndDrawing waits for input instead,
    // until the first frame that shows something new is due; at rest, for as long as it takes
    bool turning = NextFrameCanDiffer(state);
    pacing.shownAt = now;
    pacing.unchangedAhead = turning ? UnchangedFramesAhead(state, labelWidths, lookAheadFrames) : 0;
    if (turning && (pacing.unchangedAhead == 0))
        DisableEventWaiting();
    else
        EnableEventWaiting();
    SetEventWaitingDeadline(turning ? NewPictureDue(pacing) : 0.0);
    //--------------------------------------------------------------------------------------

    // Draw: the calls between BeginDrawing and EndDrawing sit one level deeper
    // clang-format off
    //--------------------------------------------------------------------------------------
    BeginDrawing();

        ClearBackground(state.backgroundColor);

        DrawLabelRing(state);

        DrawText(BaseAngleText(state), readoutX, readoutAngleY, readoutFontSize, state.inkColor);
        DrawText(RotationSpeedText(state), readoutX, readoutSpeedY, readoutFontSize, state.inkColor);

        DrawCircle((int)state.center.x, (int)state.center.y, hubDotRadius, state.inkColor);

    EndDrawing();
    // clang-format on
    //--------------------------------------------------------------------------------------
    return true;
}
