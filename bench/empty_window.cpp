// An empty raylib window: the program's window and frame rate, and a frame that
// only clears, drawn every frame; bench/cpu_bench.cpp weighs the program's CPU
// at rest and while turning against it, on X11, on Wayland and under Wine

#include "raylib.h"

int main(void)
{
    InitWindow(1600, 900, "Halvernook");
    SetTargetFPS(60);

    while (!WindowShouldClose())
    {
        // clang-format off
        BeginDrawing();

            ClearBackground(BLACK);

        EndDrawing();
        // clang-format on
    }

    CloseWindow();
    return 0;
}
