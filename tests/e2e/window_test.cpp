// The window itself and its first frames at rest

#include "window_fixture.h"

#include <cmath>
#include <cstdint>

namespace e2e
{
namespace
{

using WindowFacts = WindowTest;
using FirstFrame = WindowTest;
using RingGeometry = WindowTest;

TEST_F(WindowFacts, TitledFixedSize1600By900)
{
    ExpectTitledFixedSizeWindow();
}

TEST_F(FirstFrame, AtRestShowsTheModelledFrameInInkOnBlack)
{
    ASSERT_TRUE(WaitForFrame({ 800.0f, 450.0f, 0.0f, 0.0f }));

    Screenshot shot = Grab(session, run.window);
    long stray = 0;
    EXPECT_TRUE(OnlyInkOnBlack(shot, stray)) << stray << " pixels neither black nor ink";

    std::string angle, speed;
    EXPECT_TRUE(ReadValue(0, angle));
    EXPECT_TRUE(ReadValue(1, speed));
    EXPECT_EQ(angle, "0.00");
    EXPECT_EQ(speed, "0.00");

    // The hub dot's ink is centred on the pointer
    long count = 0;
    double sumX = 0.0, sumY = 0.0;
    for (int y = 450 - 9; y <= 450 + 9; y++)
    {
        for (int x = 800 - 9; x <= 800 + 9; x++)
        {
            int dx = x - 800, dy = y - 450;
            if ((dx * dx + dy * dy <= 36) && IsInk(shot, x, y))
            {
                count++;
                sumX += x;
                sumY += y;
            }
        }
    }
    ASSERT_GT(count, 100) << "no filled disc at the pointer";
    EXPECT_NEAR(sumX / (double)count, 800.0, 0.6);
    EXPECT_NEAR(sumY / (double)count, 450.0, 0.6);
}

TEST_F(RingGeometry, SpokesLabelsAndBlanksAtTheCentre)
{
    const FrameModel frame = { 800.0f, 450.0f, 0.0f, 0.0f };
    ASSERT_TRUE(WaitForFrame(frame));
    Screenshot shot = Grab(session, run.window);

    // Item 0: spoke from (800, 450) to (1100, 450), label top edge at 430
    ExpectedItem first = ExpectItem(frame, 0);
    ASSERT_EQ(first.spokeEndX, 1100);
    ASSERT_EQ(first.spokeEndY, 450);
    ASSERT_EQ(first.labelY, 430);
    for (int x = 808; x < first.labelX; x++) EXPECT_TRUE(IsInk(shot, x, 450)) << "spoke gap at x " << x;
    // Its top edge is where the glyph's own first ink row lands when drawn at y 430
    int labelWidth = MeasureLabel("P", 40);
    Screenshot glyph = RenderText("P", 40, labelWidth, 40);
    int inkTop = -1;
    for (int y = 0; (y < 40) && (inkTop < 0); y++)
    {
        for (int x = 0; x < labelWidth; x++) inkTop = ((inkTop < 0) && IsInk(glyph, x, y)) ? y : inkTop;
    }
    ASSERT_GE(inkTop, 0);
    bool topRow = false, aboveTop = false;
    for (int x = first.labelX; x < first.labelX + labelWidth; x++)
    {
        topRow = topRow || IsInk(shot, x, 430 + inkTop);
        aboveTop = aboveTop || IsInk(shot, x, 430 + inkTop - 1);
    }
    EXPECT_TRUE(topRow) << "label P's first ink row is not " << 430 + inkTop;
    EXPECT_FALSE(aboveTop) << "ink above label P";

    // Half way along every slot: a spoke for the fourteen items, nothing for the six blanks
    int spokes = 0;
    for (int i = 0; i < labelCount; i++)
    {
        float angle = (float)i * 18.0f * 0.017453292f;
        int x = (int)(cosf(angle) * 150.0f + 800.0f);
        int y = (int)(sinf(angle) * 150.0f + 450.0f);
        bool expectSpoke = ExpectItem(frame, i).hasSpoke;
        spokes += expectSpoke ? 1 : 0;
        EXPECT_EQ(InkNear(shot, x, y, 1), expectSpoke) << "slot " << i << " at (" << x << ", " << y << ")";
    }
    EXPECT_EQ(spokes, 14);

    // The two labels with é stay centred on their anchors: one glyph per letter
    for (int index : { 10, 18 })
    {
        ExpectedItem item = ExpectItem(frame, index);
        int minX = windowWidth, maxX = -1;
        for (int y = item.labelY - 10; y < item.labelY + 40; y++)
        {
            // Rows the spoke crosses tell nothing about the label's extent
            if (std::abs(y - 450) <= 4) continue;
            for (int x = item.labelX - 40; x < item.labelX + 300; x++)
            {
                if ((x >= 0) && (x < windowWidth) && IsInk(shot, x, y) && (index == 18 || x < 600))
                {
                    bool onSpoke = (index == 18) && (x < item.spokeEndX) && (y > item.labelY + 20);
                    if (onSpoke) continue;
                    minX = std::min(minX, x);
                    maxX = std::max(maxX, x);
                }
            }
        }
        ASSERT_GE(maxX, minX) << "label " << index << " not found";
        double middle = (minX + maxX + 1) / 2.0;
        EXPECT_NEAR(middle, item.endX, 4.0) << "label " << index << " spans " << minX << ".." << maxX;
    }
}

}  // namespace
}  // namespace e2e
