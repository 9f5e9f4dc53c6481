// Real input through the X server: the wheel steers, the pointer leads

#include "window_fixture.h"

#include <cstdlib>
#include <iterator>
#include <set>
#include <thread>

namespace e2e
{
namespace
{

using Wheel = WindowTest;
using Pointer = WindowTest;
using Keys = WindowTest;

const int wheelForward = 4;
const int wheelBack = 5;

struct ReadoutState
{
    std::string angle;
    std::string speed;
    bool operator==(const ReadoutState &other) const
    {
        return (angle == other.angle) && (speed == other.speed);
    }
};

TEST_F(Wheel, ForwardNotchRaisesSpeedThenTheAngleGrows)
{
    ASSERT_TRUE(WaitForFrame({ 800.0f, 450.0f, 0.0f, 0.0f }));

    WheelNotches(session, wheelForward, 1);
    std::string speed;
    ASSERT_TRUE(WaitUntil([&] { return ReadValue(1, speed) && (speed == "0.10"); })) << "speed shows " << speed;

    // About 6 degrees a second at 60 frames a second, never faster
    std::string angle;
    ASSERT_TRUE(WaitUntil([&] { return ReadValue(0, angle) && (std::atof(angle.c_str()) > 0.0); }));
    double firstTime = Seconds();
    double firstAngle = std::atof(angle.c_str());
    double lastAngle = firstAngle;
    ASSERT_TRUE(WaitUntil(
        [&]
        {
            if (!ReadValue(0, angle)) return false;
            double value = std::atof(angle.c_str());
            EXPECT_GE(value, lastAngle) << "the angle went back";
            lastAngle = value;
            return Seconds() - firstTime > 1.5;
        }));
    double rate = (lastAngle - firstAngle) / (Seconds() - firstTime);
    EXPECT_GT(rate, 2.0) << "degrees per second";
    EXPECT_LT(rate, 7.0) << "degrees per second";
    EXPECT_TRUE(ReadValue(1, speed));
    EXPECT_EQ(speed, "0.10");
}

TEST_F(Wheel, BackNotchFromRestWrapsTo360ThenCountsDown)
{
    ASSERT_TRUE(WaitForFrame({ 800.0f, 450.0f, 0.0f, 0.0f }));

    // Each of these states lasts one frame: grab only the readout, as fast as the
    // server answers, and read the pictures afterwards. A missed frame shows as a
    // jump and the observation is made again
    std::vector<ReadoutState> states;
    bool complete = false;
    for (int attempt = 0; (attempt < 5) && !complete; attempt++)
    {
        if (attempt > 0)
        {
            // A fresh start: the angle must begin at exactly 0.00 again
            StopProgram(run);
            StartProgramUnderTest();
            ASSERT_FALSE(HasFatalFailure());
            ASSERT_TRUE(WaitForFrame({ 800.0f, 450.0f, 0.0f, 0.0f }));
        }
        std::vector<Screenshot> pictures;
        WheelNotches(session, wheelBack, 1);
        double start = Seconds();
        while (Seconds() - start < 1.0)
        {
            Screenshot shot = GrabRegion(session, run.window, 10, 10, 600, 40);
            if (pictures.empty() || (CountDifferences(shot, pictures.back()) != 0)) pictures.push_back(shot);
        }
        states.clear();
        for (const Screenshot &picture : pictures)
        {
            ReadoutState state;
            ASSERT_TRUE(ReadReadoutValue(Crop(picture, 0, 0, 600, 20), "Base angle: ", state.angle));
            ASSERT_TRUE(ReadReadoutValue(Crop(picture, 0, 20, 600, 20), "Rotation speed: ", state.speed));
            states.push_back(state);
        }

        // Find the step to -0.10, then 360.00, then 359.90, 359.80 with no frame missed
        size_t i = 0;
        while ((i < states.size()) && (states[i].speed != "-0.10")) i++;
        if ((i + 3 < states.size()) && (states[i].speed == "-0.10"))
        {
            bool inOrder = (states[i + 1].angle == "360.00") && (states[i + 2].angle == "359.90") &&
                           (states[i + 3].angle == "359.80");
            complete = inOrder;
            if (!inOrder && (states[i + 1].angle != "360.00") && (states[i + 1].angle.rfind("359.", 0) != 0))
            {
                FAIL() << "after the back notch the angle read " << states[i + 1].angle;
            }
        }
    }
    ASSERT_TRUE(complete) << "never saw -0.10, then 360.00, 359.90, 359.80 in consecutive frames";
    for (const ReadoutState &state : states)
    {
        EXPECT_TRUE(state.speed == "0.00" || state.speed == "-0.10" || state.speed == "0.10") << state.speed;
    }
}

TEST_F(Wheel, BurstsRaiseTheSpeedByWholeStepsOnly)
{
    ASSERT_TRUE(WaitForFrame({ 800.0f, 450.0f, 0.0f, 0.0f }));

    // Forty notches in one go reach the program within a few frames, so the speed
    // moves by that many steps, not by forty
    WheelNotches(session, wheelForward, 40);
    std::string speed;
    ASSERT_TRUE(WaitUntil([&] { return ReadValue(1, speed) && (speed != "0.00"); }));
    std::set<std::string> fewSteps;
    for (int k = 1; k <= 5; k++) fewSteps.insert(SpeedAfterSteps(k));
    EXPECT_EQ(fewSteps.count(speed), 1u) << "forty notches at once gave speed " << speed;

    // The same back again, spread over about half a second
    std::string before = speed;
    for (int i = 0; i < 10; i++)
    {
        WheelNotches(session, wheelBack, 20);
        // Spacing the bursts as a hand would, not waiting for a state
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // However the bursts fall into frames, the speed stays a whole number of steps
    std::set<std::string> wholeSteps;
    for (int k = -200; k <= 5; k++) wholeSteps.insert(SpeedAfterSteps(k));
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

// raylib's stock build saves screenshot000.png, 001, ... into the working folder on F12
TEST_F(Keys, F12WritesNothingIntoTheWorkingFolder)
{
    ExpectF12WritesNothing();
}

// The same, read off the binary: the name pattern of the screenshot files is not in it
TEST(KeysInTheBinary, ScreenshotKeyIsBuiltOut)
{
    EXPECT_FALSE(FileContains(ProgramCommand().front(), "screenshot%03i"));
}

const PointerCase pointerCases[] = {
    { "centre", 800, 450 },
    { "off_centre", 613, 271 },
    { "near_left_edge", 4, 450 },
    { "near_right_edge", 1595, 450 },
    { "near_top_edge", 800, 2 },
    { "near_bottom_edge", 800, 897 },
    // One pixel in: openbox's frame owns the very corner pixels
    { "top_left_corner", 1, 1 },
    { "bottom_right_corner", 1598, 898 },
};

TEST_F(Pointer, HubAndRingFollowItEverywhere)
{
    ExpectFramesFollowPointer(pointerCases, std::size(pointerCases));
}

}  // namespace
}  // namespace e2e
