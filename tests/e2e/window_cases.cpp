// The window tests' one table of cases, run by every platform's test program:
// the window, its frames at rest wherever the pointer is, the wheel, the keys
// and the ways out. Expected frames come from the model (reference.h)

#include "case_table.h"
#include "icon.h"
#include "window_fixture.h"

#include <X11/keysym.h>

#include <signal.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <thread>

namespace e2e
{
namespace
{

using case_table::operator<<;

using Window = WindowTest;
using FirstFrame = WindowTest;
using Wheel = WindowTest;
using Keys = WindowTest;
using Leaving = WindowTest;
using Resting = WindowTest;

const int wheelForward = 4;
const int wheelBack = 5;

TEST_F(Window, TitledFixedSize1600By900)
{
    WindowFacts facts;
    std::string why;
    if (!ReadWindowFacts(run, facts, why)) GTEST_SKIP() << why;
    EXPECT_EQ(facts.title, "Halvernook");
    EXPECT_EQ(facts.netTitle, "Halvernook");
    EXPECT_EQ(facts.width, 1600);
    EXPECT_EQ(facts.height, 900);
    // Not resizable: the size hints pin minimum and maximum to the same size
    ASSERT_TRUE(facts.hasLimits) << "no min/max size hints";
    EXPECT_EQ(facts.minWidth, 1600);
    EXPECT_EQ(facts.minHeight, 900);
    EXPECT_EQ(facts.maxWidth, 1600);
    EXPECT_EQ(facts.maxHeight, 900);
}

// Openbox puts a generic picture of its own on a window that has none, so the
// property's presence alone proves nothing: its pictures must be the SVG's
TEST_F(Window, CarriesTheProgramIcon)
{
    const std::set<int> wanted = WindowIconSizes();
    std::vector<RgbaPicture> icons;
    std::string why;
    if (!ReadWindowIcons(run, icons, why)) GTEST_SKIP() << why;
    // Set after the window is made, and the window manager may still be reading it
    WaitUntil(
        [&]
        {
            std::set<int> sizes;
            ReadWindowIcons(run, icons, why);
            for (const RgbaPicture &icon : icons) sizes.insert(icon.width);
            return std::includes(sizes.begin(), sizes.end(), wanted.begin(), wanted.end());
        });
    ASSERT_FALSE(icons.empty()) << "the window has no _NET_WM_ICON";
    std::set<int> sizes = ExpectPicturesDrawnFromTheSvg(icons, "window-icon", InputSession().workDir);
    for (int size : wanted) EXPECT_EQ(sizes.count(size), 1u) << "no " << size << "x" << size << " icon";
}

// Pixel for pixel the oracle's frame, wherever the pointer is; what the oracle
// draws is checked against the documented facts once, in reference_test.cpp
TEST_F(FirstFrame, FollowsThePointerEverywherePixelForPixel)
{
    for (const PointerCase &c : pointerCases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(WaitForFrame({ (float)c.x, (float)c.y, 0.0f, 0.0f })) << c.name;
        ASSERT_TRUE(IsRunning(run)) << ExitDescription(run);
    }
}

struct ReadoutState
{
    std::string angle;
    std::string speed;
    bool operator==(const ReadoutState &other) const
    {
        return (angle == other.angle) && (speed == other.speed);
    }
};

// The readouts of the frames from rest on, a notch of the given sign in the
// first: frame 0 has the new speed and the old angle, each later frame adds it
std::vector<ReadoutState> ModelAfterOneNotch(float wheel, int frames)
{
    std::vector<ReadoutState> states;
    model::Rotation rotation;
    states.push_back({ model::TwoDecimals(rotation.baseAngle), model::TwoDecimals(rotation.rotationSpeed) });
    for (int frame = 0; frame < frames; frame++)
    {
        rotation = model::StepRotation(rotation, (frame == 0) ? wheel : 0.0f);
        states.push_back({ model::TwoDecimals(rotation.baseAngle), model::TwoDecimals(rotation.rotationSpeed) });
    }
    return states;
}

struct NotchCase
{
    const char *name;
    int button;
    float wheel;  // The sign the program sees
};

class WheelNotch : public WindowTest, public testing::WithParamInterface<NotchCase>
{
};

// One notch at rest: the speed steps once, the angle keeps its value for that
// frame and then follows the model frame by frame, about 60 frames a second.
// Back from rest it wraps to 360.00 and counts down: where every frame reaches
// the screen, those first frames of motion must be seen one after another, as
// nothing else tells a reset from a modulo
TEST_P(WheelNotch, StepsTheSpeedOnceAndTheAngleFollowsFrameByFrame)
{
    const NotchCase &c = GetParam();
    const std::vector<ReadoutState> model = ModelAfterOneNotch(c.wheel, 600);
    struct Seen
    {
        ReadoutState state;
        size_t index;  // In the model
        double time;
    };
    std::vector<Seen> seen;
    bool firstFramesInARow = false;
    for (int attempt = 0; (attempt < 5) && !firstFramesInARow; attempt++)
    {
        // A fresh start each time: the angle must begin at exactly 0.00 again
        if (attempt > 0) RestartProgram();
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_TRUE(WaitForFrame({ 800.0f, 450.0f, 0.0f, 0.0f }));

        // Each state lasts one frame: grab only the readout, as fast as the server
        // answers, and read the pictures afterwards. A frame may be missed, never
        // shown out of order
        struct Picture
        {
            Screenshot shot;
            double time;
        };
        std::vector<Picture> pictures;
        TurnWheel(c.button, 1);
        // For 1.5 s from the first change: on a loaded machine (an emulator beside
        // whole test runs) the notch may take a good part of that to show at all
        double until = Seconds() + defaultTimeout;
        while (Seconds() < until)
        {
            Screenshot shot = GrabRegion(readoutLeft, readoutTop, readoutWidth, readoutHeight);
            if (pictures.empty() || (CountDifferences(shot, pictures.back().shot) != 0))
            {
                pictures.push_back({ shot, Seconds() });
                if (pictures.size() == 2) until = std::min(until, pictures.back().time + 1.5);
            }
        }

        seen.clear();
        size_t index = 0;
        for (const Picture &picture : pictures)
        {
            ReadoutState state;
            ASSERT_TRUE(ReadReadoutValue(Crop(picture.shot, 0, 0, readoutWidth, readoutLineHeight), 0, state.angle));
            ASSERT_TRUE(ReadReadoutValue(Crop(picture.shot, 0, readoutLineHeight, readoutWidth, readoutLineHeight), 1,
                                         state.speed));
            size_t found = index;
            while ((found < model.size()) && !(model[found] == state)) found++;
            ASSERT_LT(found, model.size()) << "angle " << state.angle << ", speed " << state.speed
                                           << " is no frame of the model after frame " << index;
            index = found;
            seen.push_back({ state, found, picture.time });
        }
        // Frames 1 to 4: the new speed, then the first three steps of the angle;
        // a compositor that shows frames at its own pace shows only some of them
        if (!ShowsEveryFrame()) break;
        for (size_t i = 0; i + 3 < seen.size(); i++)
        {
            firstFramesInARow = firstFramesInARow || ((seen[i].index == 1) && (seen[i + 3].index == 4));
        }
    }
    if (ShowsEveryFrame())
    {
        ASSERT_TRUE(firstFramesInARow) << "never saw the speed " << model[1].speed << " and then the angles "
                                       << model[2].angle << ", " << model[3].angle << ", " << model[4].angle
                                       << " in consecutive frames";
    }
    EXPECT_EQ(seen.back().state.speed, (c.wheel > 0.0f) ? "0.10" : "-0.10");

    // 60 frames a second: the angle moves once a frame, never faster
    size_t moving = 0;
    while ((moving < seen.size()) && (seen[moving].index < 2)) moving++;
    ASSERT_LT(moving, seen.size()) << "the ring never turned";
    double span = seen.back().time - seen[moving].time;
    ASSERT_GT(span, 0.8);
    double framesPerSecond = (double)(seen.back().index - seen[moving].index) / span;
    RecordProperty("framesPerSecond", std::to_string(framesPerSecond));
    EXPECT_LT(framesPerSecond, 70.0);
    // Never stalled either: the readout never stood still for more than a few frames
    // (a compositor shows every other one), and the rate stays that of a running loop
    // on a busy machine, not of one that hangs now and then. Under an emulator it
    // draws slower, by the factor its waits get (58 frames a second under qemu alone,
    // 17 with two whole test runs beside it); the sanitizer build drew 16 on a machine
    // loaded twice over
    double longestGap = 0.0;
    for (size_t i = moving + 1; i < seen.size(); i++)
        longestGap = std::max(longestGap, seen[i].time - seen[i - 1].time);
    EXPECT_LT(longestGap, 0.5 * TimeoutScale()) << "the readout stood still for " << longestGap << " s";
    EXPECT_GT(framesPerSecond, 8.0 / TimeoutScale());
}

INSTANTIATE_TEST_SUITE_P(Notches, WheelNotch,
                         testing::Values(NotchCase{ "forward", wheelForward, 1.0f },
                                         // Back from rest wraps to 360.00 and then counts down
                                         NotchCase{ "back", wheelBack, -1.0f }),
                         case_table::RowName());

TEST_F(Wheel, BurstsRaiseTheSpeedByWholeStepsOnly)
{
    ASSERT_TRUE(WaitForFrame({ 800.0f, 450.0f, 0.0f, 0.0f }));

    // Forty notches in one go reach the program within a few frames, so the speed
    // moves by that many steps, not by forty
    TurnWheel(wheelForward, 40);
    std::string speed;
    ASSERT_TRUE(WaitUntil([&] { return ReadValue(1, speed) && (speed != "0.00"); }));
    std::set<std::string> fewSteps;
    for (int k = 1; k <= 5; k++) fewSteps.insert(model::TwoDecimals(model::SpeedAfterSteps(k)));
    EXPECT_EQ(fewSteps.count(speed), 1u) << "forty notches at once gave speed " << speed;

    // The same back again, spread over about half a second
    std::string before = speed;
    for (int i = 0; i < 10; i++)
    {
        TurnWheel(wheelBack, 20);
        // Spacing the bursts as a hand would, not waiting for a state
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // However the bursts fall into frames, the speed stays a whole number of steps
    std::set<std::string> wholeSteps;
    for (int k = -200; k <= 5; k++) wholeSteps.insert(model::TwoDecimals(model::SpeedAfterSteps(k)));
    ASSERT_TRUE(WaitUntil([&] { return ReadValue(1, speed) && (speed != before); }));
    // Settled: the same reading twice, a few frames apart
    std::string settled;
    ASSERT_TRUE(WaitUntil(
        [&]
        {
            std::string again;
            bool read = ReadValue(1, again);
            bool same = read && (again == settled);
            settled = again;
            return same;
        },
        defaultTimeout, 100));
    EXPECT_EQ(wholeSteps.count(settled), 1u) << "speed " << settled << " is no whole number of steps";
    EXPECT_NE(settled, before) << "the bursts back changed nothing";
}

// At rest (the pointer still, the speed 0.00) the next frame would be this one
// again: the program waits for input instead of drawing it, and costs nothing
TEST_F(Resting, UsesNoCpuWhileThePictureCannotChange)
{
    ASSERT_TRUE(WaitForFrame({ 800.0f, 450.0f, 0.0f, 0.0f }));

    double start = Seconds();
    double before = ProgramCpuSeconds();
    // A span to measure over, not a wait for a state
    std::this_thread::sleep_for(std::chrono::seconds(5));
    double share = (ProgramCpuSeconds() - before) / (Seconds() - start);
    RecordProperty("cpuAtRest", std::to_string(share));
    EXPECT_LE(share, 0.01) << "at rest the program used " << share * 100.0 << " % of a core";

    // Nothing of the picture was lost meanwhile
    EXPECT_TRUE(WaitForFrame({ 800.0f, 450.0f, 0.0f, 0.0f }));
}

// A wiggle of the wheel that reads 0.00 can leave a speed of about 1.5e-8: the angle
// still creeps, but its text changes about once in 1.5 hours and a label moves a pixel
// more rarely still, so the frames in between would all be copies. None is drawn
TEST_F(Resting, UsesNoCpuWhileTheAngleOnlyCreeps)
{
    ASSERT_TRUE(WaitForFrame({ 800.0f, 450.0f, 0.0f, 0.0f }));

    // Three forward, six back, three forward, 50 ms apart as a hand would: about three
    // frames each, so the angle gained going up is mostly lost coming down, and it creeps
    // on from near 0, where 1.5e-8 still moves it (from 0.25 on it no longer does)
    const int notches[] = { 1, 1, 1, -1, -1, -1, -1, -1, -1, 1, 1, 1 };
    model::Rotation rotation = {};
    for (int notch : notches) rotation = model::StepRotation(rotation, (float)notch);
    ASSERT_GT(rotation.rotationSpeed, 0.0f) << "the wiggle leaves no creep";
    // A notch a frame late or early ends the angle past 0.25 or below 0, where it is
    // still: the case is about the creep, so the wiggle is made again from the start
    auto creeps = [&](std::string &angle)
    {
        for (int notch : notches)
        {
            TurnWheel((notch > 0) ? wheelForward : wheelBack, 1);
            std::this_thread::sleep_for(std::chrono::milliseconds((int)(50 * TimeoutScale())));
        }
        // Two notches in one frame (slow frames, under emulation) step once: the speed
        // then stays off 0.00, and the wiggle is made again too
        std::string speed;
        return WaitUntil([&] { return ReadValue(1, speed) && (speed == "0.00"); }, 2.0 * TimeoutScale()) &&
               ReadValue(0, angle) && (angle.size() == 4) && (angle.compare(0, 2, "0.") == 0) && (angle < "0.24");
    };
    std::string angle;
    int tries = 1;
    for (; !creeps(angle); tries++)
    {
        if (tries == 10) GTEST_SKIP() << "ten wiggles left the angle where it does not creep, the last at " << angle;
        RestartProgram();
        ASSERT_TRUE(WaitForFrame({ 800.0f, 450.0f, 0.0f, 0.0f }));
    }
    RecordProperty("wigglesToCreep", std::to_string(tries));
    // From near 0 the label at 90 degrees moves a pixel once its float angle leaves 90, at
    // about 3.8e-6, some 4 s on; the model has no other new picture in the hour after, nor
    // any from the 0.1 or 0.2 a notch off leaves
    if (angle == "0.00")
    {
        ASSERT_TRUE(WaitForFrame({ 800.0f, 450.0f, 4e-6f, 0.0f }, 2.0 * defaultTimeout))
            << "the creep's one new picture was not drawn";
    }

    double start = Seconds();
    double before = ProgramCpuSeconds();
    // A span to measure over, not a wait for a state
    std::this_thread::sleep_for(std::chrono::seconds(5));
    double share = (ProgramCpuSeconds() - before) / (Seconds() - start);
    RecordProperty("cpuWhileCreeping", std::to_string(share));
    EXPECT_LE(share, 0.01) << "while the angle crept the program used " << share * 100.0 << " % of a core";

    // Input still wakes it at once (away from the readout, which the next start reads
    // before it aims the pointer)
    PointAt(run, 1100, 620);
    EXPECT_TRUE(WaitForHubAt(1100, 620)) << "a pointer move while the angle crept was never drawn";
}

// From rest, a move of the pointer is drawn as soon as it comes, at most a frame
// time later than while the ring turns: the wait ends with the motion, not at
// some later look. Where a compositor shows the frames, both take its time too.
// Each move from rest is paired with one while turning just after it, so that a
// machine whose load changes during the test weighs both alike
TEST_F(Resting, DrawsAPointerMoveWithinAFrame)
{
    ASSERT_TRUE(WaitForFrame({ 800.0f, 450.0f, 0.0f, 0.0f }));

    struct MovePair
    {
        PointerCase fromRest;
        PointerCase whileTurning;
    };
    // Every place leaves the readout clear of the ring, which the test reads there
    const MovePair pairs[] = {
        { { "up", 900, 200 }, { "up_turning", 960, 260 } },
        { { "down_right", 1100, 620 }, { "down_right_turning", 1040, 580 } },
        { { "left", 350, 500 }, { "left_turning", 420, 520 } },
        { { "up_right", 1200, 250 }, { "up_right_turning", 1150, 300 } },
        { { "centre", 800, 450 }, { "centre_turning", 760, 470 } },
    };
    // How long after a move the oracle's drawing at the pointer was first seen there:
    // from the move to the start of the last look that missed it, so a slow look of
    // the test's own does not count
    auto delayOfMove = [&](const PointerCase &move, double &delay)
    {
        const FrameRegion hub = RenderPointerRegion(move.x, move.y);
        if (!hub.picture.Valid()) return false;
        double sent = Seconds();
        PointAt(run, move.x, move.y);
        double lastMiss = sent;
        bool shown = WaitUntil(
            [&]
            {
                double look = Seconds();
                bool seen =
                    ShowsInkOf(GrabRegion(hub.left, hub.top, hub.picture.width, hub.picture.height), hub.picture);
                if (!seen) lastMiss = look;
                return seen;
            },
            defaultTimeout, 1);
        delay = lastMiss - sent;
        return shown;
    };

    // The ring starts at rest, turns a notch's speed and is stopped by a notch back:
    // 0.1 - 0.1 is exactly 0, and the angle it stops at is one of the 0.1 steps
    model::Rotation rest;
    std::vector<double> lateness;
    for (const MovePair &pair : pairs)
    {
        SCOPED_TRACE(pair.fromRest.name);
        // The frame before was drawn and nothing has moved since: the program waits
        double fromRest = 0.0, whileTurning = 0.0;
        ASSERT_TRUE(delayOfMove(pair.fromRest, fromRest)) << "the move from rest was never drawn";
        // What it drew is the model's frame
        ASSERT_TRUE(WaitForFrame({ (float)pair.fromRest.x, (float)pair.fromRest.y, rest.baseAngle, 0.0f }));

        TurnWheel(wheelForward, 1);
        std::string angle, speed;
        ASSERT_TRUE(WaitUntil([&] { return ReadValue(0, angle) && (angle != model::TwoDecimals(rest.baseAngle)); }))
            << "the ring never turned";
        ASSERT_TRUE(delayOfMove(pair.whileTurning, whileTurning)) << "the move while turning was never drawn";

        TurnWheel(wheelBack, 1);
        ASSERT_TRUE(WaitUntil([&] { return ReadValue(1, speed) && (speed == "0.00") && ReadValue(0, angle); }))
            << "the ring never stopped";
        model::Rotation stopped = rest;
        stopped.rotationSpeed = model::SpeedAfterSteps(1);
        for (int frame = 0; (frame < 100000) && (model::TwoDecimals(stopped.baseAngle) != angle); frame++)
            stopped = model::StepRotation(stopped, 0.0f);
        rest = { stopped.baseAngle, 0.0f };
        ASSERT_TRUE(WaitForFrame({ (float)pair.whileTurning.x, (float)pair.whileTurning.y, rest.baseAngle, 0.0f }))
            << "the ring did not stop at " << angle;
        lateness.push_back(fromRest - whileTurning);
    }

    // One frame more at most; a compositor that had nothing to show takes up to two of
    // its own to show again (weston's restart of its repaint loop: the program's own
    // share there, motion to commit, is checked from its log by WaylandAtRest). The
    // middle of five, so that a stray delay does not decide
    std::sort(lateness.begin(), lateness.end());
    double bound = (ShowsEveryFrame() ? 1.0 : 3.0) * TimeoutScale() / 60.0;
    RecordProperty("moveFromRestLater", std::to_string(lateness[2]));
    EXPECT_LT(lateness[2], bound) << "moves from rest were drawn " << lateness[2]
                                  << " s later than moves while turning (from " << lateness[0] << " to "
                                  << lateness.back() << " s)";
}

// Ctrl+C in the terminal, kill, and the terminal going away end the program as
// Escape does, from rest (the signal must end the wait) and while turning
struct EndSignalCase
{
    const char *name;
    int signalNumber;
    bool turning;
};

class EndSignal : public WindowTest, public testing::WithParamInterface<EndSignalCase>
{
};

TEST_P(EndSignal, ClosesTheWindowAndExitsWithZero)
{
    const EndSignalCase &c = GetParam();
    std::string why;
    if (!TakesSignal(c.signalNumber, c.turning, why)) GTEST_SKIP() << why;
    ASSERT_TRUE(WaitForFrame({ 800.0f, 450.0f, 0.0f, 0.0f }));
    if (c.turning)
    {
        TurnWheel(wheelForward, 1);
        std::string angle;
        ASSERT_TRUE(WaitUntil([&] { return ReadValue(0, angle) && (angle != "0.00"); })) << "the ring never turned";
    }

    SignalProgram(c.signalNumber);
    ExpectEndedWithZero(c.name);
}

INSTANTIATE_TEST_SUITE_P(Signals, EndSignal,
                         testing::Values(EndSignalCase{ "sigterm_at_rest", SIGTERM, false },
                                         EndSignalCase{ "sigint_at_rest", SIGINT, false },
                                         EndSignalCase{ "sighup_at_rest", SIGHUP, false },
                                         EndSignalCase{ "sigterm_turning", SIGTERM, true },
                                         EndSignalCase{ "sigint_turning", SIGINT, true },
                                         EndSignalCase{ "sighup_turning", SIGHUP, true }),
                         case_table::RowName());

// Every file and folder under dir, with the bytes of each file
std::map<std::string, std::string> FolderContents(const std::string &dir)
{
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

// raylib's stock build saves screenshot000.png, 001, ... into the working folder
// on F12: pressed alone and with modifiers, held for a few frames, several times,
// it must leave a working folder as it was, a file by that very name included
TEST_F(Keys, F12WritesNothingIntoTheWorkingFolder)
{
    std::string folder = InputSession().workDir + "/working-folder";
    std::filesystem::create_directories(folder);
    std::ofstream(folder + "/screenshot000.png", std::ios::binary) << "the user's own file, not a picture\n";
    std::map<std::string, std::string> before = FolderContents(folder);

    launch.workingDir = folder;
    RestartProgram();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(WaitForFrame({ 800.0f, 450.0f, 0.0f, 0.0f }));

    FocusForKeys(run);
    const std::vector<std::vector<unsigned long>> presses = {
        { XK_F12 }, { XK_F12 }, { XK_Shift_L, XK_F12 }, { XK_Control_L, XK_F12 }, { XK_Alt_L, XK_F12 }, { XK_F12 },
    };
    for (const auto &keys : presses) HoldKeys(InputSession(), keys, 100);
    // Frames go on after the presses, so a running loop has seen them all
    EXPECT_TRUE(WaitForHubAt(500, 300)) << "no frames after F12";

    PressKey(XK_Escape);
    ExpectEndedWithZero("Escape");
    std::map<std::string, std::string> after = FolderContents(folder);
    EXPECT_TRUE(after == before) << "F12 changed the working folder " << folder << ":" << FolderChanges(before, after);
    for (const std::string &line : OutputLines(run)) EXPECT_EQ(line.find("creenshot"), std::string::npos) << line;
}

// From rest: the program waits for input, and Escape is input
TEST_F(Leaving, EscapeExitsWithZero)
{
    ASSERT_TRUE(WaitForFrame({ 800.0f, 450.0f, 0.0f, 0.0f }));
    PressKey(XK_Escape);
    ExpectEndedWithZero("Escape");
}

TEST_F(Leaving, CloseRequestExitsWithZero)
{
    ASSERT_TRUE(WaitForFrame({ 800.0f, 450.0f, 0.0f, 0.0f }));
    RequestClose(run);
    ASSERT_FALSE(HasFatalFailure());
    ExpectEndedWithZero("the close request");
}

}  // namespace
}  // namespace e2e
