// Placement of the ring's items, without a window

#include "case_table.h"
#include "halvernook.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <set>

namespace
{

using case_table::operator<<;

SceneState StateAt(float x, float y, float angle)
{
    SceneState state = InitialSceneState();
    state.center = Vector2{ x, y };
    state.baseAngle = angle;
    return state;
}

TEST(RingTable, SixBlanksAndTwoAccentedLabels)
{
    const std::set<int> blanks = { 4, 6, 9, 11, 17, 19 };
    for (int i = 0; i < itemCount; i++)
    {
        EXPECT_EQ(IsBlankItem(ringItems[i]), blanks.count(i) == 1) << "item " << i;
    }
    // é is two bytes in UTF-8
    EXPECT_STREQ(ringItems[10], "Qu\xc3\xa9ltaron");
    EXPECT_STREQ(ringItems[18], "Vorn\xc3\xa9stil");
    EXPECT_STREQ(ringItems[5], "Tolvabrin");
}

TEST(RingPlacement, SpokesOnlyForNonBlankItems)
{
    const std::set<int> blanks = { 4, 6, 9, 11, 17, 19 };
    SceneState state = StateAt(800.0f, 450.0f, 0.0f);
    int spokes = 0;
    for (int i = 0; i < itemCount; i++)
    {
        RingItemPlacement p = PlaceRingItem(state, i, 0);
        EXPECT_EQ(p.hasSpoke, blanks.count(i) == 0) << "item " << i;
        spokes += p.hasSpoke ? 1 : 0;
    }
    EXPECT_EQ(spokes, 14);
}

// Worked values, each step rounded to float32 as the formulas say (a turn's 18
// degrees per item, degrees to radians, cosine and sine times 300 plus the centre)
// and truncated toward zero; the spoke starts at the truncated centre
struct PlacementCase
{
    const char *name;
    float cx;
    float cy;
    float angle;
    int index;
    int width;
    RingItemPlacement worked;  // Every item here has a spoke
};

// clang-format off
const PlacementCase placementCases[] = {
    // Anchor (1100, 450); the label's left edge 1100 - 24 / 2, its top 450 - 20
    { "item0_right_of_centre", 800.0f, 450.0f, 0.0f, 0, 24, { true, 800, 450, 1100, 450, 1088, 430 } },
    { "item5_below", 800.0f, 450.0f, 0.0f, 5, 213, { true, 800, 450, 800, 750, 694, 730 } },
    // Anchor (500, 449.99997): 180 degrees misses the axis by float32 error, truncated to 449
    { "item10_left", 800.0f, 450.0f, 0.0f, 10, 217, { true, 800, 450, 500, 449, 392, 429 } },
    { "item15_above", 800.0f, 450.0f, 0.0f, 15, 18, { true, 800, 450, 800, 150, 791, 130 } },
    // 25 / 2 is 12 in integers, not 12.5
    { "odd_width_halved_as_integer", 800.0f, 450.0f, 0.0f, 0, 25, { true, 800, 450, 1100, 450, 1088, 430 } },
    // Anchor (-163.59674, 542.70813) at 163.3 degrees
    { "fractional_centre", 123.75f, 456.5f, 37.3f, 7, 31, { true, 123, 456, -163, 542, -178, 522 } },
    // Anchor (976.75897, 692.39691) at 53.9 degrees
    { "turned_ring", 800.0f, 450.0f, 359.9f, 3, 28, { true, 800, 450, 976, 692, 962, 672 } },
    // Anchor (-312.9, -3.70003): -12.9 becomes -12 and -3.7 becomes -3, never -13 and -4
    { "negative_centre_truncates_toward_zero", -12.9f, -3.7f, 0.0f, 10, 40, { true, -12, -3, -312, -3, -332, -23 } },
    // Anchor (-199.5, 49.99997): -199, not -200
    { "anchor_left_of_window", 100.5f, 50.0f, 0.0f, 10, 217, { true, 100, 50, -199, 49, -307, 29 } },
    // Anchor (1590.25, -289.5): -289, not -290
    { "anchor_above_window", 1590.25f, 10.5f, 0.0f, 15, 18, { true, 1590, 10, 1590, -289, 1581, -309 } },
};
// clang-format on

class RingPlacementAt : public testing::TestWithParam<PlacementCase>
{
};

TEST_P(RingPlacementAt, GivesTheWorkedValues)
{
    const PlacementCase &c = GetParam();
    RingItemPlacement p = PlaceRingItem(StateAt(c.cx, c.cy, c.angle), c.index, c.width);

    EXPECT_EQ(p.spokeStartX, c.worked.spokeStartX);
    EXPECT_EQ(p.spokeStartY, c.worked.spokeStartY);
    EXPECT_EQ(p.spokeEndX, c.worked.spokeEndX);
    EXPECT_EQ(p.spokeEndY, c.worked.spokeEndY);
    EXPECT_EQ(p.labelX, c.worked.labelX);
    EXPECT_EQ(p.labelY, c.worked.labelY);
    EXPECT_EQ(p.hasSpoke, c.worked.hasSpoke);
}

INSTANTIATE_TEST_SUITE_P(Cases, RingPlacementAt, testing::ValuesIn(placementCases), case_table::RowName());

TEST(RingPlacement, FullTurnMatchesRestWithinRounding)
{
    for (int i = 0; i < itemCount; i++)
    {
        RingItemPlacement a = PlaceRingItem(StateAt(800.0f, 450.0f, 0.0f), i, 40);
        RingItemPlacement b = PlaceRingItem(StateAt(800.0f, 450.0f, 360.0f), i, 40);
        EXPECT_NEAR(a.spokeEndX, b.spokeEndX, 1) << "item " << i;
        EXPECT_NEAR(a.spokeEndY, b.spokeEndY, 1) << "item " << i;
    }
}

}  // namespace
