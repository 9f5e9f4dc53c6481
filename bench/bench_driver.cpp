/*******************************************************************************************
*
*   Halvernook benchmark driver - runs every figure beside its baseline, prints the table
*
*   Needs an X display (scripts/with-xvfb gives it one). Each figure runs as a child
*   process that writes "name value" lines to a results file; the product binary and the
*   empty window are run as they are, for CPU use at 60 fps.
*
********************************************************************************************/

#include "bench_results.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// Gathers six figures in a fixed order and prints them as one Markdown table at the end, so a
// failed step leaves no partial table. Run chains the steps through one flag: the first failure is
// recorded by Fail and nothing after it is started. Benchmarks that report values go through
// RunChild, which spawns, waits with a time limit and reads named numbers back. Plain window
// programs go through MeasureCpu, which samples their CPU time from /proc and then ends them. The
// steps share the settings, which the options must have changed before the first one runs.
extern char **environ;

namespace halvernook_bench
{
namespace
{

// Starts from the build's paths and the full-run counts; ParseOptions then changes some of them
// and Run fills in workDir. Nothing writes to it after that.
struct Settings
{
    std::string benchDir = HALVERNOOK_BENCH_DIR;
    std::string product = HALVERNOOK_PRODUCT_PATH;
    std::string workDir;
    // Counts for a full run; --quick shrinks them to check that everything runs
    std::string ringMinTime = "0.2";
    // Text, because it is only pasted into the ring benchmark's command line.
    std::string ringRepetitions = "9";
    int frameBlocks = 40;
    int framesPerBlock = 50;
    int allocationFrames = 600;
    int cpuRounds = 3;
    // Time for a window to finish starting before its CPU is first sampled, so that start-up work
    // does not count as rest.
    double cpuSettleSeconds = 2.0;
    double cpuSeconds = 10.0;
    int pacingBlocks = 4;
    int pacingFramesPerBlock = 150;
    int startupRuns = 10;
};

Settings settings;
// Set by Fail and printed at the end of a stopped run, to name the step whose log is worth
// reading.
std::string failedStep;

// Monotonic, so setting the system clock cannot bend an interval. The clock is common to the
// processes of the machine, which lets the start-up child compare its own reading with the one it
// is given.
long long NowNs(void)
{
    struct timespec now = {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (long long)now.tv_sec * 1000000000LL + now.tv_nsec;
}

// Sleeps the full time even when signals interrupt it: nanosleep writes back what was left and the
// loop goes on with that.
void SleepSeconds(double seconds)
{
    struct timespec wait = {};
    wait.tv_sec = (time_t)seconds;
    // The part below a second, as tv_nsec has to stay under 1000000000: 2.5 becomes 2 s and
    // 500000000 ns.
    wait.tv_nsec = (long)((seconds - (double)wait.tv_sec) * 1.0e9);
    while (nanosleep(&wait, &wait) == -1 && errno == EINTR) continue;
}

// Returns false, so a caller can report and leave in one statement.
bool Fail(const std::string &step, const std::string &why)
{
    std::fprintf(stderr, "halvernook_bench: %s failed: %s\n", step.c_str(), why.c_str());
    failedStep = step;
    return false;
}

// Starts a child with standard output and error going to logPath; -1 on failure
pid_t Spawn(const std::vector<std::string> &arguments, const std::string &logPath)
{
    std::vector<char *> argv;
    // The pointers borrow the strings of arguments, which outlive the call. posix_spawn asks for
    // non-const text but does not change it.
    for (const std::string &argument : arguments) argv.push_back(const_cast<char *>(argument.c_str()));
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // Actions run in the order they were added, so descriptor 1 is already the log when 2 becomes
    // a copy of it. Sharing one open file also shares the write position, so the two streams do
    // not overwrite each other.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    pid_t pid = -1;
    // posix_spawn does not search PATH, so argv[0] has to be a path. It returns its error and does
    // not report it through pid.
    int error = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return (error == 0) ? pid : -1;
}

// Waits for the child; kills it after timeoutSeconds. True when it exited with 0
bool WaitFor(pid_t pid, double timeoutSeconds, const std::string &step)
{
    long long deadlineNs = NowNs() + (long long)(timeoutSeconds * 1.0e9);
    int status = 0;
    // Polls, because waitpid has no time limit of its own.
    while (true)
    {
        pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid) break;
        if ((done < 0) && (errno != EINTR)) return Fail(step, "lost the child process");
        if (NowNs() > deadlineNs)
        {
            kill(pid, SIGKILL);
            // Collects the killed child, which would otherwise stay a zombie.
            waitpid(pid, &status, 0);
            return Fail(step, "no result within " + std::to_string((int)timeoutSeconds) + " s");
        }
        // A finished child may go unnoticed for about 5 ms. That does not enter the figures, which
        // come from the child's own results.
        SleepSeconds(0.005);
    }
    if (WIFEXITED(status) && (WEXITSTATUS(status) == 0)) return true;
    return Fail(step, WIFEXITED(status) ? "exit status " + std::to_string(WEXITSTATUS(status))
                                        : "killed by signal " + std::to_string(WTERMSIG(status)));
}

std::string TailOf(const std::string &path, int lines)
{
    std::ifstream in(path);
    std::vector<std::string> kept;
    std::string line;
    while (std::getline(in, line))
    {
        kept.push_back(line);
        // Keeps a sliding window: with lines at 8, the ninth line read pushes out the first.
        if ((int)kept.size() > lines) kept.erase(kept.begin());
    }
    std::string text;
    for (const std::string &keptLine : kept) text += "    " + keptLine + "\n";
    return text;
}

// Runs one benchmark child to the end and reads its results
bool RunChild(const std::string &step, std::vector<std::string> arguments, double timeoutSeconds, Results &results)
{
    // The step's name becomes part of two file names: "whole frames" gives whole-frames.results
    // and whole-frames.log. A step that is repeated uses the same paths again.
    std::string name = step;
    std::replace(name.begin(), name.end(), ' ', '-');
    std::string resultsPath = settings.workDir + "/" + name + ".results";
    std::string logPath = settings.workDir + "/" + name + ".log";
    // arguments is this function's own copy, so the caller's list stays without these two.
    arguments.push_back("--results");
    arguments.push_back(resultsPath);
    std::fprintf(stderr, "halvernook_bench: %s\n", step.c_str());

    pid_t pid = Spawn(arguments, logPath);
    if (pid < 0) return Fail(step, "cannot start " + arguments[0]);
    if (!WaitFor(pid, timeoutSeconds, step))
    {
        std::fprintf(stderr, "  last lines of its output:\n%s", TailOf(logPath, 8).c_str());
        return false;
    }
    results = ReadResults(resultsPath);
    // A child can exit with 0 and still have written nothing; that is a failure too, or the table
    // would be built from missing values.
    if (results.empty()) return Fail(step, "it wrote no results");
    return true;
}

// CPU time of every thread of a process so far, in seconds; negative when it is gone
double ProcessCpuSeconds(pid_t pid)
{
    std::string taskDir = "/proc/" + std::to_string(pid) + "/task";
    DIR *dir = opendir(taskDir.c_str());
    if (dir == nullptr) return -1.0;
    double total = 0.0;
    while (struct dirent *entry = readdir(dir))
    {
        // Skips the entries . and .. and leaves the thread ids.
        if (entry->d_name[0] == '.') continue;
        // schedstat's first field is the time spent on a CPU, in nanoseconds
        std::ifstream in(taskDir + "/" + entry->d_name + "/schedstat");
        long long runNs = 0;
        // A thread can end after it was listed; the read then fails and adds nothing. Otherwise
        // 2500000000 ns adds 2.5 s.
        if (in >> runNs) total += (double)runNs / 1.0e9;
    }
    closedir(dir);
    return total;
}

// Reads word by word until the label, whose next word is the number. 0 means that the process or
// the label was not found.
int ThreadCount(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string key;
    int value = 0;
    while (in >> key)
    {
        if (key == "Threads:")
        {
            in >> value;
            return value;
        }
    }
    return 0;
}

struct CpuSample
{
    // CPU seconds per second of wall time: 1.0 is one core kept busy, and several threads together
    // can go above that.
    double cpuPerWall;
    double serverCpuPerWall;  // The X server's, while the client ran; negative when unknown
    int threads;
};

// Runs a window program as it is, and measures its CPU over a stretch of wall time at rest
bool MeasureCpu(const std::string &step, const std::string &program, const std::string &logPath, CpuSample &sample)
{
    std::fprintf(stderr, "halvernook_bench: %s\n", step.c_str());
    pid_t pid = Spawn({ program }, logPath);
    if (pid < 0) return Fail(step, "cannot start " + program);

    // The X server works on behalf of its clients, so its CPU time is sampled over the same
    // stretch. Without the variable the pid stays -1 and the server's figure negative.
    const char *serverPidText = std::getenv("HALVERNOOK_XSERVER_PID");
    pid_t serverPid = (serverPidText != nullptr) ? (pid_t)std::atoi(serverPidText) : -1;

    SleepSeconds(settings.cpuSettleSeconds);
    // The wall clock is read before the first CPU sample and again after the last, so the CPU time
    // lies within the wall time it is divided by.
    long long startNs = NowNs();
    double startCpu = ProcessCpuSeconds(pid);
    double serverStartCpu = (serverPid > 0) ? ProcessCpuSeconds(serverPid) : -1.0;
    SleepSeconds(settings.cpuSeconds);
    double endCpu = ProcessCpuSeconds(pid);
    double serverEndCpu = (serverPid > 0) ? ProcessCpuSeconds(serverPid) : -1.0;
    long long endNs = NowNs();
    // Has to be read before the program is ended, since its /proc entry goes away with it.
    sample.threads = ThreadCount(pid);

    // The /proc readings alone do not settle it, as a program that has exited keeps an entry until
    // it is collected. waitpid with WNOHANG gives 0 only while the child is still running.
    bool alive = (startCpu >= 0.0) && (endCpu >= 0.0) && (waitpid(pid, nullptr, WNOHANG) == 0);
    kill(pid, SIGTERM);
    // The exit status is not looked at, as ending by SIGTERM is expected here.
    waitpid(pid, nullptr, 0);
    if (!alive)
    {
        std::fprintf(stderr, "  last lines of its output:\n%s", TailOf(logPath, 8).c_str());
        return Fail(step, "the program ended before the measurement did");
    }
    double wallSeconds = (double)(endNs - startNs) / 1.0e9;
    // 1.2 s of CPU over 10 s of wall time gives 0.12.
    sample.cpuPerWall = (endCpu - startCpu) / wallSeconds;
    sample.serverCpuPerWall = (serverStartCpu >= 0.0) ? (serverEndCpu - serverStartCpu) / wallSeconds : -1.0;
    return true;
}

// A value from raylib's log, such as "> Renderer:"; "unknown" when absent
std::string LogValue(const std::string &logPath, const std::string &key)
{
    std::ifstream in(logPath);
    std::string line;
    while (std::getline(in, line))
    {
        size_t at = line.find(key);
        if (at != std::string::npos) return line.substr(line.find_first_not_of(' ', at + key.size()));
    }
    return "unknown";
}

std::string CpuModel(void)
{
    std::ifstream in("/proc/cpuinfo");
    std::string line;
    while (std::getline(in, line))
    {
        // /proc/cpuinfo repeats this line for each processor, and the first one is taken. The 2
        // steps over the colon and the space after it.
        if (line.rfind("model name", 0) == 0) return line.substr(line.find(':') + 2);
    }
    return "unknown";
}

// The format must have exactly one floating-point conversion, since one double is passed for it.
// Text beyond 63 characters is cut off.
std::string Format(const char *format, double value)
{
    char text[64];
    std::snprintf(text, sizeof(text), format, value);
    return text;
}

// The machine's 1, 5 and 15 minute load averages: others' work shows in every figure
std::string LoadAverage(void)
{
    std::ifstream in("/proc/loadavg");
    std::string one, five, fifteen;
    in >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

double Median(std::vector<double> samples)
{
    return Percentile(samples, 50.0);
}

void Usage(void)
{
    std::fprintf(stderr, "usage: halvernook_bench [--quick] [--product PATH]\n"
                         "  --quick  tiny counts: checks that every figure runs, measures nothing\n");
}

// False for an unknown option, and also for --product as the last argument, where no path follows.
bool ParseOptions(int argc, char *argv[])
{
    for (int i = 1; i < argc; i++)
    {
        std::string option = argv[i];
        // Changes counts and times but no paths, so --quick and --product can come in either
        // order.
        if (option == "--quick")
        {
            settings.ringMinTime = "0.01";
            settings.ringRepetitions = "1";
            settings.frameBlocks = 2;
            settings.framesPerBlock = 10;
            settings.allocationFrames = 20;
            settings.cpuRounds = 1;
            settings.cpuSettleSeconds = 0.5;
            settings.cpuSeconds = 0.5;
            settings.pacingBlocks = 1;
            settings.pacingFramesPerBlock = 10;
            settings.startupRuns = 1;
        }
        else if ((option == "--product") && (i + 1 < argc))
            settings.product = argv[++i];
        else
            return false;
    }
    return true;
}

// One line of the table, already turned into text. A dash marks a cell that does not apply.
struct Row
{
    std::string figure;
    std::string program;
    std::string baseline;
    std::string ratio;
    std::string target;
};

}  // namespace

// Returns 2 for wrong usage, 1 for a failed step and 0 once the table is printed. The targets are
// only shown: a ratio above its target still returns 0.
int Run(int argc, char *argv[])
{
    if (!ParseOptions(argc, argv))
    {
        Usage();
        return 2;
    }
    // Checked up front, so a missing display gives one clear message and not a child that fails
    // later.
    if (std::getenv("DISPLAY") == nullptr)
    {
        Fail("checking the display", "DISPLAY is not set (run it through scripts/with-xvfb)");
        return 1;
    }
    // mkdtemp writes the directory's real name over the six X, so this has to be a writable array
    // and not a literal.
    char workTemplate[] = "/tmp/halvernook-bench.XXXXXX";
    if (mkdtemp(workTemplate) == nullptr)
    {
        Fail("making a work directory", std::strerror(errno));
        return 1;
    }
    settings.workDir = workTemplate;
    std::string frameBench = settings.benchDir + "/halvernook_frame_bench";
    std::string emptyWindow = settings.benchDir + "/halvernook_empty";
    std::vector<Row> rows;
    bool ok = true;
    // Taken before the benchmarks add load of their own, and printed at the end beside a second
    // reading.
    std::string loadBefore = LoadAverage();

    // 1. Ring arithmetic
    Results ring;
    // Testing ok first means that after a failure no further child is started; the later steps
    // follow the same pattern.
    ok = ok && RunChild("ring arithmetic",
                        { settings.benchDir + "/halvernook_ring_bench", "--benchmark_min_time=" + settings.ringMinTime,
                          "--benchmark_repetitions=" + settings.ringRepetitions, "--benchmark_color=false" },
                        300.0, ring);

    // 2. Whole frame against empty frame, unpaced
    Results frames;
    ok = ok && RunChild("whole frames",
                        { frameBench, "frames", "--blocks", std::to_string(settings.frameBlocks), "--frames",
                          std::to_string(settings.framesPerBlock) },
                        300.0, frames);

    // 3. Allocations per frame in steady state
    Results allocations;
    ok = ok && RunChild("allocations", { frameBench, "allocs", "--frames", std::to_string(settings.allocationFrames) },
                        300.0, allocations);

    // 4. CPU at 60 fps: the product binary and the empty window, in turns
    std::vector<double> productCpu, emptyCpu, productServer, emptyServer;
    int productThreads = 0;
    std::string productLog = settings.workDir + "/product.log";
    // The two programs take turns within each round, so a slow change in the machine's load falls
    // on both and disturbs their ratio less.
    for (int round = 0; ok && (round < settings.cpuRounds); round++)
    {
        CpuSample product = {}, empty = {};
        ok = ok && MeasureCpu("CPU at 60 fps, product", settings.product, productLog, product);
        ok = ok && MeasureCpu("CPU at 60 fps, empty window", emptyWindow, settings.workDir + "/empty.log", empty);
        // Also reached when a measurement has failed, with zeros in the samples. The table is not
        // printed then, so they do not show up in it.
        productCpu.push_back(product.cpuPerWall);
        emptyCpu.push_back(empty.cpuPerWall);
        productServer.push_back(product.serverCpuPerWall);
        emptyServer.push_back(empty.serverCpuPerWall);
        // Each round overwrites it, so the number printed is that of the last round.
        productThreads = product.threads;
    }

    // 5. Frame pacing at 60 fps
    Results pacing;
    ok = ok && RunChild("frame pacing",
                        { frameBench, "pacing", "--blocks", std::to_string(settings.pacingBlocks), "--frames",
                          std::to_string(settings.pacingFramesPerBlock) },
                        300.0, pacing);

    // 6. Start-up to the first presented frame, in turns
    std::vector<double> programStartup, emptyStartup;
    for (int run = 0; ok && (run < settings.startupRuns); run++)
    {
        // The program first, then the empty window, so both series grow side by side under the
        // same load.
        for (int empty = 0; ok && (empty < 2); empty++)
        {
            Results startup;
            // Built anew for every start, because --spawn-ns has to carry the time just before
            // this spawn.
            std::vector<std::string> arguments = { frameBench, "startup", "--spawn-ns", std::to_string(NowNs()) };
            if (empty == 1) arguments.push_back("--empty");
            ok = ok && RunChild(empty ? "start-up, empty window" : "start-up, program", arguments, 60.0, startup);
            (empty ? emptyStartup : programStartup).push_back(startup["startup_ms"]);
        }
    }

    if (!ok)
    {
        std::fprintf(stderr, "halvernook_bench: stopped at '%s'; logs are in %s\n", failedStep.c_str(),
                     settings.workDir.c_str());
        return 1;
    }

    // The table
    //--------------------------------------------------------------------------------------
    std::fflush(stderr);
    // Progress and errors go to standard error and the table to standard output, so the table can
    // be redirected by itself.
    double ringNs = ring["RingArithmetic_ns"];
    // The 20 cosf and sinf pairs with nothing around them. 300 ns against a floor of 200 ns would
    // print a ratio of 1.50.
    double floorNs = ring["SinCosFloor_ns"];
    rows.push_back({ "1. Ring arithmetic: rotation step + 20 placements, ns (median of repetitions)",
                     Format("%.0f", ringNs), Format("%.0f", floorNs) + " (20 cosf+sinf pairs alone)",
                     Format("%.2f", ringNs / floorNs), "-" });

    // The ratio is one the child computed, not the quotient of the two medians printed beside it,
    // so the cells need not divide exactly.
    rows.push_back({ "2. Whole frame, SetTargetFPS(0), ms/frame (median of " + Format("%.0f", frames["blocks"]) +
                         " blocks of " + Format("%.0f", frames["frames_per_block"]) + ")",
                     Format("%.3f", frames["program_ms_p50"]),
                     Format("%.3f", frames["empty_ms_p50"]) + " (empty frame)",
                     Format("%.2f", frames["ratio_p50"]) + " (blocks: middle half " +
                         Format("%.2f", frames["ratio_p25"]) + "-" + Format("%.2f", frames["ratio_p75"]) + ", all " +
                         Format("%.2f", frames["ratio_min"]) + "-" + Format("%.2f", frames["ratio_max"]) + ")",
                     "<= 1.5" });

    // No baseline and no ratio, since the target is an absolute number.
    rows.push_back({ "3. Allocations per frame, steady state (" + Format("%.0f", allocations["frames"]) +
                         " frames): program's own code",
                     Format("%.2f", allocations["program_frame_program_per_frame"]), "-", "-", "0" });
    // The 1e-9 keeps an empty frame without allocations from dividing by zero: 3 against 0 prints
    // as a very large ratio and not as inf.
    rows.push_back({ "3. Allocations per frame: whole process (raylib, GLFW, Mesa, X)",
                     Format("%.2f", allocations["program_frame_total_per_frame"]),
                     Format("%.2f", allocations["empty_frame_total_per_frame"]) + " (empty frame)",
                     Format("%.2f", allocations["program_frame_total_per_frame"] /
                                        std::max(allocations["empty_frame_total_per_frame"], 1e-9)),
                     "-" });

    // With medians, one disturbed turn out of three does not pull the figure away.
    double productCpuMedian = Median(productCpu);
    double emptyCpuMedian = Median(emptyCpu);
    rows.push_back({ "4. CPU s per wall s at 60 fps, " + Format("%g", settings.cpuSeconds) + " s at rest (median of " +
                         std::to_string(settings.cpuRounds) + " turns)",
                     Format("%.3f", productCpuMedian) + " (halvernook)",
                     Format("%.3f", emptyCpuMedian) + " (halvernook_empty)",
                     Format("%.2f", productCpuMedian / emptyCpuMedian), "<= 1.15" });
    // The median is negative when no server pid was given or /proc had no such process, and the
    // row is then left out.
    if (Median(productServer) >= 0.0)
    {
        rows.push_back({ "4. The X server's CPU s per wall s meanwhile", Format("%.3f", Median(productServer)),
                         Format("%.3f", Median(emptyServer)),
                         Format("%.2f", Median(productServer) / std::max(Median(emptyServer), 1e-9)), "-" });
    }

    // The ratio compares p99, because at a fixed rate both medians should sit near 1000 / 60 =
    // 16.67 ms, and late frames show in the tail.
    rows.push_back(
        { "5. Frame interval at 60 fps, ms, p50 / p99 / max (" + Format("%.0f", pacing["intervals"]) + " frames)",
          Format("%.2f", pacing["program_interval_ms_p50"]) + " / " +
              Format("%.2f", pacing["program_interval_ms_p99"]) + " / " +
              Format("%.2f", pacing["program_interval_ms_max"]),
          Format("%.2f", pacing["empty_interval_ms_p50"]) + " / " + Format("%.2f", pacing["empty_interval_ms_p99"]) +
              " / " + Format("%.2f", pacing["empty_interval_ms_max"]) + " (empty frames)",
          Format("%.2f", pacing["program_interval_ms_p99"] / pacing["empty_interval_ms_p99"]) + " (p99)",
          "p99 within 16.67 +- 1" });

    double programStartupMedian = Median(programStartup);
    double emptyStartupMedian = Median(emptyStartup);
    rows.push_back({ "6. Start-up: process start to first presented frame, ms (median of " +
                         std::to_string(settings.startupRuns) + " turns)",
                     Format("%.1f", programStartupMedian), Format("%.1f", emptyStartupMedian) + " (empty window)",
                     Format("%.2f", programStartupMedian / emptyStartupMedian), "-" });

    char date[64];
    time_t now = time(nullptr);
    // gmtime and not localtime, to agree with the UTC written into the format.
    strftime(date, sizeof(date), "%Y-%m-%d %H:%M UTC", gmtime(&now));

    std::printf("\n| Figure | Halvernook | Baseline | Ratio | Target |\n|---|---|---|---|---|\n");
    for (const Row &row : rows)
    {
        std::printf("| %s | %s | %s | %s | %s |\n", row.figure.c_str(), row.program.c_str(), row.baseline.c_str(),
                    row.ratio.c_str(), row.target.c_str());
    }
    // Renderer and version are read from the product's log, which each CPU round starts afresh, so
    // they describe the last round. This has to happen before the work directory is removed below.
    std::printf("\nMachine: %ld cores, %s; renderer %s, OpenGL %s; %s\n", sysconf(_SC_NPROCESSORS_ONLN),
                CpuModel().c_str(), LogValue(productLog, "> Renderer:").c_str(),
                LogValue(productLog, "> Version:").c_str(), date);
    std::printf("Display %s; command:", std::getenv("DISPLAY"));
    // Repeats the command as given, so the output of a --quick run can be told from that of a full
    // one.
    for (int i = 0; i < argc; i++) std::printf(" %s", argv[i]);
    std::printf("\n");
    std::printf("Product process threads at 60 fps: %d; ring centred at (%.0f, %.0f) in the harness\n", productThreads,
                frames["pointer_x"], frames["pointer_y"]);
    // Kinds and owners split the same calls in two ways, so the numbers after the semicolon are
    // not to be added to those before it.
    std::printf("Allocations per program frame by call: malloc %.2f, calloc %.2f, realloc %.2f, new %.2f, aligned "
                "%.2f; raylib and GLFW %.2f of them; the harness %.2f\n",
                allocations["program_frame_malloc_per_frame"], allocations["program_frame_calloc_per_frame"],
                allocations["program_frame_realloc_per_frame"], allocations["program_frame_new_per_frame"],
                allocations["program_frame_aligned_per_frame"], allocations["program_frame_raylib_glfw_per_frame"],
                allocations["program_frame_harness_per_frame"]);
    std::printf("Library allocations per program frame, by the shared object that asked:");
    for (const auto &[name, value] : allocations)
    {
        // 21 is the length of the prefix, so program_frame_object_libX11.so.6 prints as
        // libX11.so.6. Changing the prefix means changing the number.
        if (name.rfind("program_frame_object_", 0) == 0) std::printf(" %s %.2f;", name.c_str() + 21, value);
    }
    std::printf("\n");
    std::printf("CPU per turn, figure 4 (halvernook/empty):");
    // The two vectors grew together, one entry each per round, so one index serves both.
    for (size_t i = 0; i < productCpu.size(); i++) std::printf(" %.3f/%.3f", productCpu[i], emptyCpu[i]);
    std::printf("\nLoad average before and after: %s / %s\n", loadBefore.c_str(), LoadAverage().c_str());
    //--------------------------------------------------------------------------------------

    // Logs are only worth keeping when something failed
    std::error_code error;
    // The form with an error code does not throw, so a directory that cannot be removed does not
    // spoil a finished run.
    std::filesystem::remove_all(settings.workDir, error);
    return 0;
}

}  // namespace halvernook_bench

int main(int argc, char *argv[])
{
    return halvernook_bench::Run(argc, argv);
}
