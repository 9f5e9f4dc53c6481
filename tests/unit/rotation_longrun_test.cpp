// Long runs of the rotation step: a million frames at extreme speeds, where float32
// sums lose the 0.1 step, keep the angle in [0, 360] and never NaN, and every item
// on the ring. Single steps at those speeds are rows of rotation_test.cpp

#include "case_table.h"
#include "halvernook.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <string>

namespace
{

using case_table::operator<<;

enum class WheelPattern
{
    None,         // The speed stays where it starts
    Forward,      // A notch forward in every frame
    Back,         // A notch back in every frame
    Alternating,  // Forward, back, forward...
    Runs,         // A thousand frames one way, then a thousand the other
};

struct LongRunCase
{
    const char *name;
    float speed;
    WheelPattern wheel;
    int frames;
};

// 2^21: from here up a float32 sum rounds 0.1 away (half the spacing is 0.125)
const float stuckSpeed = 2097152.0f;

const LongRunCase longRunCases[] = {
    { "step_speed_forward", 0.1f, WheelPattern::None, 1000000 },
    { "step_speed_back", -0.1f, WheelPattern::None, 1000000 },
    { "exactly_a_turn", 360.0f, WheelPattern::None, 1000000 },
    { "exactly_a_turn_back", -360.0f, WheelPattern::None, 1000000 },
    { "odd_speed_many_wraps", 137.77f, WheelPattern::Alternating, 1000000 },
    { "large_forward", 123456.7f, WheelPattern::Runs, 1000000 },
    { "large_back", -123456.7f, WheelPattern::Runs, 1000000 },
    { "where_0_1_is_lost_turned_back", stuckSpeed, WheelPattern::Back, 1000000 },
    { "huge_forward", 1.0e30f, WheelPattern::Alternating, 1000000 },
    { "largest_float_forward", FLT_MAX, WheelPattern::Forward, 1000000 },
    { "largest_float_back", -FLT_MAX, WheelPattern::Back, 1000000 },
    { "tiny_remainder", 1.4901161e-8f, WheelPattern::None, 1000000 },
    { "smallest_subnormal_back", -1.0e-45f, WheelPattern::None, 1000000 },
};

float WheelAt(WheelPattern pattern, int frame)
{
    switch (pattern)
    {
        case WheelPattern::Forward:
            return 1.0f;
        case WheelPattern::Back:
            return -1.0f;
        case WheelPattern::Alternating:
            return (frame % 2 == 0) ? 1.0f : -1.0f;
        case WheelPattern::Runs:
            return ((frame / 1000) % 2 == 0) ? 1.0f : -1.0f;
        default:
            return 0.0f;
    }
}

class LongRun : public testing::TestWithParam<LongRunCase>
{
};

TEST_P(LongRun, AngleStaysWithinATurnAndIsNeverNaN)
{
    const LongRunCase &c = GetParam();
    SceneState state = InitialSceneState();
    state.rotationSpeed = c.speed;
    state.center = Vector2{ 800.0f, 450.0f };

    long outside = 0;
    for (int frame = 0; frame < c.frames; frame++)
    {
        UpdateRotation(state, WheelAt(c.wheel, frame));

        float angle = state.baseAngle;
        if (std::isnan(angle) || !(angle >= 0.0f) || !(angle <= 360.0f))
        {
            if (outside++ == 0) ADD_FAILURE() << "frame " << frame << ": angle " << angle;
        }
        // Now and then the whole ring, so the sanitizer build sees every truncation
        if (frame % 4096 == 0)
        {
            for (int i = 0; i < itemCount; i++)
            {
                RingItemPlacement placement = PlaceRingItem(state, i, 240);
                ASSERT_LE(std::abs(placement.spokeEndX - 800), 301) << "frame " << frame << " item " << i;
                ASSERT_LE(std::abs(placement.spokeEndY - 450), 301) << "frame " << frame << " item " << i;
            }
        }
    }
    EXPECT_EQ(outside, 0) << "frames with the angle outside [0, 360] or NaN";
    EXPECT_FALSE(std::isnan(state.rotationSpeed));
}

INSTANTIATE_TEST_SUITE_P(Extremes, LongRun, testing::ValuesIn(longRunCases), case_table::RowName());

// From rest, a notch in every frame, forward and then back, for as long as it takes:
// the speed climbs until a step no longer changes it and then stays there, the angle in range
TEST(LongRunSpeed, EveryFrameOneWayFromRestClimbsTo2To21AndStays)
{
    for (float wheel : { 1.0f, -1.0f })
    {
        SCOPED_TRACE(wheel > 0.0f ? "forward" : "back");
        SceneState state = InitialSceneState();
        float previous = 0.0f;
        long frames = 0;
        long unchanged = 0;
        long outside = 0;
        // About 21 million steps reach 2^21; a million more show it stays
        while ((unchanged < 1000000) && (frames < 40000000))
        {
            UpdateRotation(state, wheel);
            frames++;
            if (std::isnan(state.baseAngle) || !(state.baseAngle >= 0.0f) || !(state.baseAngle <= 360.0f)) outside++;
            unchanged = (state.rotationSpeed == previous) ? unchanged + 1 : 0;
            previous = state.rotationSpeed;
        }
        EXPECT_EQ(outside, 0);
        EXPECT_EQ(unchanged, 1000000) << "the speed was still changing after " << frames << " frames";
        EXPECT_EQ(state.rotationSpeed, wheel * stuckSpeed);
        // The reset bound a frame at such a speed always jumps to
        EXPECT_EQ(state.baseAngle, (wheel > 0.0f) ? 0.0f : 360.0f);
    }
}

}  // namespace
