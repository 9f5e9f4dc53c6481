// Frames left out because their picture would equal the one on screen: how many lie
// ahead, checked against stepping the model frame by frame, and how many a sleep covered

#include "case_table.h"
#include "halvernook.h"
#include "model.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{

using case_table::operator<<;

// Any widths will do: the picture depends on them, the rule must not
const int labelWidths[itemCount] = { 24, 26, 23, 26, 10, 190, 10, 27, 21, 10, 214, 10, 23, 25, 8, 21, 23, 10, 205, 10 };

// The remainder of three notches forward and three back, about 1.5e-8
const float creep = std::ldexp(1.0f, -26);

// What the frame shows, as the model draws it: the readout's angle text (the speed's and
// the hub stay as they are without input) and every item's pixel positions
struct Picture
{
    std::string angleText;
    model::Item items[itemCount];
};

Picture PictureOf(model::Rotation rotation, Vector2 center)
{
    Picture picture = {};
    picture.angleText = model::TwoDecimals(rotation.baseAngle);
    for (int i = 0; i < itemCount; i++)
    {
        picture.items[i] = model::PlaceItem(center.x, center.y, rotation.baseAngle, i, labelWidths[i]);
    }
    return picture;
}

bool SamePicture(const Picture &a, const Picture &b)
{
    if (a.angleText != b.angleText) return false;
    for (int i = 0; i < itemCount; i++)
    {
        const model::Item &p = a.items[i];
        const model::Item &q = b.items[i];
        if ((p.spokeEndX != q.spokeEndX) || (p.spokeEndY != q.spokeEndY) || (p.labelX != q.labelX) ||
            (p.labelY != q.labelY))
            return false;
    }
    return true;
}

// Every frame stepped and drawn, as if nothing were left out: the frames after the first
// that show its picture, up to limit
int UnchangedFramesSteppingEach(float angle, float speed, Vector2 center, int limit)
{
    model::Rotation rotation = { angle, speed };
    const Picture shown = PictureOf(rotation, center);
    for (int frames = 0; frames < limit; frames++)
    {
        rotation = model::StepRotation(rotation, 0.0f);
        if (!SamePicture(PictureOf(rotation, center), shown)) return frames;
    }
    return limit;
}

SceneState StateAt(float angle, float speed, Vector2 center)
{
    SceneState state = InitialSceneState();
    state.baseAngle = angle;
    state.rotationSpeed = speed;
    state.center = center;
    return state;
}

struct AheadCase
{
    const char *name;
    float angle;
    float speed;
    Vector2 center;
    int limit;
    int known;  // The answer where it follows from the case alone, else -1
};

// The creep's text changes after 0.005 / 2^-26 = 335,544 frames at the latest
constexpr int creepLimit = 400000;

const AheadCase aheadCases[] = {
    // Every frame shows a new angle text
    { "tenth_every_frame_new", 0.0f, 0.1f, { 800.0f, 450.0f }, 100, 0 },
    { "hundredth_every_frame_new", 12.0f, 0.01f, { 800.0f, 450.0f }, 100, 0 },
    // Slow enough that spokes and labels move first, between changes of the text
    { "thousandth_moves_a_pixel_first", 12.0f, 0.001f, { 800.0f, 450.0f }, 1000, -1 },
    // The creep, where the step is 128 units of the angle's last place, then 1
    { "creep_from_0", 0.0f, creep, { 800.0f, 450.0f }, creepLimit, -1 },
    { "creep_from_0_001", 0.001f, creep, { 800.0f, 450.0f }, creepLimit, -1 },
    { "creep_from_0_2_one_unit_a_frame", 0.2f, creep, { 800.0f, 450.0f }, creepLimit, -1 },
    { "creep_back_from_0_3", 0.3f, -creep, { 800.0f, 450.0f }, creepLimit, -1 },
    { "creep_with_pointer_outside", 0.001f, creep, { -12.9f, 903.7f }, creepLimit, -1 },
    // Across 0.25, where the unit doubles: the creep is half a unit there and the angle stops
    { "creep_stops_at_binade", 0.2499f, creep, { 800.0f, 450.0f }, creepLimit, -1 },
    // Three halves of a unit above it: the step rounds to even, two units, not one and a half
    { "creep_across_binade_keeps_moving", 0.2499f, 3.0f * creep, { 640.0f, 360.0f }, creepLimit, -1 },
    // Lost in the angle's last place: no frame ever differs
    { "creep_lost_at_90", 90.0f, creep, { 800.0f, 450.0f }, 1000, 1000 },
    // The resets: below 0 to 360, from a text of 0.00 to 360.00; just above 360 to 0
    { "reset_below_0", 0.0f, -creep, { 800.0f, 450.0f }, 1000, 0 },
    { "reset_above_360", 360.0f - std::ldexp(1.0f, -15), std::ldexp(1.0f, -15), { 800.0f, 450.0f }, 1000, -1 },
    // From 0 a whole turn and more resets to 0 each frame, which shows nothing new
    { "reset_to_where_it_was", 0.0f, 400.0f, { 800.0f, 450.0f }, 1000, 1000 },
};

