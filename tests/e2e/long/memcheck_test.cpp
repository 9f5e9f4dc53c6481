// Valgrind's memcheck on a short scripted run of the real program: pointer
// moves in and out of the window, wheel notches both ways, then Escape. Any
// definite leak or error fails it, except the libraries' own, which the
// suppression file names one by one; valgrind's summary gives the figures.
// HALVERNOOK_MEMCHECK_REPORT names a file for them

#include "e2e.h"
#include "window_fixture.h"

#include <X11/keysym.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace e2e
{
namespace
{

// Under valgrind a frame takes far longer
const double slowTimeout = 60.0;

// Valgrind's exit status when it found a leak or an error that no suppression names
const int valgrindFoundSomething = 99;

// The lines of valgrind's log that give the figures, once each: what each
// suppression took and the totals left over
std::string Figures(const std::string &log)
{
    std::istringstream lines(log);
    std::string line, figures;
    const char *const wanted[] = { "used_suppression:", "definitely lost:", "indirectly lost:", "possibly lost:",
                                   "still reachable:",  "suppressed:",      "ERROR SUMMARY:" };
    while (std::getline(lines, line))
    {
        for (const char *key : wanted)
        {
            if (line.find(key) == std::string::npos) continue;
            // Past valgrind's "==pid==" prefix
            std::string figure = line.substr(line.find(' ') + 1) + "\n";
            if (figures.find(figure) == std::string::npos) figures += figure;
            break;
        }
    }
    return figures;
}

}  // namespace

TEST(Memcheck, ScriptedRunHasNoLeakOrErrorInOwnCode)
{
    XSession session;
    std::string error;
    ASSERT_TRUE(StartSession(session, error)) << error;
    std::string log = session.workDir + "/memcheck.log";
    std::vector<std::string> command = { "valgrind", "--tool=memcheck", "--leak-check=full",
                                         // A definite leak or any error fails, unless the file names it
                                         "--errors-for-leak-kinds=definite",
                                         "--error-exitcode=" + std::to_string(valgrindFoundSomething),
                                         "--suppressions=" HALVERNOOK_MEMCHECK_SUPPRESSIONS,
                                         // A report left over comes with its entry, ready for the file
                                         "--gen-suppressions=all",
                                         // Mesa's driver is unloaded before the leak check: keep its names
                                         "--keep-debuginfo=yes", "--num-callers=30",
                                         // -v lists what every suppression took
                                         "-v", "--log-file=" + log, ProgramCommand().front() };
    ProgramRun run = StartProgram(&session, command);
    double start = Seconds();

    ASSERT_TRUE(FindWindowByPid(session, run, slowTimeout)) << "under valgrind: " << MissingWindowReport(session, run);
    const int spots[][2] = { { 800, 450 }, { 200, 150 }, { 1400, 800 }, { 5, 895 } };
    for (const auto &spot : spots)
    {
        EXPECT_TRUE(HubShownAt(session, run.window, spot[0], spot[1], slowTimeout)) << spot[0] << ", " << spot[1];
    }
    // Out past every edge and back
    const int outside[][2] = { { -50, 450 }, { 1700, 450 }, { 800, -60 }, { 800, 1000 }, { -80, -80 } };
    for (const auto &spot : outside) MovePointer(session, run.window, spot[0], spot[1]);
    EXPECT_TRUE(HubShownAt(session, run.window, 800, 450, slowTimeout));
    // Wheel both ways, a few notches at a time
    for (int i = 0; i < 6; i++)
    {
        WheelNotches(session, 4, 3);
        EXPECT_TRUE(HubShownAt(session, run.window, 700 + 20 * i, 450, slowTimeout));
    }
    for (int i = 0; i < 9; i++)
    {
        WheelNotches(session, 5, 2);
        EXPECT_TRUE(HubShownAt(session, run.window, 820, 400 + 10 * i, slowTimeout));
    }
    FocusWindow(session, run.window);
    TapKey(session, XK_Escape);
    bool ended = WaitExit(run, 3 * slowTimeout);
    double seconds = Seconds() - start;
    StopProgram(run);
    std::string text = ReadFile(log);
    std::ofstream(ArtifactDir() + "/memcheck.log") << text;
    StopSession(session);
    ASSERT_TRUE(ended) << "still running under valgrind after Escape";
    ASSERT_NE(text.find("ERROR SUMMARY:"), std::string::npos) << "valgrind's log is incomplete; see " << ArtifactDir();

    std::string figures = "scripted run under valgrind: " + std::to_string((int)seconds) + " s, " +
                          ExitDescription(run) + "\n" + Figures(text);
    std::printf("%s", figures.c_str());
    std::string reportPath = EnvironmentText("HALVERNOOK_MEMCHECK_REPORT");
    if (!reportPath.empty()) std::ofstream(reportPath) << figures;

    EXPECT_TRUE(ExitedWithZero(run)) << ExitDescription(run) << "; status " << valgrindFoundSomething
                                     << " is valgrind's: a definite leak or an error that "
                                     << HALVERNOOK_MEMCHECK_SUPPRESSIONS << " does not name (log in " << ArtifactDir()
                                     << "/memcheck.log)";
}

}  // namespace e2e
