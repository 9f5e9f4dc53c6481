// The Wayland-only cases: weston shows exactly one 1600x900 window, on the
// Wayland backend; the window closes with weston's session; a scaled output; the
// app_id that names the window's desktop entry; rest that presents nothing; and
// the pointer's position when it enters the window.
// The cases every platform runs are the table in window_cases.cpp

#include "case_table.h"
#include "wayland_platform.h"
#include "window_fixture.h"

#include <X11/keysym.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <regex>
#include <thread>

namespace e2e
{
namespace
{

using case_table::operator<<;

using WaylandWindow = WindowTest;

// After the exit status 0 and a log of raylib's only (ExpectCleanZeroExit), the
// log says the program ran on Wayland
void ExpectWaylandLog(const ProgramRun &run)
{
    std::vector<std::string> lines = OutputLines(run);
    EXPECT_GT(lines.size(), 5u) << "raylib's log is missing";
    EXPECT_TRUE(AnyLineContains(lines, waylandBackendLine)) << "no Wayland platform line";
    EXPECT_FALSE(AnyLineContains(lines, x11BackendLine)) << "the X11 backend was used";
}

TEST_F(WaylandWindow, OneBlockOf1600By900OnTheWaylandBackend)
{
    ASSERT_TRUE(WaitForFrame({ 800.0f, 450.0f, 0.0f, 0.0f }));

    // Exactly 1600x900: one block of black and ink fits the output, at the origin found
    Screenshot output = GrabOutput(WestonPlatformSession());
    int x = -1, y = -1, candidates = 0, originX = 0, originY = 0;
    ClientOrigin(originX, originY);
    EXPECT_TRUE(LocateClient(output, x, y, candidates)) << candidates << " places fit";
    EXPECT_EQ(x, originX);
    EXPECT_EQ(y, originY);
    SavePng(output, ArtifactDir() + "/wayland-output.png");

    EXPECT_TRUE(AnyLineContains(OutputLines(run), waylandBackendLine));
    EXPECT_FALSE(AnyLineContains(OutputLines(run), x11BackendLine));
}

// The X desktop around weston closing weston's output window ends weston's
// session, and weston crashing ends it too: either way the program exits 0
enum class SessionEnd
{
    OutputWindowClosed,
    CompositorKilled,
};

struct SessionEndCase
{
    const char *name;
    SessionEnd end;
};

class WaylandSessionEnd : public WindowTest, public testing::WithParamInterface<SessionEndCase>
{
};

TEST_P(WaylandSessionEnd, ExitsWithZeroAndOnlyRaylibsLog)
{
    ASSERT_TRUE(WaitForFrame({ 800.0f, 450.0f, 0.0f, 0.0f }));
    WestonSession &session = WestonPlatformSession();
    if (GetParam().end == SessionEnd::OutputWindowClosed)
        CloseOutputWindow(session);
    else
        kill(session.weston.pid, SIGKILL);
    ASSERT_TRUE(WaitExit(run)) << "still running after " << GetParam().name;
    ExpectCleanZeroExit(run);
    ExpectWaylandLog(run);
}

INSTANTIATE_TEST_SUITE_P(Ways, WaylandSessionEnd,
                         testing::Values(SessionEndCase{ "output_window_closed", SessionEnd::OutputWindowClosed },
                                         SessionEndCase{ "compositor_killed", SessionEnd::CompositorKilled }),
                         case_table::RowName());

// A HiDPI output at scale 2: the program is not HiDPI-aware, so weston scales its
// whole 1600x900 frame up to 3200x1800 output pixels, with the hub under the pointer
TEST(WaylandScaled, FrameFillsTheWindowTwiceAsLargeAtScale2)
{
    const int scale = 2;
    WestonSession session;
    std::string error;
    ASSERT_TRUE(StartWestonSession(session, WestonBackend::X11, error, scale)) << error;
    ASSERT_TRUE(OpenReference(session.x.displayName)) << "raylib could not open its reference window";
    e2e::MovePointer(session.x, session.weston.window, outputWidth * scale / 2, 8 * scale);
    ProgramRun run = StartProgram(&session.x, ProgramCommand(), WaylandClientEnvironment(session));
    EXPECT_TRUE(WaitUntil([&] { return AnyLineContains(OutputLines(run), waylandBackendLine) || !IsRunning(run); }) &&
                IsRunning(run))
        << "not on Wayland: " << ExitDescription(run) << "\n"
        << ReadFile(run.outputPath);

    // Where weston shows it, then the pointer on the logical pixel (800, 450)
    int originX = 0, originY = 0, candidates = 0;
    Screenshot output;
    EXPECT_TRUE(WaitUntil(
        [&]
        {
            output = GrabOutput(session);
            return LocateScaledClient(output, scale, originX, originY, candidates);
        }))
        << "no single 3200x1800 block of ink on black in weston's output (" << candidates << " places)";

    // Weston blends neighbouring pixels where it scales, so the model scaled up is
    // exact wherever the model has the same colour all around a pixel: there each
    // output pixel of its 2x2 block shows that colour
    const FrameModel frame = { 800.0f, 450.0f, 0.0f, 0.0f };
    const Screenshot expected = RenderExpectedFrame(frame);
    auto flatAt = [&](int x, int y)
    {
        const uint8_t *centre = expected.At(x, y);
        for (int dy = -1; dy <= 1; dy++)
        {
            for (int dx = -1; dx <= 1; dx++)
            {
                const uint8_t *p = expected.At(x + dx, y + dy);
                if ((p[0] != centre[0]) || (p[1] != centre[1]) || (p[2] != centre[2])) return false;
            }
        }
        return true;
    };
    std::vector<std::pair<int, int>> flatPixels;
    long flatInk = 0;
    for (int y = 1; y < windowHeight - 1; y++)
    {
        for (int x = 1; x < windowWidth - 1; x++)
        {
            if (!flatAt(x, y)) continue;
            flatPixels.push_back({ x, y });
            flatInk += IsInk(expected, x, y) ? 1 : 0;
        }
    }
    ASSERT_GT(flatInk, 1000) << "the model has too little solid ink to compare";

    long differing = 0;
    auto differs = [&]
    {
        differing = 0;
        for (const auto &[x, y] : flatPixels)
        {
            const uint8_t *want = expected.At(x, y);
            for (int dy = 0; dy < scale; dy++)
            {
                for (int dx = 0; dx < scale; dx++)
                {
                    const uint8_t *got = output.At(originX + x * scale + dx, originY + y * scale + dy);
                    differing += ((got[0] != want[0]) || (got[1] != want[1]) || (got[2] != want[2])) ? 1 : 0;
                }
            }
        }
        return differing;
    };
    bool same = WaitUntil(
        [&]
        {
            // A move to where the pointer already is sends nothing: nudge it first
            e2e::MovePointer(session.x, session.weston.window, originX + 800 * scale - 2, originY + 450 * scale);
            e2e::MovePointer(session.x, session.weston.window, originX + 800 * scale, originY + 450 * scale);
            output = GrabOutput(session);
            return differs() == 0;
        },
        defaultTimeout, 50);
    if (!same) SavePng(output, ArtifactDir() + "/wayland-scale-2-output.png");
    // The ring is laid out around the pointer, so this also shows the pointer on (800, 450)
    EXPECT_TRUE(same) << differing << " output pixels differ from the model scaled up, where it is solid; output in "
                      << ArtifactDir();

    TapKey(session.x, XK_Escape);
    EXPECT_TRUE(WaitExit(run)) << "still running after Escape";
    ExpectCleanZeroExit(run);
    ExpectWaylandLog(run);
    StopProgram(run);
    CloseReference();
    StopWestonSession(session);
}

// Every app_id the client asked for, in the order asked: libwayland's log of the
// client's requests (WAYLAND_DEBUG=client) on its standard error
std::vector<std::string> RequestedAppIds(const ProgramRun &run)
{
    std::vector<std::string> appIds;
    const std::string request = ".set_app_id(\"";
    std::string log = ReadFile(run.errorPath);
    for (size_t at = log.find(request); at != std::string::npos; at = log.find(request, at + 1))
    {
        size_t start = at + request.size();
        size_t end = log.find("\")", start);
        if (end == std::string::npos) break;
        appIds.push_back(log.substr(start, end - start));
    }
    return appIds;
}

// A weston of the test's own and the program as its client, both stopped however
// the test ends
class OwnWeston : public testing::Test
{
  protected:
    WestonSession session;
    ProgramRun run;

