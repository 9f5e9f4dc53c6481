/*******************************************************************************************
*
*   Halvernook in a web browser - the desktop program's frame, driven by the page
*
*   A page must not block, so the browser calls one frame at a time through
*   emscripten_set_main_loop instead of the desktop's while loop; closing the tab
*   ends the program. Each frame runs the same steps as the desktop one.
*
********************************************************************************************/

#include "halvernook.h"

#include <emscripten/emscripten.h>

namespace
{

const int screenWidth = 1600;
const int screenHeight = 900;
const int readoutFontSize = 20;
const float hubDotRadius = 7.0f;

// Owned here for the whole run: main's stack is gone once the browser drives the frames
SceneState state;

void UpdateDrawFrame(void)
{
    // Update
    //--------------------------------------------------------------------------------------
    state.center = GetMousePosition();

    // The browser's GLFW passes the page's scroll delta on unchanged, so a wheel turned
    // forward arrives negative, the opposite of the desktop; flipped here and only here
    UpdateRotation(state, -GetMouseWheelMove());
    //--------------------------------------------------------------------------------------

    // Draw: the calls between BeginDrawing and EndDrawing sit one level deeper
    // clang-format off
    //--------------------------------------------------------------------------------------
    BeginDrawing();

        ClearBackground(state.backgroundColor);

        DrawLabelRing(state);

        DrawText(BaseAngleText(state), 10, 10, readoutFontSize, state.inkColor);
        DrawText(RotationSpeedText(state), 10, 30, readoutFontSize, state.inkColor);

        DrawCircle((int)state.center.x, (int)state.center.y, hubDotRadius, state.inkColor);

    EndDrawing();
    // clang-format on
    //--------------------------------------------------------------------------------------
}

}  // namespace

int main(int /*argc*/, char * /*argv*/[])
{
    // Initialization
    //--------------------------------------------------------------------------------------
    InitWindow(screenWidth, screenHeight, "Halvernook");
    // The browser paces frames to the display; this still holds a faster display
    // to 60, since the ring turns by its speed once per frame
    SetTargetFPS(60);

    state = InitialSceneState();
    //--------------------------------------------------------------------------------------

    // Frame loop: the browser calls a frame at each display refresh and never returns here
    emscripten_set_main_loop(UpdateDrawFrame, 0, 1);

    return 0;
}
