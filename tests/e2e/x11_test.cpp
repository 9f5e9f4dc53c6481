// The X11-only cases: what a user's shell hands the program (closed or broken
// standard streams), signals other than the close signals, a window manager that
// is slow to map the window, hostile surroundings, a close signal against an X
// server that never answers, screens smaller than the window, and the binary itself

#include "case_table.h"
#include "private_session.h"
#include "weston.h"
#include "window_fixture.h"
#include "x_server_window.h"

#include <X11/keysym.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <thread>

namespace e2e
{
namespace
{

using case_table::operator<<;

// Standard streams a user's shell may hand over: closed, or a pipe whose reader
// goes away. The window still shows its first frame and Escape still gives 0
struct StreamCase
{
    const char *name;
    Launch launch;
    bool readerGoesAway;  // The reader is killed while the program runs
};

class StandardStreams : public WindowTest, public testing::WithParamInterface<StreamCase>
{
  protected:
    void SetUp() override
    {
        launch = GetParam().launch;
        WindowTest::SetUp();
    }
};

TEST_P(StandardStreams, FirstFrameShowsAndEscapeExitsWithZero)
{
    const StreamCase &c = GetParam();
    ASSERT_TRUE(WaitForFrame({ 800.0f, 450.0f, 0.0f, 0.0f }));
    if (c.readerGoesAway) StopStdoutReader(run);

    // Whatever of the log got through is raylib's
    ExpectEscapeEndsWithZero(XServerSession(), run);
}

INSTANTIATE_TEST_SUITE_P(Shells, StandardStreams,
                         testing::Values(StreamCase{ "stdout_closed", { "", { 1 }, {}, {} }, false },
                                         // halvernook >&- 2>&-
                                         StreamCase{ "stdout_and_stderr_closed", { "", { 1, 2 }, {}, {} }, false },
                                         StreamCase{ "all_three_closed", { "", { 0, 1, 2 }, {}, {} }, false },
                                         // halvernook | head -n 1
                                         StreamCase{
                                             "reader_takes_one_line", { "", {}, { "head", "-n", "1" }, {} }, false },
                                         // halvernook | cat, and cat ends before the program does
                                         StreamCase{ "reader_killed_mid_run", { "", {}, { "cat" }, {} }, true }),
                         case_table::RowName());

// At rest the program waits for events instead of drawing; the window system must
// still find it alive and its picture whole
using AtRest = WindowTest;

// A window manager pings a window to tell a hung program from a live one (and
// offers to kill one that does not answer)
TEST_F(AtRest, AnswersTheWindowManagersPingAfterTenSeconds)
{
    ASSERT_TRUE(WaitForFrame({ 800.0f, 450.0f, 0.0f, 0.0f }));
    // A span of rest, not a wait for a state
    std::this_thread::sleep_for(std::chrono::seconds(10));
    EXPECT_TRUE(AnswersPing(XServerSession(), run.window, 1.0)) << "no answer to _NET_WM_PING within a second";
    EXPECT_TRUE(AnswersPing(XServerSession(), run.window, 1.0)) << "no answer to a second _NET_WM_PING";
}

// Minimised, the window is unmapped and the program waits; restored, it shows the
// frame again, and the ring turns on as before
TEST_F(AtRest, MinimisedAndRestoredShowsTheFrameAgain)
{
    XSession &session = XServerSession();
    ASSERT_TRUE(WaitForFrame({ 800.0f, 450.0f, 0.0f, 0.0f }));
    MinimiseWindow(session, run.window);
    ASSERT_TRUE(WaitUntil([&] { return !WindowIsMapped(session, run.window); })) << "openbox never minimised it";
    RestoreWindow(session, run.window);
    ASSERT_TRUE(WaitUntil([&] { return WindowIsMapped(session, run.window); })) << "openbox never restored it";
    EXPECT_TRUE(WaitForFrame({ 800.0f, 450.0f, 0.0f, 0.0f }));

    TurnWheel(4, 1);
    std::string angle;
    EXPECT_TRUE(WaitUntil([&] { return ReadValue(0, angle) && (angle != "0.00"); })) << "the ring never turned";
    PressKey(XK_Escape);
    ExpectEndedWithZero("Escape");
}

// A second instance beside the first: each waits at rest, each draws what comes
// to its own window, and each ends by itself
TEST_F(AtRest, TwoInstancesEachWakeForTheirOwnInput)
{
    XSession &session = XServerSession();
    ASSERT_TRUE(WaitForFrame({ 800.0f, 450.0f, 0.0f, 0.0f }));
    ProgramRun second = StartProgram(&session, ProgramCommand());
    bool shown = FindWindowByPid(session, second) && HubShownAt(session, second.window, 600, 300);
    if (!shown) StopProgram(second);
    ASSERT_TRUE(shown) << "the second instance shows no frames: " << MissingWindowReport(session, second);

    // The two open at the same place: each raised in turn, as a click on it does
    FocusWindow(session, run.window);
    EXPECT_TRUE(WaitForHubAt(500, 400)) << "the first instance drew nothing after the second started";
    FocusWindow(session, second.window);
    EXPECT_TRUE(HubShownAt(session, second.window, 900, 500)) << "the second instance drew nothing";
    ExpectEscapeEndsWithZero(session, second);
    StopProgram(second);
    PressKey(XK_Escape);
    ExpectEndedWithZero("Escape");
}

// A hang-up the program was started ignoring (nohup) stays ignored: it runs on
class StartedIgnoringHangUps : public WindowTest
{
  protected:
    void SetUp() override
    {
        launch.ignoredSignals = { SIGHUP };
        WindowTest::SetUp();
    }
};

TEST_F(StartedIgnoringHangUps, RunsOnAfterAHangUp)
{
    ASSERT_TRUE(WaitForFrame({ 800.0f, 450.0f, 0.0f, 0.0f }));
    SignalProgram(SIGHUP);
    // A frame drawn after the signal was sent: it was delivered, and ignored
    EXPECT_TRUE(WaitForHubAt(500, 300)) << "no frames after SIGHUP: " << ExitDescription(run);
    PressKey(XK_Escape);
    ExpectEndedWithZero("Escape");
}

// Signals other than the close signals take their default action, as the manual
// page says: the program ends by the signal, at rest and while turning. SIGALRM
// too, which the close signals' deadline uses once one of them has come
struct DefaultSignalCase
{
    const char *name;
    int signalNumber;
    bool turning;
};

class DefaultSignal : public WindowTest, public testing::WithParamInterface<DefaultSignalCase>
{
};

TEST_P(DefaultSignal, EndsTheProgramByTheSignal)
{
    const DefaultSignalCase &c = GetParam();
    ASSERT_TRUE(WaitForFrame({ 800.0f, 450.0f, 0.0f, 0.0f }));
    if (c.turning)
    {
        TurnWheel(4, 1);
        std::string angle;
        ASSERT_TRUE(WaitUntil([&] { return ReadValue(0, angle) && (angle != "0.00"); })) << "the ring never turned";
    }

    SignalProgram(c.signalNumber);
    ASSERT_TRUE(WaitWindowProgramExit(run)) << "still running after the signal";
    EXPECT_TRUE(WIFSIGNALED(run.status) && (WTERMSIG(run.status) == c.signalNumber)) << ExitDescription(run);
}

INSTANTIATE_TEST_SUITE_P(Signals, DefaultSignal,
                         testing::Values(DefaultSignalCase{ "sigusr1_at_rest", SIGUSR1, false },
                                         DefaultSignalCase{ "sigusr2_at_rest", SIGUSR2, false },
                                         DefaultSignalCase{ "sigalrm_at_rest", SIGALRM, false },
                                         DefaultSignalCase{ "sigalrm_turning", SIGALRM, true }),
                         case_table::RowName());

// With no window manager and no compositor the X server keeps no copy of a
// covered window: uncovered, it must be drawn again, though nothing else changed
using UncoveredWindow = PrivateSessionTest;

TEST_F(UncoveredWindow, IsDrawnAgainOnABareServer)
{
    std::string error;
    ASSERT_TRUE(StartSession(session, error, false)) << error;
    referenceOpen = OpenReference(session.displayName);
    ASSERT_TRUE(referenceOpen) << "raylib could not open its reference window";
    run = StartProgram(&session, ProgramCommand());
    ASSERT_TRUE(FindWindowByPid(session, run)) << MissingWindowReport(session, run);
    ASSERT_TRUE(HubShownAt(session, run.window, 800, 450)) << "no frames";
    // The pointer leaves the window, so the cover brings it no crossing or motion:
    // only the server's request to draw the window again
    MovePointerRoot(session, 2, 2);
    const Screenshot expected = RenderExpectedFrame({ 800.0f, 450.0f, 0.0f, 0.0f });
    auto showsTheFrame = [&] { return CountDifferences(Grab(session, run.window), expected) == 0; };
    ASSERT_TRUE(WaitUntil(showsTheFrame)) << "the frame at rest never showed";

    XWindow cover = CoverWindow(session, run.window);
    ASSERT_NE(cover, 0u);
    RemoveCover(session, cover);
    bool redrawn = WaitUntil(showsTheFrame);
    EXPECT_TRUE(redrawn) << CountDifferences(Grab(session, run.window), expected)
                         << " pixels still wrong after the window was uncovered";
    ExpectEscapeEndsWithZero(session, run);
}

// A window manager that is slow to map the window, as one still starting up:
// the program goes on to its frame loop meanwhile, instead of waiting inside
// its start-up at full CPU, and draws as soon as the window is mapped
using LateWindowManager = PrivateSessionTest;

TEST_F(LateWindowManager, FrameLoopRunsBeforeTheWindowIsMappedAndDrawsOnceItIs)
{
    std::string error;
    ASSERT_TRUE(StartSession(session, error, false)) << error;
    ASSERT_TRUE(RedirectMapRequests(session)) << "another client holds the map requests";
    run = StartProgram(&session, ProgramCommand());

    // raylib sets the frame rate right after its window is made
    const char *frameLoopLine = "TIMER: Target time per frame";
    EXPECT_TRUE(WaitUntil([&] { return AnyLineContains(OutputLines(run), frameLoopLine) || !IsRunning(run); }) &&
                IsRunning(run))
        << "the program never reached its frame loop while its window waited to be mapped: "
        << MissingWindowReport(session, run);
    ASSERT_TRUE(FindAnyWindowByPid(session, run)) << MissingWindowReport(session, run);
    EXPECT_FALSE(WindowIsMapped(session, run.window)) << "the window was mapped without the window manager";

    MapWindow(session, run.window);
    EXPECT_TRUE(HubShownAt(session, run.window, 640, 360)) << "no frames once the window was mapped";
    ExpectEscapeEndsWithZero(session, run);
}

// Hostile surroundings: a start that can open no window ends at once with
// status 0; a window manager that dies leaves the program running; an X server
// that dies ends it, by no signal and within the bound
enum class Trouble
{
    NoWindow,
    WindowManagerKilled,
    XServerKilled,
};

struct HostileCase
{
    const char *name;
    bool ownServer;  // The program gets a private X server with openbox
    Environment env;
    Trouble trouble;
    const char *warning;  // Part of raylib's warning when no window opens
};

using Hostile = PrivateSessionCases<HostileCase>;

TEST_P(Hostile, EndsCleanlyOrBoundedNeverByASignal)
{
    const HostileCase &c = GetParam();
    if (c.ownServer)
    {
        std::string error;
        ASSERT_TRUE(StartSession(session, error)) << error;
    }
    run = StartProgram(c.ownServer ? &session : nullptr, ProgramCommand(), c.env);

    if (c.trouble != Trouble::NoWindow)
    {
        ASSERT_TRUE(FindWindowByPid(session, run)) << MissingWindowReport(session, run);
        ASSERT_TRUE(HubShownAt(session, run.window, 400, 300)) << "no frames before the trouble";
    }

    if (c.trouble == Trouble::WindowManagerKilled)
    {
        KillWindowManager(session);
        // The server hands the window back to the root; the loop goes on
        EXPECT_TRUE(HubShownAt(session, run.window, 1200, 600)) << "no new frames after the window manager died";
        EXPECT_TRUE(HubShownAt(session, run.window, 300, 700)) << "no new frames after the window manager died";
        FocusWindow(session, run.window);
        TapKey(session, XK_Escape);
    }
    else if (c.trouble == Trouble::XServerKilled)
    {
        KillXServer(session);
    }

    bool ended = WaitExit(run, 20.0);
    std::string outcome = ended ? ExitDescription(run) : "still running after 20 s";
    std::string errors = ReadFile(run.errorPath);
    std::printf("%s: %s\n", c.name, outcome.c_str());
    RecordProperty("outcome", outcome);
    StopProgram(run);
    std::vector<std::string> lines = OutputLines(run);
    std::string output = ReadFile(run.outputPath);
    RemoveRunFiles(run);

    ASSERT_TRUE(ended) << "did not end";
    ASSERT_FALSE(WIFSIGNALED(run.status)) << outcome << "\n" << errors;
    ExpectOnlyRaylibLog(lines);
    if (c.trouble == Trouble::XServerKilled)
    {
        // Whatever the library does about the lost connection, short of a crash
        std::printf("%s: standard error: %s\n", c.name, errors.c_str());
        return;
    }
    EXPECT_TRUE(ExitedWithZero(run)) << outcome << "\n" << output << errors;
    if (c.warning)
    {
        bool warned = false;
        for (const auto &line : lines)
        {
            warned = warned || ((line.rfind("WARNING: ", 0) == 0) && (line.find(c.warning) != std::string::npos));
        }
        EXPECT_TRUE(warned) << "raylib did not warn \"" << c.warning << "\"";
    }
}

#if defined(HALVERNOOK_GLES)
// Mesa then offers no OpenGL ES 3.0 context
const HostileCase tooOldGraphics = { "gles_2_0_only",
                                     true,
                                     { { { "MESA_GLES_VERSION_OVERRIDE", "2.0" } }, {} },
                                     Trouble::NoWindow,
                                     "EGL: Failed to create context" };
#else
// Mesa then offers no 3.3 core context
const HostileCase tooOldGraphics = {
    "gl_3_0_only", true, { { { "MESA_GL_VERSION_OVERRIDE", "3.0" } }, {} }, Trouble::NoWindow, "GLXBadFBConfig"
};
#endif

INSTANTIATE_TEST_SUITE_P(Environments, Hostile,
                         testing::Values(HostileCase{ "no_display",
                                                      false,
                                                      { {}, { "DISPLAY", "WAYLAND_DISPLAY" } },
                                                      Trouble::NoWindow,
                                                      "Failed to detect any supported platform" },
                                         // A display number nobody serves
                                         HostileCase{ "missing_display",
                                                      false,
                                                      { { { "DISPLAY", ":4987" } }, { "WAYLAND_DISPLAY" } },
                                                      Trouble::NoWindow,
                                                      "Failed to detect any supported platform" },
                                         tooOldGraphics,
                                         HostileCase{
                                             "window_manager_killed", true, {}, Trouble::WindowManagerKilled, nullptr },
                                         HostileCase{ "x_server_killed", true, {}, Trouble::XServerKilled, nullptr }),
                         case_table::RowName());

// An X display that takes connections and never answers: a listening socket where
// Xlib looks for display :N, beside the lock file an X server keeps, so that no
// Xvfb of another test takes the number meanwhile
struct UnansweringDisplay
{
    std::string name;  // ":N"
    std::string socketPath;
    std::string lockPath;
    int listener = -1;
    int client = -1;