    void TearDown() override
    {
        StopProgram(run);
        StopWestonSession(session);
    }
};

// Compositors find a window's desktop entry, and so its icon and name in docks, task
// bars and Alt+Tab, by the app_id: the program's is its entry's, halvernook.desktop
using WaylandAppId = OwnWeston;

TEST_F(WaylandAppId, TheWindowNamesItsDesktopEntry)
{
    std::string error;
    ASSERT_TRUE(StartWestonSession(session, WestonBackend::X11, error)) << error;
    // The pointer waits on weston's panel, where no window goes
    e2e::MovePointer(session.x, session.weston.window, outputWidth / 2, 8);
    int originX = 0, originY = 0;
    ASSERT_TRUE(
        StartWaylandClient(session, run, {}, originX, originY, error, { { { "WAYLAND_DEBUG", "client" } }, {} }))
        << error;
    ASSERT_TRUE(FileContains(run.errorPath, ".get_toplevel(")) << "libwayland logged none of the client's requests";
    EXPECT_EQ(RequestedAppIds(run), std::vector<std::string>{ "halvernook" });

    TapKey(session.x, XK_Escape);
    EXPECT_TRUE(WaitExit(run)) << "still running after Escape";
    ExpectCleanZeroExit(run);
}

// At rest the program waits for events: it presents nothing, a motion is drawn
// at once, and weston still finds it alive (weston pings a client when the
// pointer enters its window, and marks one that does not answer as busy). The
// client's own protocol log (WAYLAND_DEBUG) tells what it sent and when
class WaylandAtRest : public OwnWeston
{
  protected:
    int originX = 0;
    int originY = 0;

