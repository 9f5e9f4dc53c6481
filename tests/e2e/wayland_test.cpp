// The program as a native Wayland client of weston: its frames, the wheel, and
// every way weston lets its window be closed

#include "wayland_fixture.h"

#include <X11/keysym.h>

#include <signal.h>

#include <cmath>
#include <cstdlib>

namespace e2e
{
namespace
{

using WaylandFirstFrame = WaylandWindowTest;
using WaylandRingGeometry = WaylandWindowTest;
using WaylandLeaving = WaylandWindowTest;

const int leftButton = 1;
const int wheelForward = 4;
const int wheelBack = 5;

// Every line of the log raylib's, and raylib saying it runs on Wayland
void ExpectWaylandLog(const ProgramRun &run)
{
    std::vector<std::string> lines = OutputLines(run);
    EXPECT_GT(lines.size(), 5u) << "raylib's log is missing";
    ExpectOnlyRaylibLog(lines);
    EXPECT_TRUE(AnyLineContains(lines, waylandBackendLine)) << "no Wayland platform line";
    EXPECT_FALSE(AnyLineContains(lines, "GLFW - X11")) << "the X11 backend was used";
}

TEST_F(WaylandFirstFrame, AtRestShowsTheModelledFrameOnWayland)
{
    MovePointer(800, 450);
    ASSERT_TRUE(WaitForFrame({ 800.0f, 450.0f, 0.0f, 0.0f }));

    Screenshot shot = Grab();
    long stray = 0;
    EXPECT_TRUE(OnlyInkOnBlack(shot, stray)) << stray << " pixels neither black nor ink";
    std::string angle, speed;
    EXPECT_TRUE(ReadValue(0, angle));
    EXPECT_TRUE(ReadValue(1, speed));
    EXPECT_EQ(angle, "0.00");
    EXPECT_EQ(speed, "0.00");

    // Exactly 1600x900: one block of black and ink fits the output, at the origin found
    Screenshot output = GrabOutput(session);
    int x = -1, y = -1, candidates = 0;
    EXPECT_TRUE(LocateClient(output, x, y, candidates)) << candidates << " places fit";
    EXPECT_EQ(x, originX);
    EXPECT_EQ(y, originY);
    SavePng(output, ArtifactDir() + "/wayland-output.png");

    EXPECT_TRUE(AnyLineContains(OutputLines(run), waylandBackendLine));
    EXPECT_FALSE(AnyLineContains(OutputLines(run), "GLFW - X11"));
}

const PointerCase pointerCases[] = {
    { "centre", 800, 450 },
    { "off_centre", 613, 271 },
    { "top_left_corner", 1, 1 },
    { "bottom_right_corner", 1598, 898 },
};

TEST_F(WaylandRingGeometry, FollowsThePointerWithSpokesOnlyForLabels)
{
    for (const PointerCase &c : pointerCases)
    {
        SCOPED_TRACE(c.name);
        const FrameModel frame = { (float)c.x, (float)c.y, 0.0f, 0.0f };
        MovePointer(c.x, c.y);
        ASSERT_TRUE(WaitForFrame(frame));
        Screenshot shot = Grab();

        // Half way along every slot inside the window: a spoke for labels, nothing for blanks
        for (int i = 0; i < labelCount; i++)
        {
            float angle = (float)i * 18.0f * 0.017453292f;
            int x = (int)(cosf(angle) * 150.0f + frame.centerX);
            int y = (int)(sinf(angle) * 150.0f + frame.centerY);
            if ((x < 1) || (y < 1) || (x >= windowWidth - 1) || (y >= windowHeight - 1)) continue;
            EXPECT_EQ(InkNear(shot, x, y, 1), ExpectItem(frame, i).hasSpoke)
                << "slot " << i << " at " << x << ", " << y;
        }

        // Item 0's spoke runs level from the hub dot to its label
        ExpectedItem first = ExpectItem(frame, 0);
        for (int x = c.x + 8; (x < first.labelX) && (x < windowWidth); x++)
        {
            EXPECT_TRUE(IsInk(shot, x, c.y)) << "spoke gap at x " << x;
        }
        ASSERT_TRUE(IsRunning(run)) << ExitDescription(run);
    }
}

struct ReadoutState
{
    std::string angle;
    std::string speed;
};

// The readouts of the frames from rest through one notch and on, by the documented
// steps in float32: advance, wrap (a reset, not a modulo), then steer
std::vector<ReadoutState> ModelAfterOneNotch(int direction, int frames)
{
    std::vector<ReadoutState> states;
    float angle = 0.0f, speed = 0.0f;
    auto push = [&]
    {
        char a[32], s[32];
        std::snprintf(a, sizeof(a), "%.2f", (double)angle);
        std::snprintf(s, sizeof(s), "%.2f", (double)speed);
        states.push_back({ a, s });
    };
    push();
    for (int frame = 0; frame < frames; frame++)
    {
        angle = angle + speed;
        if (angle < 0.0f)
            angle = 360.0f;
        else if (angle > 360.0f)
            angle = 0.0f;
        if (frame == 0) speed = (direction > 0) ? speed + 0.1f : speed - 0.1f;
        push();
    }
    return states;
}

struct WheelCase
{
    const char *name;
    int button;
    int direction;
};

void PrintTo(const WheelCase &c, std::ostream *os)
{
    *os << c.name;
}

class WaylandWheel : public WaylandWindowTest, public testing::WithParamInterface<WheelCase>
{
};

TEST_P(WaylandWheel, OneNotchStepsTheSpeedAndTheAngleFollowsFrameByFrame)
{
    const WheelCase &c = GetParam();
    MovePointer(800, 450);
    ASSERT_TRUE(WaitForFrame({ 800.0f, 450.0f, 0.0f, 0.0f }));

    // Grab only the readout, as fast as the server answers, and read the pictures
    // afterwards; weston may show a frame late or not at all, never out of order
    struct Seen
    {
        Screenshot picture;
        double time;
    };
    std::vector<Seen> seen;
    WheelNotches(session.x, c.button, 1);
    double start = Seconds();
    while (Seconds() - start < 1.5)
    {
        Screenshot shot = GrabRegion(10, 10, 600, 40);
        if (seen.empty() || (CountDifferences(shot, seen.back().picture) != 0)) seen.push_back({ shot, Seconds() });
    }

    const std::vector<ReadoutState> model = ModelAfterOneNotch(c.direction, 600);
    size_t index = 0;
    size_t firstMoving = 0;
    double firstMovingTime = 0.0, lastTime = 0.0;
    for (const Seen &s : seen)
    {
        ReadoutState state;
        ASSERT_TRUE(ReadReadoutValue(Crop(s.picture, 0, 0, 600, 20), "Base angle: ", state.angle));
        ASSERT_TRUE(ReadReadoutValue(Crop(s.picture, 0, 20, 600, 20), "Rotation speed: ", state.speed));
        size_t found = index;
        while ((found < model.size()) && !((model[found].angle == state.angle) && (model[found].speed == state.speed)))
        {
            found++;
        }
        ASSERT_LT(found, model.size()) << "angle " << state.angle << ", speed " << state.speed
                                       << " is no frame of the model after frame " << index;
        if ((found >= 2) && (firstMoving == 0))
        {
            firstMoving = found;
            firstMovingTime = s.time;
        }
        index = found;
        lastTime = s.time;
    }
    ASSERT_GE(index, 3u) << "the ring never turned";
    EXPECT_EQ(model[index].speed, (c.direction > 0) ? "0.10" : "-0.10");

    // 60 frames a second: the angle moves once a frame, never faster
    ASSERT_GT(lastTime - firstMovingTime, 0.8);
    double framesPerSecond = (double)(index - firstMoving) / (lastTime - firstMovingTime);
    RecordProperty("framesPerSecond", std::to_string(framesPerSecond));
    RecordProperty("framesSeen", std::to_string(seen.size()));
    EXPECT_GT(framesPerSecond, 20.0);
    EXPECT_LT(framesPerSecond, 70.0);
}

INSTANTIATE_TEST_SUITE_P(Notches, WaylandWheel,
                         testing::Values(WheelCase{ "forward", wheelForward, 1 },
                                         // Back from rest wraps to 360.00 and then counts down
                                         WheelCase{ "back", wheelBack, -1 }),
                         [](const testing::TestParamInfo<WheelCase> &info) { return info.param.name; });

TEST_F(WaylandLeaving, EscapeThroughWestonsSeatExitsWithZero)
{
    MovePointer(800, 450);
    ASSERT_TRUE(WaitForFrame({ 800.0f, 450.0f, 0.0f, 0.0f }));
    // Weston's window has held the X focus since it started
    TapKey(session.x, XK_Escape);
    ASSERT_TRUE(WaitExit(run)) << "still running after Escape";
    EXPECT_TRUE(ExitedWithZero(run)) << ExitDescription(run);
    ExpectWaylandLog(run);
    EXPECT_TRUE(IsRunning(session.weston)) << "weston ended too";
}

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
    EXPECT_TRUE(same) << differing << " output pixels differ from the model scaled up, where it is solid; output in "
                      << ArtifactDir();
    // The hub dot under the pointer, in output pixels
    EXPECT_TRUE(IsInk(output, originX + 800 * scale, originY + 450 * scale)) << "no hub dot under the pointer";

