// Pixels read back from the X server, and the hub dot in them

#include "harness.h"

#include <X11/Xlib.h>

#include <X11/Xutil.h>

namespace harness
{

// Returns an empty Screenshot when the server refuses the read, for example because the window has
// gone. Otherwise rgb holds three bytes a pixel, row by row from the top.
Screenshot GrabRegion(XSession &session, Window window, int x, int y, int width, int height)
{
    Screenshot shot;
    XImage *image = XGetImage(session.display, window, x, y, (unsigned)width, (unsigned)height, AllPlanes, ZPixmap);
    if (!image) return shot;
    shot.width = width;
    shot.height = height;
    shot.rgb.resize((size_t)width * (size_t)height * 3);
    // With this layout a pixel can be read straight from memory as one 32-bit value, which saves a
    // call to XGetPixel for each.
    bool fast = (image->bits_per_pixel == 32) && (image->red_mask == 0xff0000) && (image->green_mask == 0xff00) &&
                (image->blue_mask == 0xff) && (image->byte_order == LSBFirst);
    for (int row = 0; row < height; row++)
    {
        for (int col = 0; col < width; col++)
        {
            // Rows are found by bytes_per_line, since the server may pad them beyond the width.
            unsigned long pixel = fast ? ((const uint32_t *)(image->data + row * image->bytes_per_line))[col]
                                       : XGetPixel(image, col, row);
            uint8_t *out = &shot.rgb[((size_t)row * (size_t)width + (size_t)col) * 3];
            // Red is the highest of the three bytes: 0x336699 gives 0x33, 0x66, 0x99.
            out[0] = (uint8_t)((pixel >> 16) & 0xff);
            out[1] = (uint8_t)((pixel >> 8) & 0xff);
            out[2] = (uint8_t)(pixel & 0xff);
        }
    }
    // Frees the pixel data along with the image, so the copy has to be finished by now.
    XDestroyImage(image);
    return shot;
}

XWindow ScreenWindow(XSession &session)
{
    return DefaultRootWindow(session.display);
}

Screenshot Grab(XSession &session, Window window)
{
    int width = 0, height = 0;
    if (!WindowSize(session, window, width, height)) return Screenshot();
    return GrabRegion(session, window, 0, 0, width, height);
}

// Points again before each grab, every 20 ms until the dot shows or time runs out. The square
// grabbed starts hubSquareHalf left of and above the point.
bool WaitForHub(int x, int y, const std::function<void()> &point,
                const std::function<Screenshot(int x, int y, int width, int height)> &grab, double timeout)
{
    return WaitUntil(
        [&]
        {
            point();
            return HubDotCentre(grab(x - hubSquareHalf, y - hubSquareHalf, hubSquareSide, hubSquareSide));
        },
        timeout, 20);
}

// Supplies WaitForHub with a pointer and a grab that both work in the window's own coordinates, so
// x and y mean the same place to each.
bool HubShownAt(XSession &session, XWindow window, int x, int y, double timeout)
{
    auto point = [&] { MovePointer(session, window, x, y); };
    auto grab = [&](int left, int top, int w, int h) { return GrabRegion(session, window, left, top, w, h); };
    return WaitForHub(x, y, point, grab, timeout);
}

// A single pixel that is not ink fails the square. An empty or wrongly sized picture fails as
// well, so a failed grab makes WaitForHub try again.
bool HubDotCentre(const Screenshot &square)
{
    if (!square.Valid() || (square.width != hubSquareSide) || (square.height != hubSquareSide)) return false;
    for (int i = 0; i < hubSquareSide * hubSquareSide; i++)
    {
        // The index runs along the rows: hubSquareSide + 2 is column 2 of row 1.
        if (!IsInk(square, i % hubSquareSide, i / hubSquareSide)) return false;
    }
    return true;
}

}  // namespace harness
