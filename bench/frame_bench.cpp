/*******************************************************************************************
*
*   Halvernook frame harness - whole frames of the real program against empty frames
*
*   Runs Halvernook's own main (src/main.cpp, compiled with main renamed) unchanged.
*   Three calls are wrapped at link time, so the harness sees every frame boundary
*   without touching the program:
*     WindowShouldClose  called once before every frame: the harness measures here,
*                        runs its blocks of empty frames here, and ends the run
*     SetTargetFPS       the program's 60, or 0 to measure frames unpaced
*     glfwSwapBuffers    marks the first presented frame, for the start-up time
*
********************************************************************************************/

#include "alloc_hooks.h"
#include "bench_results.h"
#include "empty_frame.h"

#include "raylib.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

int HalvernookMain(int argc, char *argv[]);

// From libX11, which the binary links for raylib; it allocates its quark table on first use
extern "C" int XrmStringToQuark(const char *text);

// Stands for the program's own code in the self-test: C++ outside the harness's namespace
__attribute__((noinline)) void SelfTestProgramAllocations(void)
{
    // One new here, one inside libstdc++ for the text, one malloc inside libc
    std::string *text = new std::string(200, 'x');
    char *copy = strdup(text->c_str());
    std::free(copy);
    delete text;
}

struct GLFWwindow;

extern "C"
{
    bool __real_WindowShouldClose(void);
    void __real_SetTargetFPS(int fps);
    void __real_glfwSwapBuffers(GLFWwindow *window);
}

