// An empty raylib page: the program's window, frame rate and page around it, and a
// frame that only clears; bench/web.mjs weighs the page's cost against it

#include "raylib.h"

#include <emscripten/emscripten.h>

static void EmptyFrame(void)
{
    BeginDrawing();
    ClearBackground(BLACK);
    EndDrawing();
}

int main(void)
{
    InitWindow(1600, 900, "Halvernook");
    SetTargetFPS(60);
    emscripten_set_main_loop(EmptyFrame, 0, 1);
    return 0;
}
