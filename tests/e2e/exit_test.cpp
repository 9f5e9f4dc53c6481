// Ways out: Escape, the close control, and starts that can open no window

#include "window_fixture.h"

#include <X11/keysym.h>

namespace e2e
{
namespace
{

using Leaving = WindowTest;

TEST_F(Leaving, EscapeExitsWithZero)
{
    ASSERT_TRUE(WaitForFrame({ 800.0f, 450.0f, 0.0f, 0.0f }));
    // X sends key events to the window that has the input focus, so this has to come before the
    // key.
    FocusWindow(session, run.window);
    TapKey(session, XK_Escape);
    ASSERT_TRUE(WaitExit(run)) << "still running after Escape";
    EXPECT_TRUE(ExitedWithZero(run)) << ExitDescription(run);
    std::vector<std::string> lines = OutputLines(run);
    // Guards the check below, which loops over the lines and would pass on an empty log.
    EXPECT_GT(lines.size(), 5u) << "raylib's log is missing";
    ExpectOnlyRaylibLog(lines);
}

TEST_F(Leaving, CloseRequestExitsWithZero)
{
    ASSERT_TRUE(WaitForFrame({ 800.0f, 450.0f, 0.0f, 0.0f }));
    // What the window manager does when its close control is clicked
    SendCloseRequest(session, run.window);
    ASSERT_TRUE(WaitExit(run)) << "still running after the close request";
    EXPECT_TRUE(ExitedWithZero(run)) << ExitDescription(run);
    ExpectOnlyRaylibLog(OutputLines(run));
}

struct NoWindowCase
{
    const char *name;
    // Variables to set, then names to remove: missing_display sets DISPLAY to :4987 and drops
    // WAYLAND_DISPLAY.
    Environment env;
};

class NoWindow : public testing::TestWithParam<NoWindowCase>
{
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// NoWindowCase.
void PrintTo(const NoWindowCase &c, std::ostream *os)
{
    *os << c.name;
}

// Without a window the main loop ends at once and main skips CloseWindow, so even a failed start
// returns 0.
TEST_P(NoWindow, ExitsWithZeroAndOnlyRaylibsWarnings)
{
    ProgramRun run = StartProgram(nullptr, ProgramCommand(), GetParam().env);
    // Kept and asserted only after the cleanup: a failed ASSERT returns at once and would leave a
    // hung program and its files behind.
    bool ended = WaitExit(run, 20.0);
    StopProgram(run);
    std::vector<std::string> lines = OutputLines(run);
    // Read before RemoveRunFiles, since the failure message below still quotes it.
    std::string output = ReadFile(run.outputPath);
    RemoveRunFiles(run);

    ASSERT_TRUE(ended) << "did not end";
    EXPECT_TRUE(ExitedWithZero(run)) << ExitDescription(run) << "\n" << output;
    ExpectOnlyRaylibLog(lines);
    bool warned = false;
    for (const auto &line : lines) warned = warned || (line.rfind("WARNING: ", 0) == 0);
    EXPECT_TRUE(warned) << "raylib said nothing about the failed start";
}

// The lambda's names end the test names, as in
// Starts/NoWindow.ExitsWithZeroAndOnlyRaylibsWarnings/no_display, so each must be unique and hold
// only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Starts, NoWindow,
                         testing::Values(NoWindowCase{ "no_display", { {}, { "DISPLAY", "WAYLAND_DISPLAY" } } },
                                         // A display number nobody serves
                                         NoWindowCase{ "missing_display",
                                                       { { { "DISPLAY", ":4987" } }, { "WAYLAND_DISPLAY" } } }),
                         [](const testing::TestParamInfo<NoWindowCase> &info) { return info.param.name; });

}  // namespace
}  // namespace e2e