    UnansweringDisplay() = default;
    UnansweringDisplay(const UnansweringDisplay &) = delete;
    UnansweringDisplay &operator=(const UnansweringDisplay &) = delete;
    ~UnansweringDisplay()
    {
        if (client >= 0) close(client);
        if (listener >= 0) close(listener);
        if (!socketPath.empty()) unlink(socketPath.c_str());
        if (!lockPath.empty()) unlink(lockPath.c_str());
    }
};

bool StartUnansweringDisplay(UnansweringDisplay &display)
{
    mkdir("/tmp/.X11-unix", 01777);
    for (int number = 5900; number < 6000; number++)
    {
        // Built by snprintf: GCC 12 warns (-Wrestrict) about a string literal + std::string here
        char lock[64], path[64];
        std::snprintf(lock, sizeof(lock), "/tmp/.X%d-lock", number);
        std::snprintf(path, sizeof(path), "/tmp/.X11-unix/X%d", number);
        int fd = open(lock, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0444);
        if (fd < 0) continue;
        char pid[16];
        int length = std::snprintf(pid, sizeof(pid), "%10d\n", (int)getpid());
        bool written = (write(fd, pid, (size_t)length) == length);
        close(fd);
        int listener = written ? ListenOnSocket(path) : -1;
        if (listener < 0)
        {
            unlink(lock);
            continue;
        }
        display.name = ":" + std::to_string(number);
        display.socketPath = path;
        display.lockPath = lock;
        display.listener = listener;
        return true;
    }
    return false;
}

// A close signal ends the program within a second, with status 0, whatever its X
// server does: one that took the connection and never answers (the program waits
// in XOpenDisplay), and one that was stopped while the ring turns (the program
// waits in a swap or a round trip), where the loop never reads the signal's flag
using UnansweringServer = PrivateSessionCases<UnansweringCase>;

TEST_P(UnansweringServer, CloseSignalEndsTheProgramWithZeroWithinASecond)
{
    const UnansweringCase &c = GetParam();
    UnansweringDisplay hung;
    ResumesWhenDone resumes = { -1 };
    if (c.server == Unanswering::Hung)
    {
        ASSERT_TRUE(StartUnansweringDisplay(hung)) << "no free display number for the hung server";
        run =
            StartProgram(nullptr, ProgramCommand(),
                         { { { "DISPLAY", hung.name } }, { "WAYLAND_DISPLAY", "WAYLAND_SOCKET", "XDG_RUNTIME_DIR" } });
        hung.client = AcceptConnection(hung.listener);
        ASSERT_GE(hung.client, 0) << "the program never connected: " << ExitDescription(run);
        // What the program sends first, the connection set-up, has come: it now waits for the answer
        char setup[12];
        ASSERT_TRUE(WaitUntil([&] { return recv(hung.client, setup, sizeof(setup), MSG_PEEK | MSG_DONTWAIT) == 12; }))
            << "no connection set-up from the program";
    }
    else
    {
        std::string error;
        ASSERT_TRUE(StartSession(session, error)) << error;
        run = StartProgram(&session, ProgramCommand());
        ASSERT_TRUE(FindWindowByPid(session, run)) << MissingWindowReport(session, run);
        ASSERT_TRUE(HubShownAt(session, run.window, 400, 300)) << "no frames";
        Screenshot atRest = Grab(session, run.window);
        WheelNotches(session, 4, 1);
        ASSERT_TRUE(WaitUntil([&] { return CountDifferences(Grab(session, run.window), atRest) > 0; }))
            << "the ring never turned";
        resumes.pid = session.xvfbPid;
        ASSERT_EQ(kill(session.xvfbPid, SIGSTOP), 0);
        ASSERT_TRUE(WaitUntilStuck(run)) << "the program still draws with Xvfb stopped";
    }
    ExpectSignalEndsItWithZero(run, c.signalNumber, c.name);
}

INSTANTIATE_TEST_SUITE_P(Signals, UnansweringServer, testing::ValuesIn(unansweringCases), case_table::RowName());

// Screens smaller than the window: its top-left corner, readout and title bar
// stay on the screen; on a screen it fits, it stays centred
struct ScreenCase
{
    const char *name;
    int width;
    int height;
};

using Screens = PrivateSessionCases<ScreenCase>;

TEST_P(Screens, TopLeftCornerAndTitleBarStayOnTheScreen)
{
    const ScreenCase &c = GetParam();
    std::string error;
    ASSERT_TRUE(StartSession(session, error, true, c.width, c.height)) << error;
    referenceOpen = OpenReference(session.displayName);
    ASSERT_TRUE(referenceOpen) << "raylib could not open its reference window";
    run = StartProgram(&session, ProgramCommand());
    ASSERT_TRUE(FindWindowByPid(session, run)) << MissingWindowReport(session, run);
    // The window is placed before the first frame, so frames mean it is in place;
    // the ring around this point leaves the readout clear
    ASSERT_TRUE(HubShownAt(session, run.window, 700, 500)) << "no frames";

    int left = 0, right = 0, top = 0, bottom = 0;
    ASSERT_TRUE(WindowFrameExtents(session, run.window, left, right, top, bottom)) << "openbox set no frame extents";
    int x = 0, y = 0;
    ASSERT_TRUE(WindowOrigin(session, run.window, x, y));
    // Centred where it fits with its frame, else its frame at the screen's edge
    bool fitsAcross = windowWidth + left + right <= c.width;
    bool fitsDown = windowHeight + top + bottom <= c.height;
    EXPECT_EQ(x, fitsAcross ? (c.width - windowWidth) / 2 : left) << c.width << "x" << c.height;
    EXPECT_EQ(y, fitsDown ? (c.height - windowHeight) / 2 : top) << c.width << "x" << c.height;
    EXPECT_GE(x - left, 0) << "the frame's left edge is off the screen";
    EXPECT_GE(y - top, 0) << "the title bar is off the screen";

    // Both readout lines as the screen itself shows them
    std::string angle, speed;
    auto lineOnScreen = [&](int line)
    {
        return GrabRegion(session, ScreenWindow(session), x + readoutLeft, y + readoutTop + line * readoutLineHeight,
                          readoutWidth, readoutLineHeight);
    };
    EXPECT_TRUE(ReadReadoutValue(lineOnScreen(0), 0, angle)) << "the first readout line is not on the screen";
    EXPECT_TRUE(ReadReadoutValue(lineOnScreen(1), 1, speed)) << "the second readout line is not on the screen";
    EXPECT_EQ(angle, "0.00");
    EXPECT_EQ(speed, "0.00");

    ExpectEscapeEndsWithZero(session, run);
}

INSTANTIATE_TEST_SUITE_P(Sizes, Screens,
                         testing::Values(ScreenCase{ "laptop_1366x768", 1366, 768 },
                                         ScreenCase{ "old_1024x768", 1024, 768 },
                                         // As tall as the window, not as tall as its frame
                                         ScreenCase{ "wide_1440x900", 1440, 900 },
                                         // Room for it: centred as ever
                                         ScreenCase{ "full_hd_1920x1080", 1920, 1080 }),
                         case_table::RowName());

}  // namespace
}  // namespace e2e
