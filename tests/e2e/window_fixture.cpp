// Shared set-up of the window tests

#include "window_fixture.h"

#include <X11/keysym.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>

namespace e2e
{

XSession WindowTest::session;
bool WindowTest::sessionReady = false;
std::string WindowTest::sessionError;

void WindowTest::SetUpTestSuite()
{
    sessionReady = StartSession(session, sessionError);
    if (sessionReady) std::printf("openbox ready %.2f s after its start\n", session.wmStartup);
    if (sessionReady && !OpenReference(session.displayName))
    {
        sessionReady = false;
        sessionError = "raylib could not open its reference window on " + session.displayName;
    }
}

void WindowTest::TearDownTestSuite()
{
    // The reference window goes first: its X connection must not outlive the server
    CloseReference();
    StopSession(session);
    sessionReady = false;
}

void WindowTest::SetUp()
{
    ASSERT_TRUE(sessionReady) << sessionError;
    StartProgramUnderTest();
}

void WindowTest::StartProgramUnderTest()
{
    run = StartProgram(&session, ProgramCommand());
    ASSERT_TRUE(FindWindowByPid(session, run)) << "pid " << run.pid << ": " << MissingWindowReport(session, run);
    std::printf("window shown %.2f s after the program started\n", Seconds() - run.started);
}

void WindowTest::TearDown()
{
    ReleaseHeldInput(session);
    StopProgram(run);
}

bool WindowTest::WaitForFrame(const FrameModel &frame, double timeout)
{
    Screenshot expected = RenderExpectedFrame(frame);
    Screenshot actual;
    bool same = WaitUntil(
        [&]
        {
            // The window manager may still move the window after it shows: keep the
            // pointer where the model puts it, relative to the window
            MovePointer(session, run.window, (int)frame.centerX, (int)frame.centerY);
            actual = Grab(session, run.window);
            return CountDifferences(actual, expected) == 0;
        },
        timeout, 30);
    if (!same)
    {
        char name[128];
        std::snprintf(name, sizeof(name), "frame-%.1f-%.1f-%.2f", (double)frame.centerX, (double)frame.centerY,
                      (double)frame.baseAngle);
        SaveForInspection(name, actual, expected);
        ADD_FAILURE() << "frame never matched the model at pointer (" << frame.centerX << ", " << frame.centerY
                      << "), angle " << frame.baseAngle << ": " << CountDifferences(actual, expected)
                      << " pixels differ; pictures in " << ArtifactDir();
    }
    return same;
}

void WindowTest::ExpectTitledFixedSizeWindow()
{
    EXPECT_EQ(WindowName(session, run.window), "Halvernook");
    EXPECT_EQ(WindowNetName(session, run.window), "Halvernook");

    int width = 0, height = 0;
    ASSERT_TRUE(WindowSize(session, run.window, width, height));
    EXPECT_EQ(width, 1600);
    EXPECT_EQ(height, 900);

    // Not resizable: the size hints pin minimum and maximum to the same size
    int minW = 0, minH = 0, maxW = 0, maxH = 0;
    ASSERT_TRUE(WindowSizeLimits(session, run.window, minW, minH, maxW, maxH)) << "no min/max size hints";
    EXPECT_EQ(minW, 1600);
    EXPECT_EQ(minH, 900);
    EXPECT_EQ(maxW, 1600);
    EXPECT_EQ(maxH, 900);
}

void WindowTest::ExpectFramesFollowPointer(const PointerCase *cases, size_t count)
{
    for (size_t i = 0; i < count; i++)
    {
        const PointerCase &c = cases[i];
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(WaitForFrame({ (float)c.x, (float)c.y, 0.0f, 0.0f })) << c.name;
        ASSERT_TRUE(IsRunning(run)) << ExitDescription(run);
    }
}

void WindowTest::ExpectEscapeExitsWithZero()
{
    ASSERT_TRUE(WaitForFrame({ 800.0f, 450.0f, 0.0f, 0.0f }));
    FocusWindow(session, run.window);
    TapKey(session, XK_Escape);
    ASSERT_TRUE(WaitExit(run)) << "still running after Escape";
    EXPECT_TRUE(ExitedWithZero(run)) << ExitDescription(run);
    std::vector<std::string> lines = OutputLines(run);
    EXPECT_GT(lines.size(), 5u) << "raylib's log is missing";
    ExpectOnlyRaylibLog(lines);
}

void WindowTest::ExpectCloseRequestExitsWithZero()
{
    ASSERT_TRUE(WaitForFrame({ 800.0f, 450.0f, 0.0f, 0.0f }));
    // What the window manager does when its close control is clicked
    SendCloseRequest(session, run.window);
    ASSERT_TRUE(WaitExit(run)) << "still running after the close request";
    EXPECT_TRUE(ExitedWithZero(run)) << ExitDescription(run);
    std::vector<std::string> lines = OutputLines(run);
    EXPECT_GT(lines.size(), 5u) << "raylib's log is missing";
    ExpectOnlyRaylibLog(lines);
}

Screenshot WindowTest::ReadoutLine(int line)
{
    return GrabRegion(session, run.window, 10, 10 + 20 * line, 600, 20);
}

bool WindowTest::ReadValue(int line, std::string &value)
{
    return ReadReadoutValue(ReadoutLine(line), (line == 0) ? "Base angle: " : "Rotation speed: ", value);
}

void WindowTest::SaveForInspection(const std::string &name, const Screenshot &actual, const Screenshot &expected)
{
    std::string dir = ArtifactDir();
    const testing::TestInfo *info = testing::UnitTest::GetInstance()->current_test_info();
    std::string base = dir + "/" + (info ? std::string(info->name()) + "-" : std::string()) + name;
    SavePng(actual, base + "-actual.png");
    SavePng(expected, base + "-expected.png");
}

std::string ArtifactDir(void)
{
    const char *dir = getenv("HALVERNOOK_ARTIFACTS");
    std::string path = (dir && *dir) ? dir : "/tmp/halvernook-e2e-artifacts";
    mkdir(path.c_str(), 0755);
    return path;
}

bool HubShownAt(XSession &session, XWindow window, int x, int y, double timeout)
{
    MovePointer(session, window, x, y);
    // The dot is seven pixels in radius: the nine by nine square at its centre is all ink
    return WaitUntil(
        [&]
        {
            Screenshot square = GrabRegion(session, window, x - 4, y - 4, 9, 9);
            if (!square.Valid()) return false;
            for (size_t i = 0; i < square.rgb.size(); i += 3)
            {
                const uint8_t *p = &square.rgb[i];
                if ((p[0] != ink[0]) || (p[1] != ink[1]) || (p[2] != ink[2])) return false;
            }
            return true;
        },
        timeout, 20);
}

std::string SpeedAfterSteps(int steps)
{
    float speed = 0.0f;
    for (int i = 0; i < std::abs(steps); i++) speed = (steps > 0) ? speed + 0.1f : speed - 0.1f;
    char text[32];
    std::snprintf(text, sizeof(text), "%.2f", (double)speed);
    return text;
}

void ExpectOnlyRaylibLog(const std::vector<std::string> &lines)
{
    const char *prefixes[] = { "INFO: ", "WARNING: ", "ERROR: ", "DEBUG: ", "TRACE: ", "FATAL: " };
    for (const auto &line : lines)
    {
        bool known = false;
        for (const char *prefix : prefixes) known = known || (line.rfind(prefix, 0) == 0);
        EXPECT_TRUE(known) << "not a raylib log line: \"" << line << "\"";
    }
}

}  // namespace e2e
