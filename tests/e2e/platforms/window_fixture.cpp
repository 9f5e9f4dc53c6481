// The window tests' one fixture, on the platform this program was built with

#include "window_fixture.h"

#include <X11/keysym.h>

#include <signal.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace e2e
{

// Runs one platform session per suite and one fresh program per test. SetUpTestSuite leaves its
// outcome in platformReady and platformError, and SetUp turns a failed start into a failure of
// each test. The helpers pass run to the platform's functions, so the same checks serve whichever
// platform is linked in. Frames are judged against pictures the reference renders, which is why it
// opens on the session's display after the platform has started.
bool WindowTest::platformReady = false;
std::string WindowTest::platformError;

void WindowTest::SetUpTestSuite()
{
    platformReady = StartPlatform(platformError);
    // The display name is read only after StartPlatform succeeded, since && stops at a false
    // platformReady.
    if (platformReady && !OpenReference(InputSession().displayName))
    {
        platformReady = false;
        platformError = "raylib could not open its reference window on " + InputSession().displayName;
    }
    if (platformReady && (InputSession().wmStartup > 0.0))
        std::printf("openbox ready %.2f s after its start\n", InputSession().wmStartup);
}

void WindowTest::TearDownTestSuite()
{
    // The reference window goes first: its X connection must not outlive the server
    CloseReference();
    // Called even when the start failed, so a session that came up without its reference window is
    // ended too.
    StopPlatform();
    platformReady = false;
}

void WindowTest::SetUp()
{
    // A fatal failure here makes GoogleTest skip the test's body, but TearDown still runs.
    ASSERT_TRUE(platformReady) << platformError;
    StartProgramUnderTest();
}

void WindowTest::TearDown()
{
    // The session is shared by the suite: a key or button left down would carry over into the next
    // test.
    ReleaseHeldInput(InputSession());
    StopWindowProgram(run);
}

void WindowTest::StartProgramUnderTest()
{
    std::string error;
    // ASSERT leaves only this function. From SetUp that skips the test's body; after
    // RestartProgram the body runs on unless it checks for the failure itself.
    ASSERT_TRUE(StartWindowProgram(run, launch, error)) << error;
    std::printf("window shown %.2f s after the program started\n", Seconds() - run.started);
}

void WindowTest::RestartProgram()
{
    StopWindowProgram(run);
    StartProgramUnderTest();
}

Screenshot WindowTest::Grab(void)
{
    return GrabWindow(run, 0, 0, windowWidth, windowHeight);
}

Screenshot WindowTest::GrabRegion(int x, int y, int width, int height)
{
    return GrabWindow(run, x, y, width, height);
}

bool WindowTest::WaitForFrame(const FrameModel &frame, double timeout, Screenshot *matched)
{
    // Rendered once, before the polling, as the model's frame stays the same while the window's
    // changes.
    Screenshot expected = RenderExpectedFrame(frame);
    Screenshot actual;
    // Polls every 30 ms; a single differing pixel means another round.
    bool same = WaitUntil(
        [&]
        {
            // The window manager may still move the window after it shows: keep the
            // pointer where the model puts it, relative to the window
            PointAt(run, (int)frame.centerX, (int)frame.centerY);
            actual = Grab();
            return CountDifferences(actual, expected) == 0;
        },
        timeout, 30);
    if (!same)
    {
        char name[128];
        // Pointer (800, 450) at angle 0 gives "frame-800.0-450.0-0.00".
        std::snprintf(name, sizeof(name), "frame-%.1f-%.1f-%.2f", (double)frame.centerX, (double)frame.centerY,
                      (double)frame.baseAngle);
        SaveForInspection(name, actual, expected);
        ADD_FAILURE() << "frame never matched the model at pointer (" << frame.centerX << ", " << frame.centerY
                      << "), angle " << frame.baseAngle << ": " << CountDifferences(actual, expected)
                      << " pixels differ; pictures in " << ArtifactDir();
    }
    // Filled after a timeout too, then with the last picture grabbed, so callers must look at the
    // result first.
    if (matched) *matched = actual;
    return same;
}

bool WindowTest::WaitForHubAt(int x, int y, double timeout)
{
    auto point = [&] { PointAt(run, x, y); };
    auto grab = [&](int left, int top, int width, int height) { return GrabRegion(left, top, width, height); };
    return WaitForHub(x, y, point, grab, timeout);
}

Screenshot WindowTest::ReadoutLine(int line)
{
    return GrabRegion(readoutLeft, readoutTop + readoutLineHeight * line, readoutWidth, readoutLineHeight);
}

bool WindowTest::ReadValue(int line, std::string &value)
{
    return ReadReadoutValue(ReadoutLine(line), line, value);
}

double WindowTest::ProgramCpuSeconds(void)
{
    ProcessStat stat;
    // EXPECT, because ASSERT cannot be used in a function that returns a value.
    EXPECT_TRUE(ReadProcessStat(ProgramProcess(run), stat)) << "no process " << ProgramProcess(run);
    return stat.cpuSeconds;
}

void WindowTest::SignalProgram(int signalNumber)
{
    // Success means only that the signal was sent; ExpectEndedWithZero waits for the end.
    ASSERT_EQ(kill(ProgramProcess(run), signalNumber), 0) << "no process " << ProgramProcess(run);
}

void WindowTest::PressKey(unsigned long keysym)
{
    FocusForKeys(run);
    TapKey(InputSession(), keysym);
}

void WindowTest::TurnWheel(int button, int count)
{
    WheelNotches(InputSession(), button, count);
}

void WindowTest::ExpectEndedWithZero(const char *after)
{
    // Must come first: the status and the complete log exist only once the program has ended.
    ASSERT_TRUE(WaitWindowProgramExit(run)) << "still running after " << after;
    ExpectCleanZeroExit(run);
    std::vector<std::string> lines = OutputLines(run);
    EXPECT_GT(lines.size(), 5u) << "raylib's log is missing";
    // One backend, this platform's
    auto namesBackend = [](const std::string &line) { return line.find(backendLogPrefix) != std::string::npos; };
    long backends = std::count_if(lines.begin(), lines.end(), namesBackend);
    EXPECT_EQ(backends, 1) << "the log names " << backends << " backends";
    EXPECT_TRUE(AnyLineContains(lines, BackendLogLine())) << "no \"" << BackendLogLine() << "\" in the log";
    // raylib's last line: the loop ended and the window was closed, not the process cut short
    EXPECT_TRUE(AnyLineContains(lines, "Window closed successfully")) << "the window was never closed";
    EXPECT_TRUE(SessionAlive()) << "the session ended with the window";
}

void WindowTest::SaveForInspection(const std::string &name, const Screenshot &actual, const Screenshot &expected)
{
    std::string dir = ArtifactDir();
    // Null outside a running test, as in suite setup; the file name then has no test prefix.
    const testing::TestInfo *info = testing::UnitTest::GetInstance()->current_test_info();
    std::string test = info ? std::string(info->name()) + "-" : std::string();
    // Parameterized tests have a slash in their names, which would read as a folder: "Shows/0"
    // becomes "Shows-0-".
    std::replace(test.begin(), test.end(), '/', '-');
    std::string base = dir + "/" + test + name;
    SavePng(actual, base + "-actual.png");
    SavePng(expected, base + "-expected.png");
}

}  // namespace e2e
