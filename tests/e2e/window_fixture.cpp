// Shared set-up of the window tests

#include "window_fixture.h"

#include <X11/keysym.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>

namespace e2e
{

namespace
{

// Every file and folder under dir, with the bytes of each file
std::map<std::string, std::string> FolderContents(const std::string &dir)
{
    // Keys are paths relative to dir, so two looks at the same folder can be compared with ==. A
    // folder gets a fixed text in place of bytes, which lets even an empty new folder show up as a
    // name of its own.
    std::map<std::string, std::string> contents;
    for (const auto &entry : std::filesystem::recursive_directory_iterator(dir))
    {
        std::string name = std::filesystem::relative(entry.path(), dir).string();
        contents[name] = entry.is_directory() ? std::string("(folder)") : ReadFile(entry.path().string());
    }
    return contents;
}

// What differs between two looks at a folder, by name
std::string FolderChanges(const std::map<std::string, std::string> &before,
                          const std::map<std::string, std::string> &after)
{
    // Two passes are needed: names in after give the additions and rewrites, and only the names in
    // before can reveal a removal. With a gone and b new at 3 bytes the result is " added b (3
    // bytes); removed a;". Equal maps give an empty string.
    std::string changes;
    for (const auto &[name, bytes] : after)
    {
        auto old = before.find(name);
        if (old == before.end())
            changes += " added " + name + " (" + std::to_string(bytes.size()) + " bytes);";
        else if (old->second != bytes)
            changes += " rewrote " + name + " (" + std::to_string(bytes.size()) + " bytes);";
    }
    for (const auto &entry : before)
    {
        if (!after.count(entry.first)) changes += " removed " + entry.first + ";";
    }
    return changes;
}

}  // namespace

XSession WindowTest::session;
bool WindowTest::sessionReady = false;
std::string WindowTest::sessionError;

void WindowTest::SetUpTestSuite()
{
    // A failure is only recorded here; SetUp turns it into a fatal failure of each test, with
    // sessionError as the reason.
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
    // These statics are shared with suites derived from this class, so the flag must not go on
    // vouching for a stopped session.
    sessionReady = false;
}

void WindowTest::SetUp()
{
    // A fatal failure here skips the test body, but GoogleTest still calls TearDown, which then
    // meets a run that was never started.
    ASSERT_TRUE(sessionReady) << sessionError;
    // Virtual, so a derived fixture's own way of starting and finding the window is used here and
    // in ExpectF12WritesNothing.
    StartProgramUnderTest();
}

void WindowTest::StartProgramUnderTest()
{
    // This overwrites run, so a program already started must be stopped first or its handle is
    // lost. launch is read at this moment; later changes to it need a restart.
    run = StartProgram(&session, ProgramCommand(), {}, launch);
    ASSERT_TRUE(FindWindowByPid(session, run)) << "pid " << run.pid << ": " << MissingWindowReport(session, run);
    std::printf("window shown %.2f s after the program started\n", Seconds() - run.started);
}

void WindowTest::TearDown()
{
    // The X session outlives the test: a key left down by a check that stopped half way would
    // still be down for the next one.
    ReleaseHeldInput(session);
    StopProgram(run);
}

bool WindowTest::WaitForFrame(const FrameModel &frame, double timeout)
{
    // The expected picture is drawn once, as it depends on the model alone; only the actual one is
    // taken again at each poll.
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
    // actual still holds the last grab, so the saved pictures and the reported count describe the
    // same moment.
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
        // A wrong frame lets the remaining positions run, but a dead program ends the loop, since
        // each further case would wait out its timeout for nothing.
        ASSERT_TRUE(IsRunning(run)) << ExitDescription(run);
    }
}

void WindowTest::ExpectEscapeExitsWithZero()
{
    // A matching frame shows that the program is drawing before the key is sent.
    ASSERT_TRUE(WaitForFrame({ 800.0f, 450.0f, 0.0f, 0.0f }));
    FocusWindow(session, run.window);
    TapKey(session, XK_Escape);
    ASSERT_TRUE(WaitExit(run)) << "still running after Escape";
    EXPECT_TRUE(ExitedWithZero(run)) << ExitDescription(run);
    std::vector<std::string> lines = OutputLines(run);
    // ExpectOnlyRaylibLog passes on an empty list, so this keeps lost output from counting as a
    // clean log.
    EXPECT_GT(lines.size(), 5u) << "raylib's log is missing";
    ExpectOnlyRaylibLog(lines);
}

