// One frame of Halvernook, the same on the desktop and in a browser: sample the
// pointer, step the rotation, then clear, draw the ring, the readout and the hub
// dot, and present

#include "halvernook.h"

void UpdateDrawFrame(SceneState &state)
{
    // Update
    //--------------------------------------------------------------------------------------
    state.center = GetMousePosition();

    float wheel = GetMouseWheelMove();
#if defined(__EMSCRIPTEN__)
    wheel = -wheel;  // The browser's GLFW passes the page's scroll on, where a forward turn is negative
#endif
    UpdateRotation(state, wheel);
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