namespace halvernook_bench
{
namespace
{

enum class Mode
{
    Frames,
    Pacing,
    Allocations,
    Startup
};

struct Options
{
    Mode mode = Mode::Frames;
    int blocks = 20;
    int framesPerBlock = 200;
    int warmupFrames = 120;
    bool empty = false;      // Startup: the empty window instead of the program
    bool check = false;      // Allocations: fail when the program's own code allocated
    long long spawnNs = -1;  // Startup: when the driver started this process
    std::string resultsPath;
};

// Everything the harness records; sized before the first frame, so nothing
// allocates while frames are measured
struct Recording
{
    int boundaries = 0;  // WindowShouldClose calls seen
    int block = 0;
    int blockFrames = 0;
    long long blockStartNs = 0;
    std::vector<double> programMs;  // Per block, milliseconds per frame
    std::vector<double> emptyMs;
    std::vector<double> programIntervalsMs;  // Pacing: every frame interval
    std::vector<double> emptyIntervalsMs;
    long long lastBoundaryNs = 0;
    halvernook_alloc::AllocationCounts programAllocations = {};
    halvernook_alloc::AllocationCounts emptyAllocations = {};
    halvernook_alloc::ObjectCount programObjects[8] = {};
    int programObjectCount = 0;
    bool countingFailed = false;
    long long firstSwapNs = -1;
    Vector2 pointer = { -1.0f, -1.0f };
    bool finished = false;
};

Options options;
Recording recording;

long long NowNs(void)
{
    struct timespec now = {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (long long)now.tv_sec * 1000000000LL + now.tv_nsec;
}

double MsSince(long long startNs, long long endNs)
{
    return (double)(endNs - startNs) / 1.0e6;
}

// The empty frames run inside the program's loop, in the same shape as its frames
void RunEmptyFrames(int count)
{
    for (int i = 0; i < count; i++)
    {
        __real_WindowShouldClose();
        DrawEmptyFrame();
    }
}

void RecordEmptyIntervals(int count)
{
    long long previousNs = NowNs();
    for (int i = 0; i < count; i++)
    {
        __real_WindowShouldClose();
        DrawEmptyFrame();
        long long nowNs = NowNs();
        recording.emptyIntervalsMs.push_back(MsSince(previousNs, nowNs));
        previousNs = nowNs;
    }
}

double TimeEmptyBlock(void)
{
    long long startNs = NowNs();
    RunEmptyFrames(options.framesPerBlock);
    return MsSince(startNs, NowNs()) / options.framesPerBlock;
}

// Frames: blocks of program frames paired with blocks of empty frames, in the order
// P E E P P E E P ..., so neither kind always runs first after a switch
bool FramesBoundary(void)
{
    recording.blockFrames++;
    if (recording.blockFrames < options.framesPerBlock) return false;
    recording.programMs.push_back(MsSince(recording.blockStartNs, NowNs()) / options.framesPerBlock);

    if (recording.block % 2 == 0)
    {
        recording.emptyMs.push_back(TimeEmptyBlock());
        if (recording.block + 1 < options.blocks) recording.emptyMs.push_back(TimeEmptyBlock());
    }
    recording.block++;
    if (recording.block == options.blocks) return true;
    recording.blockFrames = 0;
    recording.blockStartNs = NowNs();
    return false;
}

// Pacing: every interval between program frames, then as many between empty frames
bool PacingBoundary(void)
{
    long long nowNs = NowNs();
    recording.programIntervalsMs.push_back(MsSince(recording.lastBoundaryNs, nowNs));
    recording.lastBoundaryNs = nowNs;
    recording.blockFrames++;
    if (recording.blockFrames < options.framesPerBlock) return false;

    RecordEmptyIntervals(options.framesPerBlock);

    recording.block++;
    if (recording.block == options.blocks) return true;
    recording.blockFrames = 0;
    recording.lastBoundaryNs = NowNs();
    return false;
}

// Allocations: program frames counted from the end of the warm-up, then as many empty frames
bool AllocationsBoundary(void)
{
    recording.blockFrames++;
    if (recording.blockFrames < options.framesPerBlock) return false;
    recording.programAllocations = halvernook_alloc::CountsSoFar();
    recording.programObjectCount = halvernook_alloc::LibraryObjectCounts(recording.programObjects, 8);

    halvernook_alloc::StartCounting();
    RunEmptyFrames(options.framesPerBlock);
    recording.emptyAllocations = halvernook_alloc::CountsSoFar();
    halvernook_alloc::StopCounting();
    return true;
}

bool AtFrameBoundary(void)
{
    recording.boundaries++;
    if (options.mode == Mode::Startup) return recording.firstSwapNs >= 0;

    if (recording.boundaries == 1)
    {
        // Put the ring in the middle of the window wherever the display put the pointer
        SetMousePosition(800, 450);
    }
    if (recording.boundaries <= options.warmupFrames)
    {
        if (recording.boundaries == options.warmupFrames)
        {
            recording.pointer = GetMousePosition();
            recording.blockStartNs = NowNs();
            recording.lastBoundaryNs = recording.blockStartNs;
            if ((options.mode == Mode::Allocations) && !halvernook_alloc::StartCounting())
            {
                recording.countingFailed = true;
                return true;
            }
        }
        return false;
    }

    bool done = false;
    switch (options.mode)
    {
        case Mode::Frames:
            done = FramesBoundary();
            break;
        case Mode::Pacing:
            done = PacingBoundary();
            break;
        case Mode::Allocations:
            done = AllocationsBoundary();
            break;
        case Mode::Startup:
            break;
    }
    recording.finished = done;
    return done;
}

void AddSpread(Results &results, const std::string &name, std::vector<double> samples)
{
    results[name + "_p25"] = Percentile(samples, 25.0);
    results[name + "_p50"] = Percentile(samples, 50.0);
    results[name + "_p75"] = Percentile(samples, 75.0);
    results[name + "_p99"] = Percentile(samples, 99.0);
    results[name + "_min"] = samples.empty() ? 0.0 : samples.front();
    results[name + "_max"] = samples.empty() ? 0.0 : samples.back();
}

void AddAllocations(Results &results, const std::string &name, const halvernook_alloc::AllocationCounts &counts)
{
    double frames = (double)options.framesPerBlock;
    results[name + "_program_per_frame"] = (double)counts.program / frames;
    results[name + "_harness_per_frame"] = (double)counts.harness / frames;
    results[name + "_library_per_frame"] = (double)counts.library / frames;
    results[name + "_raylib_glfw_per_frame"] = (double)counts.raylibGlfw / frames;
    results[name + "_total_per_frame"] = (double)halvernook_alloc::TotalAllocations(counts) / frames;
    results[name + "_malloc_per_frame"] = (double)counts.mallocCalls / frames;
    results[name + "_calloc_per_frame"] = (double)counts.callocCalls / frames;
    results[name + "_realloc_per_frame"] = (double)counts.reallocCalls / frames;
    results[name + "_new_per_frame"] = (double)counts.newCalls / frames;
    results[name + "_aligned_per_frame"] = (double)counts.alignedCalls / frames;
}

Results Summarise(void)
{
    Results results;
    results["pointer_x"] = recording.pointer.x;
    results["pointer_y"] = recording.pointer.y;
    switch (options.mode)
    {
        case Mode::Frames:
        {
            std::vector<double> ratios;
            for (size_t i = 0; i < recording.programMs.size(); i++)
            {
                ratios.push_back(recording.programMs[i] / recording.emptyMs[i]);
            }
            results["blocks"] = (double)recording.programMs.size();
            results["frames_per_block"] = options.framesPerBlock;
            AddSpread(results, "program_ms", recording.programMs);
            AddSpread(results, "empty_ms", recording.emptyMs);
            AddSpread(results, "ratio", ratios);
            break;
        }
        case Mode::Pacing:
            results["intervals"] = (double)recording.programIntervalsMs.size();
            AddSpread(results, "program_interval_ms", recording.programIntervalsMs);
            AddSpread(results, "empty_interval_ms", recording.emptyIntervalsMs);
            break;
        case Mode::Allocations:
        {
            results["frames"] = options.framesPerBlock;
            AddAllocations(results, "program_frame", recording.programAllocations);
            AddAllocations(results, "empty_frame", recording.emptyAllocations);
            for (int i = 0; i < recording.programObjectCount; i++)
            {
                const halvernook_alloc::ObjectCount &object = recording.programObjects[i];
                results[std::string("program_frame_object_") + object.name] =
                    (double)object.calls / options.framesPerBlock;
            }
            break;
        }
        case Mode::Startup:
            results["startup_ms"] = MsSince(options.spawnNs, recording.firstSwapNs);
            break;
    }
    return results;
}

void Usage(void)
{
    std::fprintf(stderr,
                 "usage: halvernook_frame_bench frames|pacing|allocs|startup|selftest [--blocks B] [--frames N]\n"
                 "           [--warmup W] [--empty] [--check] [--spawn-ns T] [--results FILE]\n");
}

bool ParseOptions(int argc, char *argv[])
{
    if (argc < 2) return false;
    std::string mode = argv[1];
    if (mode == "frames")
        options.mode = Mode::Frames;
    else if (mode == "pacing")
        options.mode = Mode::Pacing;
    else if (mode == "allocs")
        options.mode = Mode::Allocations;
    else if (mode == "startup")
        options.mode = Mode::Startup;
    else
        return false;

    for (int i = 2; i < argc; i++)
    {
        std::string option = argv[i];
        bool hasValue = (i + 1 < argc);
        if (option == "--empty")
            options.empty = true;
        else if (option == "--check")
            options.check = true;
        else if ((option == "--blocks") && hasValue)
            options.blocks = std::atoi(argv[++i]);
        else if ((option == "--frames") && hasValue)
            options.framesPerBlock = std::atoi(argv[++i]);
        else if ((option == "--warmup") && hasValue)
            options.warmupFrames = std::atoi(argv[++i]);
        else if ((option == "--spawn-ns") && hasValue)
            options.spawnNs = std::atoll(argv[++i]);
        else if ((option == "--results") && hasValue)
            options.resultsPath = argv[++i];
        else
            return false;
    }
    if ((options.blocks < 1) || (options.framesPerBlock < 1) || (options.warmupFrames < 1)) return false;
    if ((options.mode == Mode::Startup) && (options.spawnNs < 0)) options.spawnNs = NowNs();
    if (options.mode == Mode::Allocations) options.blocks = 1;
    return true;
}

__attribute__((noinline)) void SelfTestHarnessAllocation(void)
{
    std::free(strdup("harness"));
}

bool Check(bool passed, const char *what)
{
    std::fprintf(stderr, "frame_bench selftest: %s: %s\n", passed ? "ok" : "FAILED", what);
    return passed;
}

// Checks the allocation counter without a window: each call below is charged to
// a known owner, so a walk that stops short or looks in the wrong place shows
bool SelfTest(void)
{
    using halvernook_alloc::CountsSoFar;
    bool passed = Check(halvernook_alloc::StartCounting(), "reads the binary's symbol table");

    SelfTestProgramAllocations();
    halvernook_alloc::AllocationCounts counts = CountsSoFar();
    passed &= Check((counts.program == 3) && (counts.harness == 0) && (counts.library == 0),
                    "program code: its own new, and new and malloc it asked of libstdc++ and libc");
    passed &= Check((counts.newCalls == 2) && (counts.mallocCalls == 1), "program code: two new and one malloc");

    SelfTestHarnessAllocation();
    counts = CountsSoFar();
    passed &= Check((counts.program == 3) && (counts.harness == 1) && (counts.library == 0), "harness code");

    int codepointCount = 0;
    UnloadCodepoints(LoadCodepoints("Qu\xc3\xa9ltaron", &codepointCount));
    counts = CountsSoFar();
    passed &= Check((counts.program == 3) && (counts.harness == 1) && (counts.library == 2) && (counts.raylibGlfw == 2),
                    "raylib's two callocs for the codepoints");

    XrmStringToQuark("halvernook-self-test");
    counts = CountsSoFar();
    halvernook_alloc::ObjectCount objects[4] = {};
    int objectCount = halvernook_alloc::LibraryObjectCounts(objects, 4);
    passed &=
        Check((counts.program == 3) && (counts.harness == 1) && (counts.library > 2) && (objectCount == 1) &&
                  (std::strncmp(objects[0].name, "libX11.so", 9) == 0) && (objects[0].calls == counts.library - 2),
              "a shared library's malloc, named by its object");

    halvernook_alloc::StopCounting();
    SelfTestProgramAllocations();
    halvernook_alloc::AllocationCounts after = CountsSoFar();
    passed &= Check((after.program == counts.program) && (TotalAllocations(after) == TotalAllocations(counts)),
                    "nothing counted once counting stops");
    return passed;
}

}  // namespace

int Run(int argc, char *argv[])
{
    if ((argc == 2) && (std::strcmp(argv[1], "selftest") == 0)) return SelfTest() ? 0 : 1;
    if (!ParseOptions(argc, argv))
    {
        Usage();
        return 2;
    }

    size_t samples = (size_t)options.blocks * (size_t)options.framesPerBlock;
    recording.programMs.reserve((size_t)options.blocks);
    recording.emptyMs.reserve((size_t)options.blocks);
    recording.programIntervalsMs.reserve(samples);
    recording.emptyIntervalsMs.reserve(samples);

    // The program takes no arguments and gets none
    char programName[] = "halvernook";
    char *programArgv[] = { programName, nullptr };
    if (options.empty)
        RunEmptyWindow();
    else
        HalvernookMain(1, programArgv);

    if (recording.countingFailed)
    {
        std::fprintf(stderr, "frame_bench: counting allocations failed: cannot read this binary's symbol table\n");
        return 1;
    }
    bool complete = (options.mode == Mode::Startup) ? (recording.firstSwapNs >= 0) : recording.finished;
    if (!complete)
    {
        std::fprintf(stderr, "frame_bench: the window closed or never opened before the run was complete\n");
        return 1;
    }
    Results results = Summarise();
    if (options.check && (options.mode == Mode::Allocations) && (recording.programAllocations.program != 0))
    {
        std::fprintf(stderr, "frame_bench: the program's own code allocated %llu times in %d frames\n",
                     (unsigned long long)recording.programAllocations.program, options.framesPerBlock);
        return 1;
    }
    if (options.resultsPath.empty())
    {
        for (const auto &[name, value] : results) std::printf("%s %.9g\n", name.c_str(), value);
    }
    else if (!WriteResults(options.resultsPath, results))
    {
        std::fprintf(stderr, "frame_bench: cannot write %s\n", options.resultsPath.c_str());
        return 1;
    }
    return 0;
}

}  // namespace halvernook_bench

// The wrapped calls (see the banner)
//--------------------------------------------------------------------------------------
extern "C" bool __wrap_WindowShouldClose(void)
{
    if (__real_WindowShouldClose()) return true;
    return halvernook_bench::AtFrameBoundary();
}

extern "C" void __wrap_SetTargetFPS(int fps)
{
    bool unpaced = (halvernook_bench::options.mode == halvernook_bench::Mode::Frames) ||
                   (halvernook_bench::options.mode == halvernook_bench::Mode::Allocations);
    __real_SetTargetFPS(unpaced ? 0 : fps);
}

extern "C" void __wrap_glfwSwapBuffers(GLFWwindow *window)
{
    __real_glfwSwapBuffers(window);
    if (halvernook_bench::recording.firstSwapNs < 0)
        halvernook_bench::recording.firstSwapNs = halvernook_bench::NowNs();
}
//--------------------------------------------------------------------------------------

int main(int argc, char *argv[])
{
    return halvernook_bench::Run(argc, argv);
}
