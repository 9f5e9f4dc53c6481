/*******************************************************************************************
*
*   Halvernook CPU bench - what the program costs a user who leaves it alone, and what it
*   costs while the ring turns, beside two peers built on stock raylib and GLFW (the same
*   Debian sources without the set-up's patches and defines): the program's own frame,
*   turning too, and an empty raylib window that draws every frame
*
*   On X11 (Xvfb with openbox), on Wayland (weston in Xvfb) and under Wine, each in a
*   session of its own: the program at rest, then one wheel notch and the program turning,
*   then the stock program turning, then the stock empty window; the kernel's CPU accounting
*   of each process (every thread), and of the X server or the compositor beside it. Prints
*   "name value" lines for bench/run.
*
*   usage: halvernook_cpu_bench x11|wayland|wine PROGRAM STOCK-PROGRAM STOCK-EMPTY-WINDOW SECONDS
*
********************************************************************************************/

#include "e2e.h"
#include "weston.h"
#include "wine.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace
{

using namespace e2e;

enum class Platform
{
    X11,
    Wayland,
    Wine,
};

// One platform's session, and the program or the empty window on it
struct Bench
{
    Platform platform = Platform::X11;
    XSession x;            // X11 and Wine
    WestonSession weston;  // Wayland
    std::string prefix;    // Wine
    ProgramRun run;
    WineProgram program;  // Wine: the .exe's own process
    int originX = 0;      // Where the window's client area is in the window grabbed
    int originY = 0;
    XWindow shown = 0;  // The window that shows it: its own, or weston's output
};

XSession &InputSession(Bench &bench)
{
    return (bench.platform == Platform::Wayland) ? bench.weston.x : bench.x;
}

bool StartBenchSession(Bench &bench, std::string &error)
{
    if (bench.platform == Platform::Wayland) return StartWestonSession(bench.weston, WestonBackend::X11, error);
    if (!StartSession(bench.x, error)) return false;
    if (bench.platform != Platform::Wine) return true;
    // The tests' prefix when there is one, else one of the bench's own
    bench.prefix = WinePrefixPath();
    if (bench.prefix.empty()) bench.prefix = bench.x.workDir + "/wine-prefix";
    AdoptWineProcesses();
    return PrepareWinePrefix(bench.x, bench.prefix, error);
}

void StopBenchSession(Bench &bench)
{
    if (bench.platform == Platform::Wayland)
    {
        StopWestonSession(bench.weston);
        return;
    }
    if (bench.platform == Platform::Wine) StopWine(bench.x, bench.prefix);
    StopSession(bench.x);
}

// Starts a program and waits for its window; the process whose CPU is its own
pid_t StartWindow(Bench &bench, const std::string &path, std::string &error)
{
    switch (bench.platform)
    {
        case Platform::X11:
            bench.run = StartProgram(&bench.x, { path });
            bench.shown = FindWindowByPid(bench.x, bench.run) ? bench.run.window : 0;
            if (!bench.shown) error = MissingWindowReport(bench.x, bench.run);
            return bench.shown ? bench.run.pid : -1;
        case Platform::Wayland:
        {
            MovePointer(bench.weston.x, bench.weston.weston.window, outputWidth / 2, 8);
            bench.run = StartProgram(&bench.weston.x, { path }, WaylandClientEnvironment(bench.weston));
            int candidates = 0;
            auto located = [&]
            { return LocateClient(GrabOutput(bench.weston), bench.originX, bench.originY, candidates); };
            bench.shown = WaitUntil(located) ? bench.weston.weston.window : 0;
            if (!bench.shown) error = "weston shows no 1600x900 window: " + ExitDescription(bench.run);
            return bench.shown ? bench.run.pid : -1;
        }
        case Platform::Wine:
            bench.program = WineProgram{};
            bench.run = StartProgram(&bench.x, WineCommand(path), WineEnvironment(bench.prefix));
            if (!FindWindowByTitle(bench.x, bench.run, "Halvernook", 2.0 * defaultTimeout) ||
                !FindWineProgram(bench.run, path, bench.program))
            {
                error = "no window of " + path + ": " + MissingWindowReport(bench.x, bench.run);
                return -1;
            }
            bench.shown = bench.run.window;
            return bench.program.pid;
    }
    return -1;
}

void StopWindow(Bench &bench)
{
    if (bench.platform == Platform::Wine)
        StopWineProgram(bench.run, bench.program);
    else
        StopProgram(bench.run);
}

pid_t ServerProcess(Bench &bench)
{
    return (bench.platform == Platform::Wayland) ? bench.weston.weston.pid : bench.x.xvfbPid;
}

double CpuSeconds(pid_t pid)
{
    ProcessStat stat;
    return ReadProcessStat(pid, stat) ? stat.cpuSeconds : -1.0;
}

// CPU seconds per wall second of the process and of the server, over a span
bool MeasureCpu(Bench &bench, pid_t pid, double seconds, double &cpu, double &server)
{
    double start = Seconds();
    double cpu0 = CpuSeconds(pid), server0 = CpuSeconds(ServerProcess(bench));
    // A span to measure over, not a wait for a state
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    double cpu1 = CpuSeconds(pid), server1 = CpuSeconds(ServerProcess(bench));
    double wall = Seconds() - start;
    cpu = (cpu1 - cpu0) / wall;
    server = (server1 - server0) / wall;
    return (cpu0 >= 0.0) && (cpu1 >= 0.0);
}

// The readout's first line, where the angle changes every frame once the ring turns
Screenshot Readout(Bench &bench)
{
    return GrabRegion(InputSession(bench), bench.shown, bench.originX + 10, bench.originY + 10, 600, 20);
}

// One wheel notch forward over the window, and then frames that differ
bool StartTurning(Bench &bench)
{
    XSession &session = InputSession(bench);
    MovePointer(session, bench.shown, bench.originX + 799, bench.originY + 450);
    MovePointer(session, bench.shown, bench.originX + 800, bench.originY + 450);
    WheelNotches(session, 4, 1);
    Screenshot last = Readout(bench);
    auto turning = [&]
    {
        Screenshot now = Readout(bench);
        bool moved = CountDifferences(now, last) != 0;
        last = now;
        return moved;
    };
    return WaitUntil(turning, defaultTimeout, 100);
}

void Print(const char *platform, const char *what, double value)
{
    std::printf("%s_%s %.4f\n", platform, what, value);
}

}  // namespace