    TapKey(session.x, XK_Escape);
    EXPECT_TRUE(WaitExit(run)) << "still running after Escape";
    EXPECT_TRUE(ExitedWithZero(run)) << ExitDescription(run);
    ExpectWaylandLog(run);
    StopProgram(run);
    CloseReference();
    StopWestonSession(session);
}

// Weston itself never asks a window to close (its shell has no close binding and
// draws no title bars), so a window there is closed by the close button of its
// own client-side title bar (libdecor, which GLFW loads), or ends with the session
enum class CloseAction
{
    TitleBarCloseButton,
    OutputWindowClosed,
    CompositorKilled,
};

struct CloseCase
{
    const char *name;
    CloseAction action;
};

void PrintTo(const CloseCase &c, std::ostream *os)
{
    *os << c.name;
}

class WaylandClose : public WaylandWindowTest, public testing::WithParamInterface<CloseCase>
{
  protected:
    // libdecor's cairo title bar: 24 pixels above the client, buttons 32 wide with
    // the close button rightmost
    void ClickCloseButton()
    {
        const int titleHeight = 24, buttonWidth = 32;
        int left = originX + windowWidth - buttonWidth, top = originY - titleHeight;
        ASSERT_GE(top, 0) << "no room for a title bar above the client";
        Screenshot output = GrabOutput(session);
        Screenshot button = Crop(output, left, top, buttonWidth, titleHeight);
        ASSERT_TRUE(button.Valid());
        long light = 0;
        for (int y = 0; y < button.height; y++)
        {
            for (int x = 0; x < button.width; x++)
            {
                const uint8_t *p = button.At(x, y);
                light += ((p[0] > 180) && (p[1] > 180) && (p[2] > 180)) ? 1 : 0;
            }
        }
        if (light < 10) SavePng(output, ArtifactDir() + "/wayland-no-close-button.png");
        ASSERT_GE(light, 10) << "no close glyph in the title bar at " << left << ", " << top
                             << " (is libdecor's cairo plugin installed?)";
        e2e::MovePointer(session.x, session.weston.window, left + buttonWidth / 2, top + titleHeight / 2);
        ClickButton(session.x, leftButton);
    }
};

TEST_P(WaylandClose, ExitsWithZeroAndOnlyRaylibsLog)
{
    MovePointer(800, 450);
    ASSERT_TRUE(WaitForFrame({ 800.0f, 450.0f, 0.0f, 0.0f }));
    switch (GetParam().action)
    {
        case CloseAction::TitleBarCloseButton:
            ClickCloseButton();
            break;
        case CloseAction::OutputWindowClosed:
            CloseOutputWindow(session);
            break;
        case CloseAction::CompositorKilled:
            kill(session.weston.pid, SIGKILL);
            break;
    }
    ASSERT_TRUE(WaitExit(run)) << "still running after " << GetParam().name;
    EXPECT_TRUE(ExitedWithZero(run)) << ExitDescription(run) << "\n" << ReadFile(run.errorPath);
    ExpectWaylandLog(run);
    if (GetParam().action == CloseAction::TitleBarCloseButton)
    {
        EXPECT_TRUE(IsRunning(session.weston)) << "the session ended, not just the window";
    }
}

INSTANTIATE_TEST_SUITE_P(Ways, WaylandClose,
                         testing::Values(CloseCase{ "title_bar_close_button", CloseAction::TitleBarCloseButton },
                                         // What the X desktop around weston does when its close control is used
                                         CloseCase{ "output_window_closed", CloseAction::OutputWindowClosed },
                                         CloseCase{ "compositor_killed", CloseAction::CompositorKilled }),
                         [](const testing::TestParamInfo<CloseCase> &info) { return info.param.name; });

}  // namespace
}  // namespace e2e