class UnchangedAhead : public testing::TestWithParam<AheadCase>
{
};

TEST_P(UnchangedAhead, AsSteppingEachFrame)
{
    const AheadCase &c = GetParam();
    int expected = UnchangedFramesSteppingEach(c.angle, c.speed, c.center, c.limit);
    if (c.known >= 0)
    {
        ASSERT_EQ(expected, c.known) << "the model's frames";
    }
    EXPECT_EQ(UnchangedFramesAhead(StateAt(c.angle, c.speed, c.center), labelWidths, c.limit), expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, UnchangedAhead, testing::ValuesIn(aheadCases), case_table::RowName());

// Four hours of the creep as the loop runs it, from the speed three notches forward, six
// back and three forward leave: each frame it draws is one whose picture differs from
// the frame before, and no such frame is left out
TEST(UnchangedAheadLongRun, HoursOfCreepDrawEveryNewPictureAndNoOther)
{
    SceneState state = InitialSceneState();
    state.center = Vector2{ 800.0f, 450.0f };
    const float wheels[] = { 1, 1, 1, -1, -1, -1, -1, -1, -1, 1, 1, 1 };
    model::Rotation rotation = {};
    for (float wheel : wheels)
    {
        UpdateRotation(state, wheel);
        rotation = model::StepRotation(rotation, wheel);
    }
    ASSERT_NE(state.rotationSpeed, 0.0f);
    ASSERT_STREQ(RotationSpeedText(state), "Rotation speed: 0.00");

    // Long enough for the angle's text to change more than once
    const int frames = 4 * 3600 * targetFrameRate;
    std::vector<int> drawn;
    for (int frame = 0; frame < frames;)
    {
        // Past the look-ahead it looks again from the last copy, drawing nothing
        int unchanged = UnchangedFramesAhead(state, labelWidths, lookAheadFrames);
        int advance = std::min((unchanged == lookAheadFrames) ? unchanged : unchanged + 1, frames - frame);
        for (int i = 0; i < advance; i++) UpdateRotation(state, 0.0f);
        frame += advance;
        if ((advance > unchanged) && (frame < frames)) drawn.push_back(frame);
    }

    std::vector<int> differing;
    Picture previous = PictureOf(rotation, state.center);
    for (int frame = 1; frame < frames; frame++)
    {
        rotation = model::StepRotation(rotation, 0.0f);
        Picture picture = PictureOf(rotation, state.center);
        if (!SamePicture(picture, previous)) differing.push_back(frame);
        previous = picture;
    }
    ASSERT_GE(differing.size(), 2u) << "the fixture's creep shows too little";
    EXPECT_EQ(drawn, differing);
    // And the state came to the same end, frame by frame as the model
    rotation = model::StepRotation(rotation, 0.0f);
    EXPECT_EQ(state.baseAngle, rotation.baseAngle);
}

struct SleptCase
{
    const char *name;
    double framesElapsed;  // Since the frame on screen began
    int unchangedAhead;
    int expected;
};

// The wait begins a frame after the frame on screen began
const SleptCase sleptCases[] = {
    { "input_as_the_wait_began", 1.0, 5, 0 }, { "input_late_in_the_first_copy", 1.6, 5, 1 },
    { "deadline_on_time", 6.0, 5, 5 },        { "deadline_a_little_early", 5.6, 5, 5 },
    { "deadline_a_little_late", 6.4, 5, 5 },  { "long_after_is_still_the_copies_only", 100.0, 5, 5 },
    { "drawing_every_frame", 1.0, 0, 0 },     { "drawing_every_frame_late", 3.0, 0, 0 },
    { "before_the_wait", 0.2, 5, 0 },
};

class FramesSleptCase : public testing::TestWithParam<SleptCase>
{
};

TEST_P(FramesSleptCase, CountsTheCopiesWhoseTimeWentBy)
{
    const SleptCase &c = GetParam();
    EXPECT_EQ(FramesSlept(c.framesElapsed / targetFrameRate, c.unchangedAhead), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, FramesSleptCase, testing::ValuesIn(sleptCases), case_table::RowName());

}  // namespace
