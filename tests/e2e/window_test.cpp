// The window itself and its first frames at rest

#include "window_fixture.h"

#include <X11/keysym.h>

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

// Screens smaller than the window: its top-left corner, readout and title bar
// stay on the screen; on a screen it fits, it stays centred
struct ScreenCase
{
    const char *name;
    int width;
    int height;
};

void PrintTo(const ScreenCase &c, std::ostream *os)
{
    *os << c.name;
}

class Screens : public testing::TestWithParam<ScreenCase>
{
  protected:
    XSession session;
    ProgramRun run;
    bool referenceOpen = false;

    void TearDown() override
    {
        ReleaseHeldInput(session);
        StopProgram(run);
        if (referenceOpen) CloseReference();
        StopSession(session);
    }
};

TEST_P(Screens, TopLeftCornerAndTitleBarStayOnTheScreen)
{
    const ScreenCase &c = GetParam();
    std::string error;
    ASSERT_TRUE(StartSession(session, error, true, c.width, c.height)) << error;
    referenceOpen = OpenReference(session.displayName);
    ASSERT_TRUE(referenceOpen) << "raylib could not open its reference window";
    run = StartProgram(&session, ProgramCommand());
    ASSERT_TRUE(FindWindowByPid(session, run)) << MissingWindowReport(session, run);
    // The window is placed before the first frame, so frames mean it is in place;
    // the ring around this point leaves the readout clear
    ASSERT_TRUE(HubShownAt(session, run.window, 700, 500)) << "no frames";

    int left = 0, right = 0, top = 0, bottom = 0;
    ASSERT_TRUE(WindowFrameExtents(session, run.window, left, right, top, bottom)) << "openbox set no frame extents";
    int x = 0, y = 0;
    ASSERT_TRUE(WindowOrigin(session, run.window, x, y));
    // Centred where it fits with its frame, else its frame at the screen's edge
    bool fitsAcross = windowWidth + left + right <= c.width;
    bool fitsDown = windowHeight + top + bottom <= c.height;
    EXPECT_EQ(x, fitsAcross ? (c.width - windowWidth) / 2 : left) << c.width << "x" << c.height;
    EXPECT_EQ(y, fitsDown ? (c.height - windowHeight) / 2 : top) << c.width << "x" << c.height;
    EXPECT_GE(x - left, 0) << "the frame's left edge is off the screen";
    EXPECT_GE(y - top, 0) << "the title bar is off the screen";

    // Both readout lines as the screen itself shows them
    std::string angle, speed;
    EXPECT_TRUE(
        ReadReadoutValue(GrabRegion(session, ScreenWindow(session), x + 10, y + 10, 600, 20), "Base angle: ", angle))
        << "the first readout line is not on the screen";
    EXPECT_TRUE(ReadReadoutValue(GrabRegion(session, ScreenWindow(session), x + 10, y + 30, 600, 20),
                                 "Rotation speed: ", speed))
        << "the second readout line is not on the screen";
    EXPECT_EQ(angle, "0.00");
    EXPECT_EQ(speed, "0.00");

    FocusWindow(session, run.window);
    TapKey(session, XK_Escape);
    ASSERT_TRUE(WaitExit(run)) << "still running after Escape";
    EXPECT_TRUE(ExitedWithZero(run)) << ExitDescription(run);
}

INSTANTIATE_TEST_SUITE_P(Sizes, Screens,
                         testing::Values(ScreenCase{ "laptop_1366x768", 1366, 768 },
                                         ScreenCase{ "old_1024x768", 1024, 768 },
                                         // As tall as the window, not as tall as its frame
                                         ScreenCase{ "wide_1440x900", 1440, 900 },
                                         // Room for it: centred as ever
                                         ScreenCase{ "full_hd_1920x1080", 1920, 1080 }),
                         [](const testing::TestParamInfo<ScreenCase> &info) { return info.param.name; });

}  // namespace
}  // namespace e2e