int main(int argc, char *argv[])
{
    double seconds = (argc == 6) ? std::atof(argv[5]) : 0.0;
    Bench bench;
    const char *name = (argc == 6) ? argv[1] : "";
    if (std::strcmp(name, "wayland") == 0)
        bench.platform = Platform::Wayland;
    else if (std::strcmp(name, "wine") == 0)
        bench.platform = Platform::Wine;
    else if (std::strcmp(name, "x11") != 0)
        seconds = 0.0;
    if (seconds <= 0.0)
    {
        std::fprintf(stderr, "usage: %s x11|wayland|wine PROGRAM STOCK-PROGRAM STOCK-EMPTY-WINDOW SECONDS\n", argv[0]);
        return 2;
    }
    const std::string program = argv[2], stockProgram = argv[3], stockEmpty = argv[4];
    // Whatever the start-up still does settles before a span is measured
    const double settle = std::min(2.0, seconds);

    std::string error;
    if (!StartBenchSession(bench, error))
    {
        std::fprintf(stderr, "cpu_bench: no %s session: %s\n", name, error.c_str());
        StopBenchSession(bench);
        return 1;
    }
    int status = 0;
    auto fail = [&](const std::string &why)
    {
        std::fprintf(stderr, "cpu_bench: %s: %s\n", name, why.c_str());
        status = 1;
    };
    // One window's spans: at rest (the program only), turning after a notch (not the empty
    // window, which draws every frame anyway)
    auto measure = [&](const std::string &path, const char *what, bool rest, bool turn)
    {
        if (status != 0) return;
        pid_t pid = StartWindow(bench, path, error);
        if (pid <= 0)
        {
            fail(std::string(what) + ": " + error);
            StopWindow(bench);
            return;
        }
        double cpu = 0.0, server = 0.0;
        std::this_thread::sleep_for(std::chrono::duration<double>(settle));
        if (rest)
        {
            if (!MeasureCpu(bench, pid, seconds, cpu, server)) fail(std::string(what) + " ended at rest");
            Print(name, (std::string(what) + "_rest").c_str(), cpu);
            Print(name, (std::string(what) + "_rest_server").c_str(), server);
        }
        if (turn && !StartTurning(bench)) fail(std::string(what) + ": the ring never turned after a wheel notch");
        if (!MeasureCpu(bench, pid, seconds, cpu, server)) fail(std::string(what) + " ended");
        Print(name, what, cpu);
        Print(name, (std::string(what) + "_server").c_str(), server);
        StopWindow(bench);
    };
    measure(program, "program", true, true);
    measure(stockProgram, "stock_program", false, true);
    measure(stockEmpty, "stock_empty", false, false);
    StopBenchSession(bench);
    return status;
}
