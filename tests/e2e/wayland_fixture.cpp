// Shared set-up of the Wayland window tests

#include "wayland_fixture.h"

#include <signal.h>

#include <algorithm>

namespace e2e
{

// Runs the program as a client of a weston whose own output window sits on an X display; input
// goes in through that window and pixels are read back from it. The suite set-up starts the
// session and the reference window once, while SetUp starts a client for each test and stores
// where its picture begins in weston's output. Pointer moves and grabs take window coordinates and
// add that origin, so they need a SetUp that succeeded.
WestonSession WaylandWindowTest::session;
bool WaylandWindowTest::sessionReady = false;
std::string WaylandWindowTest::sessionError;

// Succeeds in two stages: the log proves the backend, then the picture gives the origin. On
// failure the run is not stopped here, so the caller must still do it, as TearDown does even after
// a failed SetUp.
bool StartWaylandClient(WestonSession &session, ProgramRun &run, int &originX, int &originY, std::string &error)
{
    run = StartProgram(&session.x, ProgramCommand(), WaylandClientEnvironment(session));
    auto describe = [&] { return ExitDescription(run) + "\n" + ReadFile(run.outputPath) + ReadFile(run.errorPath); };
    // An exit ends the wait early, and the second IsRunning turns that into a failure instead of
    // leaving it to the timeout.
    if (!WaitUntil([&] { return AnyLineContains(OutputLines(run), waylandBackendLine) || !IsRunning(run); }) ||
        !IsRunning(run))
    {
        error = "the program never opened its window through Wayland: " + describe();
        return false;
    }

    int candidates = 0;
    Screenshot output;
    if (!WaitUntil(
            [&]
            {
                output = GrabOutput(session);
                return LocateClient(output, originX, originY, candidates);
            },
            defaultTimeout, 30))
    {
        SavePng(output, ArtifactDir() + "/wayland-output-unlocated.png");
        error = "no single 1600x900 block of black and ink in weston's output (" + std::to_string(candidates) +
                " places); picture in " + ArtifactDir() + ": " + describe();
        return false;
    }
    return true;
}

// A failure is only recorded here; SetUp's first assertion reports it for each test.
void WaylandWindowTest::SetUpTestSuite()
{
    sessionReady = StartWestonSession(session, WestonBackend::X11, sessionError);
    if (sessionReady && !OpenReference(session.x.displayName))
    {
        sessionReady = false;
        sessionError = "raylib could not open its reference window on " + session.x.displayName;
    }
}

void WaylandWindowTest::TearDownTestSuite()
{
    CloseReference();
    StopWestonSession(session);
    sessionReady = false;
}

void WaylandWindowTest::SetUp()
{
    ASSERT_TRUE(sessionReady) << sessionError;
    // Some tests end weston itself; every test gets a compositor of its own
    if (!IsRunning(session.weston))
    {
        // TearDown stops weston, so this branch also serves ordinary tests after the first.
        std::string error;
        ASSERT_TRUE(StartWeston(session, WestonBackend::X11, error)) << error;
    }
    // The pointer waits on weston's panel, where no window goes: a window that
    // appears under it learns no position and may wear a pointer sprite
    e2e::MovePointer(session.x, session.weston.window, outputWidth / 2, 8);
    std::string error;
    ASSERT_TRUE(StartWaylandClient(session, run, originX, originY, error)) << error;
}

void WaylandWindowTest::TearDown()
{
    // The X display outlives the test, so a key left down would carry over into the next one.
    ReleaseHeldInput(session.x);
    StopProgram(run);
    StopWeston(session, SIGTERM);
}

void WaylandWindowTest::MovePointer(int x, int y)
{
    // A move to where the pointer already is sends nothing, and GLFW on Wayland
    // learns the position from motion alone, not from the pointer entering
    int nudge = (x > 0) ? -1 : 1;
    // For x = 800 the pointer goes to 799, then 800; for x = 0 it goes to 1, then 0, staying off
    // the left edge.
    e2e::MovePointer(session.x, session.weston.window, originX + x + nudge, originY + y);
    e2e::MovePointer(session.x, session.weston.window, originX + x, originY + y);
}

Screenshot WaylandWindowTest::GrabRegion(int x, int y, int width, int height)
{
    return e2e::GrabRegion(session.x, session.weston.window, originX + x, originY + y, width, height);
}

Screenshot WaylandWindowTest::Grab()
{
    return GrabRegion(0, 0, windowWidth, windowHeight);
}

bool WaylandWindowTest::WaitForFrame(const FrameModel &frame, double timeout)
{
    Screenshot expected = RenderExpectedFrame(frame);
    Screenshot actual;
    // The model is rendered once and compared with fresh grabs until no pixel differs; the last
    // grab is the one reported.
    bool same = WaitUntil(
        [&]
        {
            actual = Grab();
            return CountDifferences(actual, expected) == 0;
        },
        timeout, 30);
    if (!same)
    {
        char name[128];
        std::snprintf(name, sizeof(name), "wayland-frame-%.1f-%.1f-%.2f", (double)frame.centerX, (double)frame.centerY,
                      (double)frame.baseAngle);
        SaveForInspection(name, actual, expected);
        ADD_FAILURE() << "frame at (" << originX << ", " << originY << ") in weston's output never matched the model "
                      << "at pointer (" << frame.centerX << ", " << frame.centerY << "), angle " << frame.baseAngle
                      << ": " << CountDifferences(actual, expected) << " pixels differ; pictures in " << ArtifactDir();
    }
    return same;
}

bool WaylandWindowTest::ReadValue(int line, std::string &value)
{
    return ReadReadoutValue(GrabRegion(10, 10 + 20 * line, 600, 20),
                            (line == 0) ? "Base angle: " : "Rotation speed: ", value);
}

void WaylandWindowTest::SaveForInspection(const std::string &name, const Screenshot &actual, const Screenshot &expected)
{
    std::string dir = ArtifactDir();
    const testing::TestInfo *info = testing::UnitTest::GetInstance()->current_test_info();
    std::string test = info ? std::string(info->name()) + "-" : std::string();
    // Parameterised test names contain slashes, which would otherwise act as folders in the path.
    std::replace(test.begin(), test.end(), '/', '-');
    std::string base = dir + "/" + test + name;
    SavePng(actual, base + "-actual.png");
    SavePng(expected, base + "-expected.png");
    // Grabbed now, so it may show a later moment than the actual picture.
    SavePng(GrabOutput(session), base + "-output.png");
}

}  // namespace e2e