void WindowTest::ExpectCloseRequestExitsWithZero()
{
    // No focus is set in this check: the request is addressed to the window itself, unlike a key
    // press.
    ASSERT_TRUE(WaitForFrame({ 800.0f, 450.0f, 0.0f, 0.0f }));
    // What the window manager does when its close control is clicked
    SendCloseRequest(session, run.window);
    ASSERT_TRUE(WaitExit(run)) << "still running after the close request";
    EXPECT_TRUE(ExitedWithZero(run)) << ExitDescription(run);
    std::vector<std::string> lines = OutputLines(run);
    EXPECT_GT(lines.size(), 5u) << "raylib's log is missing";
    ExpectOnlyRaylibLog(lines);
}

void WindowTest::ExpectF12WritesNothing()
{
    // A working folder as a user's may be, holding a file by the first name that
    // raylib's stock screenshot key would give its picture
    std::string folder = session.workDir + "/working-folder";
    std::filesystem::create_directories(folder);
    // The temporary stream closes at the end of this statement, so the bytes are on file before
    // FolderContents reads them. A picture saved over it would be reported as a rewrite.
    std::ofstream(folder + "/screenshot000.png", std::ios::binary) << "the user's own file, not a picture\n";
    std::map<std::string, std::string> before = FolderContents(folder);

    // SetUp has already started the program with the earlier launch settings, and a new working
    // folder takes effect only at a start.
    StopProgram(run);
    launch.workingDir = folder;
    StartProgramUnderTest();
    // An ASSERT inside StartProgramUnderTest returns from that method only, so its failure has to
    // be checked for here.
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(WaitForFrame({ 800.0f, 450.0f, 0.0f, 0.0f }));

    FocusWindow(session, run.window);
    const std::vector<std::vector<unsigned long>> presses = {
        { XK_F12 }, { XK_F12 }, { XK_Shift_L, XK_F12 }, { XK_Control_L, XK_F12 }, { XK_Alt_L, XK_F12 }, { XK_F12 },
    };
    for (const auto &keys : presses) HoldKeys(session, keys, 100);
    // Frames go on after the presses, so a running loop has seen them all
    EXPECT_TRUE(HubShownAt(session, run.window, 500, 300)) << "no frames after F12";

    TapKey(session, XK_Escape);
    ASSERT_TRUE(WaitExit(run)) << "still running after Escape";
    EXPECT_TRUE(ExitedWithZero(run)) << ExitDescription(run);
    // Taken after the exit, so a write made while shutting down is seen too.
    std::map<std::string, std::string> after = FolderContents(folder);
    EXPECT_TRUE(after == before) << "F12 changed the working folder " << folder << ":" << FolderChanges(before, after);
    std::vector<std::string> lines = OutputLines(run);
    ExpectOnlyRaylibLog(lines);
    // Without its first letter the word matches both "Screenshot" and "screenshot".
    for (const std::string &line : lines) EXPECT_EQ(line.find("creenshot"), std::string::npos) << line;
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
    std::string test = info ? std::string(info->name()) + "-" : std::string();
    // Names of parameterised tests contain slashes, which would be taken as folders: "Case/2-"
    // becomes "Case-2-".
    std::replace(test.begin(), test.end(), '/', '-');
    std::string base = dir + "/" + test + name;
    SavePng(actual, base + "-actual.png");
    SavePng(expected, base + "-expected.png");
}

std::string ArtifactDir(void)
{
    // A variable set to nothing counts as unset. mkdir makes only the last folder of the path, so
    // its parent must exist; one already there is kept.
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
            // For x 500 this spans 496 to 504. The corners lie about 5.7 pixels from the centre,
            // inside the radius of seven.
            Screenshot square = GrabRegion(session, window, x - 4, y - 4, 9, 9);
            // A failed grab counts as not shown yet and is tried again until the timeout.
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
    // Adding step by step repeats the float32 rounding that one multiplication by 0.1 could miss.
    // Three steps give "0.30", minus two "-0.20", none "0.00".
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
        // rfind from position 0 tests only the start of the line, so a level name further in does
        // not count, and an empty line fails.
        for (const char *prefix : prefixes) known = known || (line.rfind(prefix, 0) == 0);
        EXPECT_TRUE(known) << "not a raylib log line: \"" << line << "\"";
    }
}

}  // namespace e2e
