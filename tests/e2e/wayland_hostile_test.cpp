// Hostile Wayland starts: a compositor without a seat, stale and dying sockets,
// how the one binary picks its backend, and compositors that never answer

#include "case_table.h"
#include "wayland_platform.h"
#include "window_fixture.h"

#include <X11/keysym.h>

#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>

namespace e2e
{
namespace
{

using case_table::operator<<;

const char *const frameLoopLine = "TIMER: Target time per frame";

size_t CountOf(const std::string &text, const std::string &part)
{
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) count++;
    return count;
}

// Weston's headless backend offers no wl_seat at all: stock GLFW 3.4 dies of
// SIGSEGV in glfwInit there, which the set-up's patch prevents
TEST(WestonHeadless, WithoutASeatTheWindowRunsAndTheSessionsEndExitsZero)
{
    WestonSession session;
    std::string error;
    ASSERT_TRUE(StartWestonSession(session, WestonBackend::Headless, error)) << error;

    Environment env = WaylandClientEnvironment(session);
    env.set.push_back({ "WAYLAND_DEBUG", "client" });  // The protocol, on standard error
    ProgramRun run = StartProgram(&session.x, ProgramCommand(), env);
    bool looping = WaitUntil([&] { return AnyLineContains(OutputLines(run), frameLoopLine) || !IsRunning(run); });
    EXPECT_TRUE(looping && IsRunning(run)) << ExitDescription(run) << "\n" << ReadFile(run.outputPath);

    // What the compositor offered, and frames being presented to it
    std::string trace = ReadFile(run.errorPath);
    EXPECT_NE(trace.find("\"xdg_wm_base\""), std::string::npos) << "no registry in the protocol trace";
    EXPECT_EQ(trace.find("\"wl_seat\""), std::string::npos) << "this weston has a seat after all";
    // At rest, one frame and then a wait for input that never comes
    EXPECT_TRUE(WaitUntil([&] { return CountOf(ReadFile(run.errorPath), ".commit()") > 0; }))
        << "the frame loop presents nothing";

    // Nothing can press Escape here; the session ending closes the window
    StopWeston(session, SIGTERM);
    bool ended = WaitExit(run);
    StopProgram(run);
    ASSERT_TRUE(ended) << "still running after weston ended";
    ExpectCleanZeroExit(run);
    EXPECT_TRUE(AnyLineContains(OutputLines(run), waylandBackendLine));
    StopWestonSession(session);
}

enum class Backend
{
    X11,
    Wayland,
    None,  // No window at all; the program must still end with 0
};

enum class Runtime
{
    Unset,          // No XDG_RUNTIME_DIR at all (an X11 session over ssh, a container)
    Empty,          // Nothing in XDG_RUNTIME_DIR
    StaleWayland0,  // A wayland-0 socket that nobody listens on any more
    LiveWayland0,   // wayland-0 leads to the running weston
    Westons,        // Weston's own runtime folder, its socket under its own name
    HangsUp,        // wayland-0 takes the connection and closes it at once
};

enum class WaylandDisplay
{
    Unset,
    Westons,   // Weston's socket
    Unserved,  // A name that nobody serves (left over after sudo, in a sandbox)
};

struct ChoiceCase
{
    const char *name;
    bool display;  // DISPLAY set to the session's X server
    WaylandDisplay waylandDisplay;
    Runtime runtime;
    const char *sessionType;  // XDG_SESSION_TYPE, or unset
    Backend expected;
};

class PlatformChoice : public testing::TestWithParam<ChoiceCase>
{
  protected:
    static WestonSession session;
    static bool sessionReady;
    static std::string sessionError;

    ProgramRun run;
    int listener = -1;

    static void SetUpTestSuite()
    {
        sessionReady = StartWestonSession(session, WestonBackend::X11, sessionError);
    }
    static void TearDownTestSuite()
    {
        StopWestonSession(session);
        sessionReady = false;
    }
    void SetUp() override
    {
        ASSERT_TRUE(sessionReady) << sessionError;
        // A fresh compositor each time: an X11 row moves the X focus off weston
        StopWeston(session, SIGTERM);
        std::string error;
        ASSERT_TRUE(StartWeston(session, WestonBackend::X11, error)) << error;
        MovePointer(session.x, session.weston.window, outputWidth / 2, 8);
    }
    void TearDown() override
    {
        ReleaseHeldInput(session.x);
        StopProgram(run);
        if (listener >= 0) close(listener);
    }

