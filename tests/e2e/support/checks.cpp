// Checks the tests share

#include "checks.h"

#include <gtest/gtest.h>

#include <X11/keysym.h>
#include <signal.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>

namespace e2e
{

// Judges how a program ended and what it logged, and measures how soon a signal ends it. The
// Escape and signal checks both finish in ExpectCleanZeroExit, and only after the program's end,
// when its status and output are final. Waits poll through WaitUntil and report a timeout by their
// result, leaving the test failure to the caller.
std::string ArtifactDir(void)
{
    std::string path = EnvironmentText("HALVERNOOK_ARTIFACTS", "/tmp/halvernook-e2e-artifacts");
    // A folder for each set of tests, inside the build's: made with its parents
    std::error_code ignored;
    // The error_code overload does not throw, so a folder that can't be made doesn't end the test
    // here.
    std::filesystem::create_directories(path, ignored);
    return path;
}

void ExpectOnlyRaylibLog(const std::vector<std::string> &lines)
{
    const char *prefixes[] = { "INFO: ", "WARNING: ", "ERROR: ", "DEBUG: ", "TRACE: ", "FATAL: " };
    for (const auto &line : lines)
    {
        bool known = false;
        // rfind from position 0 can match only at the line's start; an empty line matches no
        // prefix and fails.
        for (const char *prefix : prefixes) known = known || (line.rfind(prefix, 0) == 0);
        EXPECT_TRUE(known) << "not a raylib log line: \"" << line << "\"";
    }
}

void ExpectCleanZeroExit(const ProgramRun &run)
{
    EXPECT_TRUE(ExitedWithZero(run)) << ExitDescription(run) << "\n" << ReadFile(run.errorPath);
    ExpectOnlyRaylibLog(OutputLines(run));
}

void ExpectEscapeEndsWithZero(XSession &session, ProgramRun &run, double timeout)
{
    FocusWindow(session, run.window);
    TapKey(session, XK_Escape);
    bool ended = WaitExit(run, timeout);
    EXPECT_TRUE(ended) << "still running after Escape";
    if (ended) ExpectCleanZeroExit(run);
}

double SecondsToEndAfter(ProgramRun &run, int signalNumber, double timeout)
{
    double sent = Seconds();
    // A signal that could not be sent gives the same -1 as a timeout.
    if (kill(run.pid, signalNumber) != 0) return -1.0;
    if (!WaitUntil([&] { return !IsRunning(run); }, timeout, 1)) return -1.0;
    return Seconds() - sent;
}

void ExpectSignalEndsItWithZero(ProgramRun &run, int signalNumber, const char *caseName)
{
    ASSERT_TRUE(IsRunning(run)) << ExitDescription(run);
    // Waits five times the bound, so a late end is still measured: 1.3 s passes the ASSERT and
    // fails the EXPECT_LT.
    double seconds = SecondsToEndAfter(run, signalNumber, 5.0 * closeSignalBound);
    std::printf("%s: %.3f s from the signal to the end (negative: still running)\n", caseName, seconds);
    testing::Test::RecordProperty("secondsToEnd", std::to_string(seconds));
    ASSERT_GE(seconds, 0.0) << "still running " << 5.0 * closeSignalBound << " s after the signal";
    EXPECT_LT(seconds, closeSignalBound);
    ExpectCleanZeroExit(run);
    EXPECT_GT(OutputLines(run).size(), 0u) << "raylib's log is lost";
}

bool WaitUntilStuck(const ProgramRun &run, double timeout)
{
    const double still = 0.25;
    // No reading equals -1, so the first one starts the quarter second.
    double cpu = -1.0, since = Seconds();
    return WaitUntil(
        [&]
        {
            ProcessStat stat;
            if (!ReadProcessStat(run.pid, stat)) return false;
            double now = Seconds();
            // Any CPU use between two polls restarts the quiet period.
            if (stat.cpuSeconds != cpu)
            {
                cpu = stat.cpuSeconds;
                since = now;
            }
            return now - since >= still;
        },
        timeout, 5);
}

ResumesWhenDone::~ResumesWhenDone()
{
    // kill with 0 or a negative pid would signal a whole group of processes.
    if (pid > 0) kill(pid, SIGCONT);
}

}  // namespace e2e
