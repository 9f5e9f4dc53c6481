// The reference's own frames against the facts docs/testing.md gives for them,
// once, on a private Xvfb: every platform's window tests match the program's
// frames to these pixel for pixel, so a check here would say nothing more there

#include "model.h"
#include "reference.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

namespace e2e
{
namespace
{

class Reference : public testing::Test
{
  protected:
    static void SetUpTestSuite(void)
    {
        ASSERT_TRUE(OpenOwnReference()) << "no display for the reference";
    }
};

// Half way from the pointer to an item's anchor, where its spoke passes if it has one
void SlotMiddle(const FrameModel &frame, int index, int &x, int &y)
{
    model::Item item = ExpectItem(frame, index);
    x = (int)((frame.centerX + item.endX) * 0.5f);
    y = (int)((frame.centerY + item.endY) * 0.5f);
}

TEST_F(Reference, AtRestInkOnBlackWithBothReadoutsAtZeroAndTheHubOnThePointer)
{
    const Screenshot shot = RenderExpectedFrame({ 800.0f, 450.0f, 0.0f, 0.0f });
    long stray = 0;
    EXPECT_TRUE(OnlyInkOnBlack(shot, stray)) << stray << " pixels neither black nor ink";

    std::string angle, speed;
    EXPECT_TRUE(ReadReadoutValue(Crop(shot, readoutLeft, readoutTop, readoutWidth, readoutLineHeight), 0, angle));
    EXPECT_TRUE(ReadReadoutValue(
        Crop(shot, readoutLeft, readoutTop + readoutLineHeight, readoutWidth, readoutLineHeight), 1, speed));
    EXPECT_EQ(angle, "0.00");
    EXPECT_EQ(speed, "0.00");

    // The hub's ink, whatever its shape, is centred on the pointer; the spokes leave
    // it at every angle, so they pull the centre no way in particular
    const int reach = (int)model::hubRadius;
    long count = 0;
    double sumX = 0.0, sumY = 0.0;
    for (int y = 450 - reach; y <= 450 + reach; y++)
    {
        for (int x = 800 - reach; x <= 800 + reach; x++)
        {
            if (!IsInk(shot, x, y)) continue;
            count++;
            sumX += x;
            sumY += y;
        }
    }
    ASSERT_GT(count, 2 * reach) << "no hub at the pointer";
    EXPECT_NEAR(sumX / (double)count, 800.0, 0.6);
    EXPECT_NEAR(sumY / (double)count, 450.0, 0.6);

    // The pointer region the waits look for is that part of the frame
    FrameRegion hub = RenderPointerRegion(800, 450);
    ASSERT_TRUE(hub.picture.Valid());
    EXPECT_TRUE(ShowsInkOf(Crop(shot, hub.left, hub.top, hub.picture.width, hub.picture.height), hub.picture));
    EXPECT_FALSE(ShowsInkOf(Crop(RenderExpectedFrame({ 500.0f, 300.0f, 0.0f, 0.0f }), hub.left, hub.top,
                                 hub.picture.width, hub.picture.height),
                            hub.picture))
        << "a frame with the pointer elsewhere shows the region at (800, 450)";
}

TEST_F(Reference, AtTheCentreSpokesAndLabelsWhereTheModelPutsThem)
{
    const FrameModel frame = { 800.0f, 450.0f, 0.0f, 0.0f };
    const Screenshot shot = RenderExpectedFrame(frame);

    // Item 0: spoke from (800, 450) to (1100, 450), label top edge at 430
    model::Item first = ExpectItem(frame, 0);
    ASSERT_EQ(first.spokeEndX, 1100);
    ASSERT_EQ(first.spokeEndY, 450);
    ASSERT_EQ(first.labelY, 430);
    // Its top edge is where the glyph's own first ink row lands when drawn at y 430
    int labelWidth = MeasureLabel("P", model::labelFontSize);
    Screenshot glyph = RenderText("P", model::labelFontSize, labelWidth, model::labelFontSize);
    int inkTop = -1;
    for (int y = 0; (y < model::labelFontSize) && (inkTop < 0); y++)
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

    // The two labels with é stay centred on their anchors: one glyph per letter
    for (int index : { 10, 18 })
    {
        model::Item item = ExpectItem(frame, index);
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

// Wherever the pointer is: a spoke half way along every labelled slot, nothing
// along a blank one, and item 0's spoke level from the hub to its label
TEST_F(Reference, SpokesOnlyForLabelsWhereverThePointerIs)
{
    for (const PointerCase &c : pointerCases)
    {
        SCOPED_TRACE(c.name);
        const FrameModel frame = { (float)c.x, (float)c.y, 0.0f, 0.0f };
        const Screenshot shot = RenderExpectedFrame(frame);
        int spokes = 0;
        for (int i = 0; i < labelCount; i++)
        {
            int x = 0, y = 0;
            SlotMiddle(frame, i, x, y);
            bool expectSpoke = ExpectItem(frame, i).hasSpoke;
            spokes += expectSpoke ? 1 : 0;
            if ((x < 1) || (y < 1) || (x >= windowWidth - 1) || (y >= windowHeight - 1)) continue;
            EXPECT_EQ(InkNear(shot, x, y, 1), expectSpoke)
                << "slot " << i << " at " << x << ", " << y << ": " << (expectSpoke ? "no spoke" : "ink for a blank");
        }
        EXPECT_EQ(spokes, 14);

        model::Item first = ExpectItem(frame, 0);
        for (int x = c.x + (int)model::hubRadius + 1; (x < first.labelX) && (x < windowWidth); x++)
        {
            EXPECT_TRUE(IsInk(shot, x, c.y)) << "spoke gap at x " << x;
        }
    }
}

}  // namespace
}  // namespace e2e
