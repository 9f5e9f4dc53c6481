/*******************************************************************************************
*
*   Halvernook - a ring of twenty labels turning around the mouse pointer
*
*   The mouse wheel steps the ring's rotation speed by 0.1 degree per frame; the two
*   readout lines show the base angle and the speed. Escape or the close control ends it.
*
********************************************************************************************/

#include "halvernook.h"

#if !defined(_WIN32)
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>
#endif

// The one place where the program calls the operating system itself: raylib's log
// goes to standard output, which must neither end up in the display connection nor
// end the program when its reader goes away
static void KeepStandardStreamsHarmless(void)
{
#if !defined(_WIN32)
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

int main(int /*argc*/, char * /*argv*/[])
{
    // Initialization
    //--------------------------------------------------------------------------------------
    KeepStandardStreamsHarmless();

    const int screenWidth = 1600;
    const int screenHeight = 900;
    const int readoutFontSize = 20;
    const float hubDotRadius = 7.0f;

    InitWindow(screenWidth, screenHeight, "Halvernook");
    SetTargetFPS(60);

    SceneState state = InitialSceneState();
    //--------------------------------------------------------------------------------------

    // Main loop: also ends at once when no window could be opened
    while (!WindowShouldClose())
    {
        // Update
        //----------------------------------------------------------------------------------
        state.center = GetMousePosition();
        UpdateRotation(state, GetMouseWheelMove());
        //----------------------------------------------------------------------------------

        // Draw: the calls between BeginDrawing and EndDrawing sit one level deeper
        // clang-format off
        //----------------------------------------------------------------------------------
        BeginDrawing();

            ClearBackground(state.backgroundColor);

            DrawLabelRing(state);

            DrawText(BaseAngleText(state), 10, 10, readoutFontSize, state.inkColor);
            DrawText(RotationSpeedText(state), 10, 30, readoutFontSize, state.inkColor);

            DrawCircle((int)state.center.x, (int)state.center.y, hubDotRadius, state.inkColor);

        EndDrawing();
        // clang-format on
        //----------------------------------------------------------------------------------
    }

    // De-Initialization
    //--------------------------------------------------------------------------------------
    // Closing a window that never opened crashes inside raylib
    if (IsWindowReady()) CloseWindow();
    //--------------------------------------------------------------------------------------

    return 0;
}