    Environment EnvironmentFor(const ChoiceCase &c)
    {
        Environment env;
        env.set = { { "XCURSOR_PATH", session.cursorDir }, { "XCURSOR_THEME", invisibleCursorTheme } };
        if (c.display)
            env.set.push_back({ "DISPLAY", session.x.displayName });
        else
            env.unset.push_back("DISPLAY");
        if (c.waylandDisplay == WaylandDisplay::Westons) env.set.push_back({ "WAYLAND_DISPLAY", session.socketName });
        if (c.waylandDisplay == WaylandDisplay::Unserved) env.set.push_back({ "WAYLAND_DISPLAY", "wayland-unserved" });
        if (c.waylandDisplay == WaylandDisplay::Unset) env.unset.push_back("WAYLAND_DISPLAY");
        if (c.sessionType)
            env.set.push_back({ "XDG_SESSION_TYPE", c.sessionType });
        else
            env.unset.push_back("XDG_SESSION_TYPE");
        env.unset.push_back("WAYLAND_SOCKET");

        if (c.runtime == Runtime::Unset)
        {
            env.unset.push_back("XDG_RUNTIME_DIR");
            return env;
        }
        std::string dir = (c.runtime == Runtime::Westons) ? session.runtimeDir : MakeRuntimeDir(session, c.name);
        EXPECT_FALSE(dir.empty()) << "no runtime folder";
        std::string wayland0 = dir + "/wayland-0";
        switch (c.runtime)
        {
            case Runtime::StaleWayland0:
                EXPECT_TRUE(MakeStaleSocket(wayland0)) << wayland0;
                break;
            case Runtime::LiveWayland0:
            {
                std::error_code failed;
                std::filesystem::create_symlink(session.runtimeDir + "/" + session.socketName, wayland0, failed);
                EXPECT_FALSE(failed) << failed.message();
                break;
            }
            case Runtime::HangsUp:
                listener = ListenOnSocket(wayland0);
                EXPECT_GE(listener, 0) << wayland0;
                break;
            default:
                break;
        }
        env.set.push_back({ "XDG_RUNTIME_DIR", dir });
        return env;
    }

    // Escape, delivered the way the chosen backend takes keys, once the hub
    // shows that input reaches the window
    void PressEscape(Backend backend)
    {
        XWindow window = 0;
        int x = 0, y = 0;
        if (backend == Backend::X11)
        {
            ASSERT_TRUE(FindWindowByPid(session.x, run)) << "no X11 window: " << MissingWindowReport(session.x, run);
            window = run.window;
        }
        else
        {
            int candidates = 0;
            ASSERT_TRUE(WaitUntil([&] { return LocateClient(GrabOutput(session), x, y, candidates); }))
                << "not on weston's output (" << candidates << " places)";
            window = session.weston.window;
        }
        auto point = [&]
        {
            MovePointer(session.x, window, x + 799, y + 450);
            MovePointer(session.x, window, x + 800, y + 450);
        };
        auto grab = [&](int left, int top, int width, int height)
        { return GrabRegion(session.x, window, x + left, y + top, width, height); };
        EXPECT_TRUE(WaitForHub(800, 450, point, grab, defaultTimeout)) << "the hub never followed the pointer";
        // Weston holds the X focus from its start; an X11 window needs it given
        if (backend == Backend::X11) FocusWindow(session.x, window);
        TapKey(session.x, XK_Escape);
    }
};

WestonSession PlatformChoice::session;
bool PlatformChoice::sessionReady = false;
std::string PlatformChoice::sessionError;

TEST_P(PlatformChoice, PicksTheBackendAndEndsWithZero)
{
    const ChoiceCase &c = GetParam();
    Environment env = EnvironmentFor(c);
    run = StartProgram(&session.x, ProgramCommand(), env);
    if (c.runtime == Runtime::HangsUp)
    {
        ASSERT_TRUE(AcceptAndHangUp(listener)) << "the program never connected";
    }

    auto log = [&] { return OutputLines(run); };
    if (c.expected == Backend::None)
    {
        ASSERT_TRUE(WaitExit(run, 20.0)) << "still running: " << ReadFile(run.outputPath);
    }
    else
    {
        const char *line = (c.expected == Backend::X11) ? x11BackendLine : waylandBackendLine;
        ASSERT_TRUE(WaitUntil([&] { return AnyLineContains(log(), line) || !IsRunning(run); }) && IsRunning(run))
            << "no \"" << line << "\": " << ExitDescription(run) << "\n"
            << ReadFile(run.outputPath);
        PressEscape(c.expected);
        ASSERT_TRUE(WaitExit(run)) << "still running after Escape";
    }

    ExpectCleanZeroExit(run);
    std::vector<std::string> lines = log();
    EXPECT_EQ(AnyLineContains(lines, x11BackendLine), c.expected == Backend::X11);
    EXPECT_EQ(AnyLineContains(lines, waylandBackendLine), c.expected == Backend::Wayland);
    if (c.expected == Backend::None)
    {
        EXPECT_TRUE(AnyLineContains(lines, "WARNING: ")) << "raylib said nothing about the failed start";
    }
    // A probe for a compositor that cannot be named has nothing to say
    std::string errors = ReadFile(run.errorPath);
    EXPECT_EQ(errors.find("XDG_RUNTIME_DIR"), std::string::npos) << errors;
}

INSTANTIATE_TEST_SUITE_P(
    Starts, PlatformChoice,
    testing::Values(
        ChoiceCase{ "display_only", true, WaylandDisplay::Unset, Runtime::Empty, nullptr, Backend::X11 },
        // No Wayland socket can be named, so there is nothing to probe (nor to complain about)
        ChoiceCase{ "display_only_no_runtime_dir", true, WaylandDisplay::Unset, Runtime::Unset, nullptr, Backend::X11 },
        // Left behind by a compositor that is gone: GLFW cannot connect and takes X11
        ChoiceCase{ "display_only_stale_wayland_0", true, WaylandDisplay::Unset, Runtime::StaleWayland0, nullptr,
                    Backend::X11 },
        // GLFW tries Wayland first, through wayland-0 when WAYLAND_DISPLAY is unset
        ChoiceCase{ "display_only_live_wayland_0", true, WaylandDisplay::Unset, Runtime::LiveWayland0, nullptr,
                    Backend::Wayland },
        ChoiceCase{ "both_set", true, WaylandDisplay::Westons, Runtime::Westons, nullptr, Backend::Wayland },
        ChoiceCase{ "both_set_session_type_x11", true, WaylandDisplay::Westons, Runtime::Westons, "x11", Backend::X11 },
        // The session says Wayland but nobody serves its socket: X11 it is
        ChoiceCase{ "session_type_wayland_unserved_socket_with_display", true, WaylandDisplay::Unserved, Runtime::Empty,
                    "wayland", Backend::X11 },
        // A compositor that dies while the program starts: no window, no hang
        ChoiceCase{ "wayland_0_hangs_up", false, WaylandDisplay::Unset, Runtime::HangsUp, nullptr, Backend::None },
        // The connection worked, so GLFW stays with Wayland and does not fall back to X11
        ChoiceCase{ "wayland_0_hangs_up_with_display", true, WaylandDisplay::Unset, Runtime::HangsUp, nullptr,
                    Backend::None }),
    case_table::RowName());

// A close signal ends the program within a second, with status 0, whatever the
// compositor does: one that took the connection and never answers (the program
// waits in its first round trip, in glfwInit), and a weston that was stopped while
// the ring turns (the program waits for a frame callback in its swap)
class UnansweringCompositor : public testing::TestWithParam<UnansweringCase>
{
  protected:
    WestonSession session;
    ProgramRun run;
    int listener = -1;
    int client = -1;
    pid_t stopped = -1;

