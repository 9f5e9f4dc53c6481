// The per-frame rotation step and the readout text, without a window

#include "case_table.h"
#include "halvernook.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>

namespace
{

using case_table::operator<<;

// Runs the rotation step and the checks around it on hand-built scene states. The table tests
// start from InitialSceneState, overwrite the angle and speed with a row's values, make one call
// and compare; the sequence tests instead let UpdateRotation carry the state from frame to frame.
// Each frame adds the old speed to the angle, resets a sum below 0 to 360 or above 360 to 0, and
// only then moves the speed by one step. Comparisons are exact, so expected values must come from
// the same float32 sums.
struct RotationCase
{
    const char *name;
    float angle;
    float speed;
    // Only the sign counts: 7 notches, or 0.001 of one, move the speed by a single step, and 0
    // leaves it alone.
    float wheel;
    float expectedAngle;
    float expectedSpeed;
};

// A float, not a double, so that sums such as 0.3f + step round as the scene's own do.
const float step = 0.1f;

const RotationCase rotationCases[] = {
    { "rest_no_wheel", 0.0f, 0.0f, 0.0f, 0.0f, 0.0f },
    { "one_notch_forward_moves_speed_not_angle", 0.0f, 0.0f, 1.0f, 0.0f, 0.0f + step },
    { "one_notch_back", 0.0f, 0.0f, -1.0f, 0.0f, 0.0f - step },
    { "many_notches_in_one_frame_forward", 0.0f, 0.0f, 7.0f, 0.0f, 0.0f + step },
    { "many_notches_in_one_frame_back", 0.0f, 0.0f, -12.5f, 0.0f, 0.0f - step },
    { "tiny_wheel_still_one_step", 0.0f, 0.0f, 0.001f, 0.0f, 0.0f + step },
    { "advance_uses_old_speed", 10.0f, 0.3f, 1.0f, 10.0f + 0.3f, 0.3f + step },
    { "below_zero_resets_to_360", 0.0f, -0.1f, 0.0f, 360.0f, -0.1f },
    { "far_below_zero_resets_to_360_not_modulo", 2.0f, -7.0f, 0.0f, 360.0f, -7.0f },
    { "above_360_resets_to_0_not_modulo", 350.0f, 50.0f, 0.0f, 0.0f, 50.0f },
    { "exactly_360_stays", 359.5f, 0.5f, 0.0f, 360.0f, 0.5f },
    { "exactly_0_stays", 0.5f, -0.5f, 0.0f, 0.0f, -0.5f },
    { "360_with_no_speed_stays", 360.0f, 0.0f, 0.0f, 360.0f, 0.0f },
    { "wrap_then_steer_in_same_frame", 359.95f, 0.1f, -1.0f, 0.0f, 0.1f - step },
    // From 2^21 up half the float32 spacing is 0.125, more than the step: it is lost
    { "step_lost_from_2_to_21", 0.0f, 2097152.0f, 1.0f, 0.0f, 2097152.0f },
    { "step_kept_just_under_2_to_21", 0.0f, 2097151.875f, 1.0f, 0.0f, 2097152.0f },
    { "largest_speed_resets_to_0", 0.0f, FLT_MAX, 1.0f, 0.0f, FLT_MAX },
    { "largest_speed_back_resets_to_360", 0.0f, -FLT_MAX, -1.0f, 360.0f, -FLT_MAX },
    { "smallest_subnormal_back_resets_to_360", 0.0f, -1.0e-45f, 0.0f, 360.0f, -1.0e-45f },
};

class RotationStep : public testing::TestWithParam<RotationCase>
{
};

TEST_P(RotationStep, AdvancesWrapsAndSteers)
{
    const RotationCase &c = GetParam();
    SceneState state = InitialSceneState();
    state.baseAngle = c.angle;
    state.rotationSpeed = c.speed;

    UpdateRotation(state, c.wheel);

    // Bit-exact: every value is a float32 sum or a fixed reset value
    EXPECT_EQ(state.baseAngle, c.expectedAngle);
    EXPECT_EQ(state.rotationSpeed, c.expectedSpeed);
}

INSTANTIATE_TEST_SUITE_P(Cases, RotationStep, testing::ValuesIn(rotationCases), case_table::RowName());

TEST(RotationSequence, OneNotchBackFromRestCountsDownFrom360)
{
    SceneState state = InitialSceneState();
    // The angle advances by the old speed, still 0, so this frame changes the speed alone.
    UpdateRotation(state, -1.0f);
    EXPECT_STREQ(BaseAngleText(state), "Base angle: 0.00");
    EXPECT_STREQ(RotationSpeedText(state), "Rotation speed: -0.10");

    // 0 - 0.1 is below zero and resets to 360; from there each frame takes off 0.1.
    const char *expected[] = { "Base angle: 360.00", "Base angle: 359.90", "Base angle: 359.80" };
    for (const char *text : expected)
    {
        UpdateRotation(state, 0.0f);
        EXPECT_STREQ(BaseAngleText(state), text);
    }
}

// Whether the next frame, with no input, can show anything new: only when the
// advance moves the angle in float32, the wrap included
struct StillnessCase
{
    const char *name;
    float angle;
    float speed;
    // False also when the angle moves and the reset brings it back: 0 + 400 is above 360 and gives
    // 0 again.
    bool canDiffer;
};

// Three notches forward and three back leave 2^-26 (about 1.5e-8), not 0
const float remainder = 0x1p-26f;

// Whether the remainder counts depends on the float32 spacing at the angle. Just below 1 that is
// 2^-24, so 2^-26 is under half of it and rounds away; at 0 it is kept, and a negative one makes
// the sum negative, which resets to 360.
const StillnessCase stillnessCases[] = {
    { "at_rest", 0.0f, 0.0f, false },
    { "at_rest_turned", 123.4f, 0.0f, false },
    { "one_step", 0.0f, 0.1f, true },
    { "one_step_over_360_resets", 359.95f, 0.1f, true },
    { "remainder_at_0_still_moves", 0.0f, remainder, true },
    { "remainder_at_0_9_is_lost", 0.9f, remainder, false },
    { "negative_remainder_at_0_resets_to_360", 0.0f, -remainder, true },
    { "negative_remainder_at_360_is_lost", 360.0f, -remainder, false },
    { "full_turn_from_0_lands_on_360", 0.0f, 360.0f, true },
    { "past_360_resets_back_to_0", 0.0f, 400.0f, false },
    { "below_0_resets_back_to_360", 360.0f, -400.0f, false },
};

class Stillness : public testing::TestWithParam<StillnessCase>
{
};

TEST_P(Stillness, NextFrameDiffersOnlyWhenTheAngleMoves)
{
    const StillnessCase &c = GetParam();
    SceneState state = InitialSceneState();
    state.baseAngle = c.angle;
    state.rotationSpeed = c.speed;
    const SceneState before = state;

    EXPECT_EQ(NextFrameCanDiffer(state), c.canDiffer);
    // It only asks: the state is left as it was
    EXPECT_EQ(std::memcmp(&state, &before, sizeof state), 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, Stillness, testing::ValuesIn(stillnessCases), case_table::RowName());

// Three notches forward and three back in float32 leave a speed the readout shows
// as 0.00 but that is not 0
TEST(Stillness, RemainderIsLostAtItsAngleButCreepsFromZeroUntilTheAngleNoLongerMoves)
{
    SceneState state = InitialSceneState();
    for (int i = 0; i < 3; i++) UpdateRotation(state, 1.0f);
    for (int i = 0; i < 3; i++) UpdateRotation(state, -1.0f);
    ASSERT_EQ(state.rotationSpeed, remainder);
    EXPECT_STREQ(RotationSpeedText(state), "Rotation speed: 0.00");
    // The notches turned the ring to 0.90, where the remainder is lost
    EXPECT_STREQ(BaseAngleText(state), "Base angle: 0.90");
    EXPECT_FALSE(NextFrameCanDiffer(state));

    state.baseAngle = 0.0f;
    // 2^-26 is half the float32 spacing at 0.25, and the tie rounds to 0.25 itself:
    // 2^24 frames of creep (77 hours at 60 a second), then stillness, all the while
    // with a speed the readout shows as 0.00
    long frames = 0;
    while (NextFrameCanDiffer(state) && frames <= (1L << 24))
    {
        UpdateRotation(state, 0.0f);
        frames++;
    }
    EXPECT_EQ(frames, 1L << 24);
    EXPECT_EQ(state.baseAngle, 0.25f);
    EXPECT_STREQ(BaseAngleText(state), "Base angle: 0.25");
}

// The text rounds rather than cuts: 12.345f is stored slightly above 12.345 and shows as 12.35,
// while 0.004 shows as 0.00.
TEST(Readout, FormatsTwoDecimalsWithSign)
{
    struct
    {
        float angle;
        float speed;
        const char *angleText;
        const char *speedText;
    } cases[] = {
        { 0.0f, 0.0f, "Base angle: 0.00", "Rotation speed: 0.00" },
        { 360.0f, -0.1f, "Base angle: 360.00", "Rotation speed: -0.10" },
        { 12.345f, 50.0f, "Base angle: 12.35", "Rotation speed: 50.00" },
        { 0.004f, -1234.5f, "Base angle: 0.00", "Rotation speed: -1234.50" },
    };
    for (const auto &c : cases)
    {
        SceneState state = InitialSceneState();
        state.baseAngle = c.angle;
        state.rotationSpeed = c.speed;
        EXPECT_STREQ(BaseAngleText(state), c.angleText);
        EXPECT_STREQ(RotationSpeedText(state), c.speedText);
    }
}

TEST(InitialState, StartsAtRestInPinkOnBlack)
{
    SceneState state = InitialSceneState();
    EXPECT_EQ(state.baseAngle, 0.0f);
    EXPECT_EQ(state.rotationSpeed, 0.0f);
    EXPECT_EQ(state.center.x, 0.0f);
    EXPECT_EQ(state.center.y, 0.0f);
    const unsigned char ink[4] = { 255, 109, 194, 255 };
    const unsigned char background[4] = { 0, 0, 0, 255 };
    // Compares raw bytes, so it relies on the colour starting with its four one-byte channels in
    // the order of the array.
    EXPECT_EQ(std::memcmp(&state.inkColor, ink, 4), 0);
    EXPECT_EQ(std::memcmp(&state.backgroundColor, background, 4), 0);
}

}  // namespace
