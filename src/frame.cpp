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

void UpdateDrawFrame(SceneState &state)
{
    // Update
    //--------------------------------------------------------------------------------------
    state.center = GetMousePosition();

    float wheel = GetMouseWheelMove();
#if defined(__EMSCRIPTEN__) && BROWSER_WHEEL_REVERSED
    wheel = -wheel;
#endif
    UpdateRotation(state, wheel);

    // When only input could change the next frame, EndDrawing waits for input
    // instead of presenting copies of this one
    if (NextFrameCanDiffer(state))
        DisableEventWaiting();
    else
        EnableEventWaiting();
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
}