    void TearDown() override
    {
        // Stopped, weston could not be ended as usual
        if (stopped > 0) kill(stopped, SIGCONT);
        ReleaseHeldInput(session.x);
        StopProgram(run);
        RemoveRunFiles(run);  // The hung compositor's run has a folder of its own
        if (client >= 0) close(client);
        if (listener >= 0) close(listener);
        StopWestonSession(session);
    }
};

TEST_P(UnansweringCompositor, CloseSignalEndsTheProgramWithZeroWithinASecond)
{
    const UnansweringCase &c = GetParam();
    std::string error;
    if (c.server == Unanswering::Hung)
    {
        ASSERT_TRUE(StartWestonSession(session, WestonBackend::Headless, error)) << error;
        const std::string name = "halvernook-hung";
        listener = ListenOnSocket(session.runtimeDir + "/" + name);
        ASSERT_GE(listener, 0) << "cannot listen in " << session.runtimeDir;
        Environment env = WaylandClientEnvironment(session);
        env.set.push_back({ "WAYLAND_DISPLAY", name });
        run = StartProgram(nullptr, ProgramCommand(), env);
        client = AcceptConnection(listener);
        ASSERT_GE(client, 0) << "the program never connected: " << ExitDescription(run);
        // Its first requests (the registry and a sync) have come: it now waits for the answer
        char request[8];
        ASSERT_TRUE(WaitUntil([&] { return recv(client, request, sizeof(request), MSG_PEEK | MSG_DONTWAIT) > 0; }))
            << "no request from the program";
    }
    else
    {
        ASSERT_TRUE(StartWestonSession(session, WestonBackend::X11, error)) << error;
        Environment env = WaylandClientEnvironment(session);
        env.set.push_back({ "WAYLAND_DEBUG", "client" });  // Its commits, on standard error
        run = StartProgram(&session.x, ProgramCommand(), env);
        int x = 0, y = 0, candidates = 0;
        ASSERT_TRUE(WaitUntil([&] { return LocateClient(GrabOutput(session), x, y, candidates); }))
            << "not on weston's output (" << candidates << " places): " << ExitDescription(run);
        MovePointer(session.x, session.weston.window, x + 799, y + 450);
        MovePointer(session.x, session.weston.window, x + 800, y + 450);
        size_t before = CountOf(ReadFile(run.errorPath), ".commit()");
        WheelNotches(session.x, 4, 1);
        ASSERT_TRUE(WaitUntil([&] { return CountOf(ReadFile(run.errorPath), ".commit()") > before + 30; }))
            << "the ring never turned";
        stopped = session.weston.pid;
        ASSERT_EQ(kill(stopped, SIGSTOP), 0);
        // Mesa waits for weston to release a buffer once the free ones are used up
        ASSERT_TRUE(WaitUntilStuck(run)) << "the program still draws with weston stopped";
    }
    ExpectSignalEndsItWithZero(run, c.signalNumber, c.name);
}

INSTANTIATE_TEST_SUITE_P(Signals, UnansweringCompositor, testing::ValuesIn(unansweringCases), case_table::RowName());

}  // namespace
}  // namespace e2e