    // The program as a client that logs its protocol, at rest at (800, 450)
    void StartLoggingClient(void)
    {
        std::string error;
        ASSERT_TRUE(StartWestonSession(session, WestonBackend::X11, error)) << error;
        e2e::MovePointer(session.x, session.weston.window, outputWidth / 2, 8);
        ASSERT_TRUE(
            StartWaylandClient(session, run, {}, originX, originY, error, { { { "WAYLAND_DEBUG", "client" } }, {} }))
            << error;
        ASSERT_TRUE(ShowsHubAt(800, 450)) << "no frames";
        // Settled: what weston said of focus and state once the pointer came in has
        // been drawn, and a second has passed without a commit
        ASSERT_TRUE(CommitsNothingFor(1000)) << "the program never stopped committing";
    }

    // Waits until no commit has come for a span of milliseconds
    bool CommitsNothingFor(int milliseconds)
    {
        long before = -1;
        auto still = [&]
        {
            long now = Commits(Log());
            bool same = (now == before);
            before = now;
            return same;
        };
        return WaitUntil(still, defaultTimeout, milliseconds);
    }

    void PointAt(int x, int y)
    {
        // GLFW on Wayland learns the position from motion alone: a nudge, then the point
        e2e::MovePointer(session.x, session.weston.window, originX + x - 1, originY + y);
        e2e::MovePointer(session.x, session.weston.window, originX + x, originY + y);
    }

    bool ShowsHubAt(int x, int y)
    {
        auto point = [&] { PointAt(x, y); };
        auto grab = [&](int left, int top, int width, int height)
        { return GrabRegion(session.x, session.weston.window, originX + left, originY + top, width, height); };
        return WaitForHub(x, y, point, grab, defaultTimeout);
    }

    // What libwayland logged of the client's requests and events so far
    std::string Log(void)
    {
        return ReadFile(run.errorPath);
    }

    static long Commits(const std::string &log)
    {
        long count = 0;
        for (size_t at = log.find(".commit()"); at != std::string::npos; at = log.find(".commit()", at + 1)) count++;
        return count;
    }

