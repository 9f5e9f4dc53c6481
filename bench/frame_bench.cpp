/*******************************************************************************************
*
*   Halvernook frame bench - the program's own frame, UpdateDrawFrame, in a window opened
*   as src/main.cpp opens it, timed in a loop of the bench's own beside an empty frame
*
*   The one hand-made part of the benchmarks: no outside tool can tell where a frame of
*   an unmodified binary begins and ends, so the loop that calls the frame reads the
*   clock itself. It prints "name value" lines among raylib's log; bench/run reads them.
*
********************************************************************************************/

#include "halvernook.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

namespace
{

// Frames drawn before anything is measured: the driver compiles its shaders in the first ones
constexpr int warmupFrames = 120;

// The floor: begin, clear to the program's background, end
void DrawEmptyFrame(SceneState &state)
{
    // clang-format off
    BeginDrawing();

        ClearBackground(state.backgroundColor);

    EndDrawing();
    // clang-format on
}

// The program's own frame, with the pacing main keeps beside the scene; the ring turns
// throughout, so every frame is drawn
void DrawProgramFrame(SceneState &state)
{
    static FramePacing pacing = {};
    UpdateDrawFrame(state, pacing);
}

using FrameFunction = void (*)(SceneState &state);

double Seconds(clockid_t clock)
{
    struct timespec now = {};
    clock_gettime(clock, &now);
    return (double)now.tv_sec + (double)now.tv_nsec / 1.0e9;
}

// The same loop shape as main's: WindowShouldClose before every frame
void RunFrames(FrameFunction frame, SceneState &state, int count)
{
    for (int i = 0; (i < count) && !WindowShouldClose(); i++) frame(state);
}

// The frames heaptrack counts: its call stacks show these two by name, so they
// are kept whole (noipa: never inlined, cloned or folded into another)
__attribute__((noipa)) void MeasuredProgramFrames(SceneState &state, int count)
{
    for (int i = 0; (i < count) && !WindowShouldClose(); i++) DrawProgramFrame(state);
}

__attribute__((noipa)) void MeasuredEmptyFrames(SceneState &state, int count)
{
    for (int i = 0; (i < count) && !WindowShouldClose(); i++) DrawEmptyFrame(state);
}

// Unpaced blocks of program and empty frames in the order P E E P P E E P ..., so
// neither kind always runs first after a switch: milliseconds per frame of each
void UnpacedBlocks(SceneState &state, int blocks, int frames)
{
    for (int block = 0; block < blocks; block++)
    {
        bool programFirst = (block % 2 == 0);
        for (int half = 0; half < 2; half++)
        {
            bool program = (half == 0) == programFirst;
            double start = Seconds(CLOCK_MONOTONIC);
            RunFrames(program ? DrawProgramFrame : DrawEmptyFrame, state, frames);
            double ms = (Seconds(CLOCK_MONOTONIC) - start) * 1000.0 / frames;
            std::printf("%s_ms %.6f\n", program ? "program" : "empty", ms);
        }
    }
}

// Paced blocks, program then empty: every frame interval, and the CPU time of the
// whole process (all of llvmpipe's threads too) over each block, from the kernel
void PacedBlocks(SceneState &state, int blocks, int frames)
{
    std::vector<double> intervalsMs((size_t)frames);
    for (int block = 0; block < 2 * blocks; block++)
    {
        bool program = (block % 2 == 0);
        const char *kind = program ? "program" : "empty";
        double cpuStart = Seconds(CLOCK_PROCESS_CPUTIME_ID);
        double previous = Seconds(CLOCK_MONOTONIC);
        for (int i = 0; (i < frames) && !WindowShouldClose(); i++)
        {
            (program ? DrawProgramFrame : DrawEmptyFrame)(state);
            double now = Seconds(CLOCK_MONOTONIC);
            intervalsMs[(size_t)i] = (now - previous) * 1000.0;
            previous = now;
        }
        double cpuMs = (Seconds(CLOCK_PROCESS_CPUTIME_ID) - cpuStart) * 1000.0;
        for (double ms : intervalsMs) std::printf("%s_interval_ms %.6f\n", kind, ms);
        std::printf("%s_cpu_ms_per_frame %.6f\n", kind, cpuMs / frames);
    }
}

void Usage(void)
{
    std::fprintf(stderr, "usage: halvernook_frame_bench unpaced BLOCKS FRAMES | paced BLOCKS FRAMES | allocs FRAMES\n"
                         "       | first-frame SINCE-EPOCH-SECONDS [empty]\n");
}

}  // namespace

int main(int argc, char *argv[])
{
    const char *mode = (argc > 1) ? argv[1] : "";
    int blocks = (argc > 2) ? std::atoi(argv[2]) : 0;
    int frames = (argc > 3) ? std::atoi(argv[3]) : 0;
    bool firstFrame = (std::strcmp(mode, "first-frame") == 0) && (argc > 2);
    bool allocs = (std::strcmp(mode, "allocs") == 0) && (blocks > 0);
    bool timed =
        ((std::strcmp(mode, "unpaced") == 0) || (std::strcmp(mode, "paced") == 0)) && (blocks > 0) && (frames > 0);
    if (!firstFrame && !allocs && !timed)
    {
        Usage();
        return 2;
    }

    // Initialization, as in main; only the frame target differs where frames are timed unpaced
    //--------------------------------------------------------------------------------------
    InitWindow(screenWidth, screenHeight, "Halvernook");
    bool paced = (std::strcmp(mode, "paced") == 0);
    // Unpaced for the first frame too, so the clock is read right after the swap, not after a wait
    SetTargetFPS(paced ? targetFrameRate : 0);
    static SceneState state = InitialSceneState();
    // A turning ring, so that every frame is drawn: at rest the frame waits for input
    state.rotationSpeed = rotationSpeedStep;
    if (!IsWindowReady())
    {
        std::fprintf(stderr, "frame_bench: no window\n");
        return 1;
    }
    // The whole ring in the window, wherever the display put the pointer
    SetMousePosition(screenWidth / 2, screenHeight / 2);
    //--------------------------------------------------------------------------------------

    if (firstFrame)
    {
        // From the moment the driver started this process to the first presented frame
        double since = std::atof(argv[2]);
        bool empty = (argc > 3) && (std::strcmp(argv[3], "empty") == 0);
        (empty ? DrawEmptyFrame : DrawProgramFrame)(state);
        std::printf("first_frame_ms %.3f\n", (Seconds(CLOCK_REALTIME) - since) * 1000.0);
    }
    else
    {
        RunFrames(DrawProgramFrame, state, warmupFrames);
        if (allocs)
        {
            MeasuredProgramFrames(state, blocks);
            MeasuredEmptyFrames(state, blocks);
        }
        else if (paced)
            PacedBlocks(state, blocks, frames);
        else
            UnpacedBlocks(state, blocks, frames);
    }

    bool closedEarly = WindowShouldClose();
    CloseWindow();
    if (closedEarly)
    {
        std::fprintf(stderr, "frame_bench: the window was closed before the run was complete\n");
        return 1;
    }
    return 0;
}
