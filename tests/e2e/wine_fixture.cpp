// Set-up of the Windows build's window tests

#include "wine_fixture.h"

#include <filesystem>

namespace e2e
{

std::string WineWindowTest::prefix;
bool WineWindowTest::wineReady = false;
std::string WineWindowTest::wineError;

void WineWindowTest::SetUpTestSuite()
{
    WindowTest::SetUpTestSuite();
    wineReady = false;
    if (!sessionReady) return;

    std::string exe = WindowsExePath();
    if (!std::filesystem::is_regular_file(exe))
    {
        wineError = "no Windows build at " + exe + " (make windows builds it)";
        return;
    }
    // One prefix for the whole build when CTest names it, else one for this run
    prefix = WinePrefixPath();
    if (prefix.empty()) prefix = session.workDir + "/wine-prefix";
    prefix = std::filesystem::absolute(prefix).string();
    // A run that was killed may have left its Wine behind
    StopWine(session, prefix);
    wineReady = PrepareWinePrefix(session, prefix, wineError);
}

void WineWindowTest::TearDownTestSuite()
{
    if (!prefix.empty())
    {
        std::vector<int> stuck = StopWine(session, prefix);
        EXPECT_TRUE(stuck.empty()) << stuck.size() << " Wine processes outlived wineserver -k; killed";
    }
    prefix.clear();
    WindowTest::TearDownTestSuite();
}

void WineWindowTest::StartProgramUnderTest()
{
    ASSERT_TRUE(wineReady) << wineError;
    run = StartProgram(&session, WineCommand(WindowsExePath()), WineEnvironment(prefix), launch);
    // The window may belong to another process than the one started, so it is found by its
    // title; a cold start also brings up Wine's own services first
    const double wineStartTimeout = 2.0 * defaultTimeout;
    ASSERT_TRUE(FindWindowByTitle(session, run, "Halvernook", wineStartTimeout))
        << "no window titled Halvernook: " << MissingWindowReport(session, run);

    // raylib shows the window where the window manager puts it and moves it to the
    // screen's centre before its first frame; a pointer aimed earlier would miss
    std::string angle;
    ASSERT_TRUE(WaitUntil([&] { return ReadValue(0, angle); })) << "no first frame: " << ExitDescription(run);
    int lastX = -1, lastY = -1;
    ASSERT_TRUE(WaitUntil(
        [&]
        {
            int x = 0, y = 0;
            bool still = WindowOrigin(session, run.window, x, y) && (x == lastX) && (y == lastY);
            lastX = x;
            lastY = y;
            return still;
        },
        defaultTimeout, 50))
        << "the window never came to rest";
}

}  // namespace e2e
