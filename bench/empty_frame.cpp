// The empty raylib frame and window, shared by the baseline program and the
// frame harness so both measure the same floor

#include "empty_frame.h"

#include "raylib.h"

void DrawEmptyFrame(void)
{
    // clang-format off
    BeginDrawing();

        ClearBackground(CLITERAL(Color){ 0, 0, 0, 255 });

    EndDrawing();
    // clang-format on
}

int RunEmptyWindow(void)
{
    InitWindow(1600, 900, "Halvernook empty frame");
    SetTargetFPS(60);

    while (!WindowShouldClose()) DrawEmptyFrame();

    if (IsWindowReady()) CloseWindow();
    return 0;
}