    void EndWithEscape(void)
    {
        TapKey(session.x, XK_Escape);
        EXPECT_TRUE(WaitExit(run)) << "still running after Escape";
        ExpectCleanZeroExit(run);
    }
};

TEST_F(WaylandAtRest, PresentsNothingAndAnswersPingsAfterTenSeconds)
{
    StartLoggingClient();
    ASSERT_FALSE(HasFatalFailure());

    // A span of rest, not a wait for a state
    size_t restStart = Log().size();
    std::this_thread::sleep_for(std::chrono::seconds(10));
    std::string rest = Log().substr(restStart);
    EXPECT_EQ(Commits(rest), 0) << "the program committed " << Commits(rest) << " surfaces in 10 s at rest:\n"
                                << rest.substr(0, 4000);

    // Out to weston's panel and back in: weston pings on the pointer's entering
    size_t mark = Log().size();
    e2e::MovePointer(session.x, session.weston.window, outputWidth / 2, 8);
    PointAt(700, 400);
    // libwayland names an object interface@id up to 1.21 (Debian 12), interface#id since
    const std::regex ping(R"(xdg_wm_base([@#]\d+)\.ping\((\d+)\))");
    std::string pong;
    auto pinged = [&]
    {
        std::string log = Log().substr(mark);
        std::smatch found;
        if (!std::regex_search(log, found, ping)) return false;
        pong = "-> xdg_wm_base" + found[1].str() + ".pong(" + found[2].str() + ")";
        return true;
    };
    ASSERT_TRUE(WaitUntil(pinged)) << "weston sent no ping when the pointer entered the window";
    EXPECT_TRUE(WaitUntil([&] { return Log().find(pong, mark) != std::string::npos; }, 1.0))
        << "no \"" << pong << "\" within a second of weston's ping";
    EXPECT_TRUE(ShowsHubAt(700, 400)) << "no frames after rest";
    EndWithEscape();
}

// The program's own share of a move's way to the screen, from its log: from the
// motion it received to the frame it committed, within a frame time at rest; a
// frame time as this machine draws them now, from the commits while turning
TEST_F(WaylandAtRest, CommitsAFrameWithinAFrameTimeOfAMotion)
{
    StartLoggingClient();
    ASSERT_FALSE(HasFatalFailure());

    // "[   1234.567] wl_pointer@12.motion(...)" and "[   1234.575]  -> wl_surface@3.commit()",
    // with # for @ and the queue's name after the time since libwayland 1.22
    const std::regex motion(R"(\[\s*(\d+\.\d+)\][^\n]*wl_pointer[@#]\d+\.motion\()");
    const std::regex commit(R"(\[\s*(\d+\.\d+)\][^\n]*-> wl_surface[@#]\d+\.commit\(\))");
    const int moves[][2] = { { 500, 300 }, { 1100, 620 }, { 350, 500 }, { 1200, 250 }, { 800, 450 } };
    std::vector<double> delays;
    for (const auto &move : moves)
    {
        size_t mark = Log().size();
        PointAt(move[0], move[1]);
        ASSERT_TRUE(ShowsHubAt(move[0], move[1])) << "the move was never drawn";
        std::string log = Log().substr(mark);
        std::smatch received, committed;
        ASSERT_TRUE(std::regex_search(log, received, motion)) << "no motion in the log";
        std::string after = received.suffix().str();
        ASSERT_TRUE(std::regex_search(after, committed, commit)) << "no commit after the motion";
        delays.push_back((std::stod(committed[1].str()) - std::stod(received[1].str())) / 1000.0);
        // At rest again before the next move
        ASSERT_TRUE(CommitsNothingFor(200)) << "the program never came to rest";
    }

    // Turning, a frame is committed every frame time
    size_t mark = Log().size();
    WheelNotches(session.x, 4, 1);
    auto turned = [&] { return Commits(Log().substr(mark)) > 40; };
    ASSERT_TRUE(WaitUntil(turned)) << "the ring never turned";
    std::vector<double> intervals;
    std::string log = Log().substr(mark);
    double last = -1.0;
    for (std::sregex_iterator at(log.begin(), log.end(), commit), end; at != end; ++at)
    {
        double time = std::stod((*at)[1].str()) / 1000.0;
        if (last >= 0.0) intervals.push_back(time - last);
        last = time;
    }
    // The first few are the notch's way in
    intervals.erase(intervals.begin(), intervals.begin() + 5);

    // The middle ones, so that a busy machine's stray delay does not decide
    std::sort(delays.begin(), delays.end());
    std::sort(intervals.begin(), intervals.end());
    double frameTime = std::max(1.0 / 60.0, intervals[intervals.size() / 2]) * TimeoutScale();
    RecordProperty("motionToCommit", std::to_string(delays[2]));
    RecordProperty("frameTime", std::to_string(frameTime));
    EXPECT_LT(delays[2], frameTime) << "frames were committed " << delays[0] << " to " << delays.back()
                                    << " s after the motion, while turning one every " << frameTime << " s";
    EndWithEscape();
}

// The pointer enters the window without moving, when the window opens under it
// and when it is shown again after the pointer moved while it was covered:
// wl_pointer.enter says where the pointer is, and the hub is drawn there before
// any motion, as on X11 (stock GLFW kept the ring around the window's top-left
// corner, or where the pointer last moved, until the next motion)
using WaylandPointerEnter = OwnWeston;

TEST_F(WaylandPointerEnter, TheHubIsWhereThePointerIsWhenItEntersWithoutMoving)
{
    std::string error;
    ASSERT_TRUE(StartWestonSession(session, WestonBackend::X11, error)) << error;
    // Inside the window wherever weston puts it: its top-left corner is at most
    // (320, 180) from the output's, below the panel
    const int pointerX = 700, pointerY = 500;
    e2e::MovePointer(session.x, session.weston.window, pointerX, pointerY);
    SyncWestonPointer(session);
    int originX = 0, originY = 0;
    ASSERT_TRUE(
        StartWaylandClient(session, run, {}, originX, originY, error, { { { "WAYLAND_DEBUG", "client" } }, {} }))
        << error;

    // The pointer must not move: the hub is looked for where it already is
    auto hubAt = [&](int x, int y)
    {
        auto grab = [&](int gx, int gy, int width, int height)
        {
            Screenshot region = GrabRegion(session.x, session.weston.window, originX + gx, originY + gy, width, height);
            return region;
        };
        auto stay = [] {};
        return WaitForHub(x, y, stay, grab, defaultTimeout);
    };
    const int x = pointerX - originX, y = pointerY - originY;
    bool shown = hubAt(x, y);
    std::string log = ReadFile(run.errorPath);
    // wl_pointer@12, or wl_pointer#12 since libwayland 1.22
    ASSERT_TRUE((log.find("wl_pointer@") != std::string::npos) || (log.find("wl_pointer#") != std::string::npos))
        << "the program has no pointer";
    ASSERT_NE(log.find(".enter("), std::string::npos) << "the pointer never entered the window";
    // Nothing moved: the position can only have come with the enter event
    ASSERT_EQ(log.find(".motion("), std::string::npos) << "a motion came after all";
    EXPECT_TRUE(shown) << "no hub at (" << x << ", " << y << ") where the pointer rests";

    // Covered by a fullscreen window, while the pointer moves elsewhere, and shown
    // again: the pointer enters once more, with no motion
    // Its log shows when weston has taken the pointer's move, which it reads from X later
    Environment coverEnv = WaylandClientEnvironment(session);
    coverEnv.set.push_back({ "WAYLAND_DEBUG", "client" });
    ProgramRun cover = StartProgram(&session.x, { "weston-fullscreen" }, coverEnv);
    auto inkLeft = [&]
    {
        Screenshot output = GrabOutput(session);
        for (int i = 0; i < 1600 * 900; i += 7)
        {
            if (IsInk(output, originX + i % 1600, originY + i / 1600)) return true;
        }
        return false;
    };
    // Its own key makes it fullscreen, once it is there and has the keyboard
    bool covered = WaitUntil(
        [&]
        {
            TapKey(session.x, XK_f);
            return WaitUntil([&] { return !inkLeft(); }, 2.0);
        });
    const int laterX = 1300, laterY = 300;
    size_t coverMark = ReadFile(cover.errorPath).size();
    e2e::MovePointer(session.x, session.weston.window, laterX, laterY);
    // The cover goes only once weston has moved its pointer: a move it took later would
    // reach the program's window as a motion
    const std::regex coverMotion(R"(wl_pointer[@#]\d+\.motion\(\d+, 1300\.0+, 300\.0+\))");
    bool moved = WaitUntil([&] { return std::regex_search(ReadFile(cover.errorPath).substr(coverMark), coverMotion); });
    size_t mark = ReadFile(run.errorPath).size();
    StopProgram(cover);
    RemoveRunFiles(cover);
    ASSERT_TRUE(covered) << "the fullscreen window never covered the program's";
    ASSERT_TRUE(moved) << "weston never moved the pointer over the fullscreen window";
    bool shownAgain = hubAt(laterX - originX, laterY - originY);
    std::string later = ReadFile(run.errorPath).substr(mark);
    ASSERT_NE(later.find(".enter("), std::string::npos) << "the pointer never entered the window again";
    ASSERT_EQ(later.find(".motion("), std::string::npos) << "a motion came after all";
    EXPECT_TRUE(shownAgain) << "no hub where the pointer was when the window was shown again";

    TapKey(session.x, XK_Escape);
    EXPECT_TRUE(WaitExit(run)) << "still running after Escape";
    ExpectCleanZeroExit(run);
}

}  // namespace
}  // namespace e2e
