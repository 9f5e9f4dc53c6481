// What the window should show, worked out in the test from the documented
// formulas and drawn with raylib's own default font in a hidden window

#ifndef HALVERNOOK_REFERENCE_H
#define HALVERNOOK_REFERENCE_H

#include "model.h"
#include "e2e.h"

#include <functional>
#include <string>
#include <vector>

namespace e2e
{

constexpr int windowWidth = model::windowWidth;
constexpr int windowHeight = model::windowHeight;
constexpr int labelCount = model::itemCount;

// Where the tests read the readout: from the model's place, one font size a line,
// wide enough for any value the tests see
constexpr int readoutLeft = model::readoutX;
constexpr int readoutTop = model::readoutY;
constexpr int readoutLineHeight = model::readoutLineHeight;
constexpr int readoutHeight = model::readoutLineCount * readoutLineHeight;
constexpr int readoutWidth = 600;

// A pointer position in window coordinates, named for the trace
struct PointerCase
{
    const char *name;
    int x;
    int y;
};
// Where every platform's frames and the oracle's own checks put the pointer: the
// centre, off it, by each edge, and one pixel into two corners (openbox's frame
// owns the very corner pixels)
constexpr int pointerCaseCount = 8;
extern const PointerCase pointerCases[pointerCaseCount];

using FrameModel = model::Scene;

// Opens a hidden raylib window on the given X display; needed for text and frames
bool OpenReference(const std::string &displayName);
// The same where none is open yet, on a private Xvfb of the reference's own, closed
// when the process ends: the pointer regions open it so where a test opened none
bool OpenOwnReference(void);
void CloseReference(void);

int MeasureLabel(const char *text, int fontSize);
// Where the model puts item index, its label measured with raylib's default font
model::Item ExpectItem(const FrameModel &frame, int index);

// A line as the frame's drawing hands it to GL, in window coordinates
struct DrawnLine
{
    float x0, y0, x1, y1;
};
// Renderings on black, 1600x900 for a frame (its lines left out when asked: the
// spokes, and any shape drawn with lines), width x height for a text at (0, 0). A frame
// is drawn in a window's framebuffer, as the program's is; the same frame drawn with
// its rows the other way round (a render texture, as WebGL draws) differs only where a
// line passes a tie at half a pixel. Where lines is given, it gets every line of the
// frame, read from raylib's batch before it is drawn, so a rule for the pixels a line
// may light needs no copy of what the frame draws
Screenshot RenderExpectedFrame(const FrameModel &frame, bool withLines = true, std::vector<DrawnLine> *lines = nullptr);
Screenshot RenderExpectedFrameFlipped(const FrameModel &frame, bool withLines = true);
Screenshot RenderText(const std::string &text, int fontSize, int width, int height);
// Texts one below the other, each at (0, i * lineHeight), in one rendering
Screenshot RenderTexts(const std::vector<std::string> &texts, int fontSize, int width, int lineHeight);

// What every frame shows around a pointer at (x, y) whatever the rotation and the
// readout: the part drawn at the pointer, on black, cropped to its ink and the window
FrameRegion RenderPointerRegion(int x, int y);
// Puts the pointer at (x, y) and waits for that region under it: only a frame drawn
// after the move can show it there, so this proves the program draws. point and grab
// as for WaitForRegion
bool WaitForHub(int x, int y, const std::function<void()> &point,
                const std::function<Screenshot(int x, int y, int width, int height)> &grab, double timeout);
// The same on an X window, the pointer moved through XTEST
bool HubShownAt(XSession &session, XWindow window, int x, int y, double timeout = defaultTimeout);

// The number readout line lineIndex shows after its label, read glyph by glyph against
// the default font; the picture is a line high with the text at (0, 0)
bool ReadReadoutValue(const Screenshot &line, int lineIndex, std::string &value);

}  // namespace e2e

#endif  // HALVERNOOK_REFERENCE_H
