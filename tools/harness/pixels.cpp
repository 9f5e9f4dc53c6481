// Pixels read back from the X server, and regions of a frame found in them

#include "harness.h"

#include <X11/Xlib.h>

#include <X11/Xutil.h>

namespace harness
{

// Copies window pixels from the X server into packed RGB pictures and polls until the ink of an
// expected picture turns up in them. RegionShownAt supplies the pointer move and the grab,
// WaitForRegion repeats both in that order, and ShowsInkOf judges the result. A failed grab comes
// back as an unfilled Screenshot, which counts as no match, so polling goes on.
Screenshot GrabRegion(XSession &session, Window window, int x, int y, int width, int height)
{
    Screenshot shot;
    XImage *image = XGetImage(session.display, window, x, y, (unsigned)width, (unsigned)height, AllPlanes, ZPixmap);
    if (!image) return shot;
    shot.width = width;
    shot.height = height;
    shot.rgb.resize((size_t)width * (size_t)height * 3);
    // With this layout a pixel is read as one 32-bit word instead of through an XGetPixel call;
    // 0x336699 then splits into 0x33, 0x66 and 0x99.
    bool fast = (image->bits_per_pixel == 32) && (image->red_mask == 0xff0000) && (image->green_mask == 0xff00) &&
                (image->blue_mask == 0xff) && (image->byte_order == LSBFirst);
    for (int row = 0; row < height; row++)
    {
        for (int col = 0; col < width; col++)
        {
            unsigned long pixel = fast ? ((const uint32_t *)(image->data + row * image->bytes_per_line))[col]
                                       : XGetPixel(image, col, row);
            // The output has no row padding, while the image's rows are bytes_per_line apart: at
            // width 100, row 2, column 5 starts at byte (200 + 5) * 3 = 615.
            uint8_t *out = &shot.rgb[((size_t)row * (size_t)width + (size_t)col) * 3];
            out[0] = (uint8_t)((pixel >> 16) & 0xff);
            out[1] = (uint8_t)((pixel >> 8) & 0xff);
            out[2] = (uint8_t)(pixel & 0xff);
        }
    }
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

bool ShowsInkOf(const Screenshot &shot, const Screenshot &expected)
{
    if (!shot.Valid() || (shot.width != expected.width) || (shot.height != expected.height)) return false;
    long inkPixels = 0;
    for (int y = 0; y < expected.height; y++)
    {
        for (int x = 0; x < expected.width; x++)
        {
            if (!IsInk(expected, x, y)) continue;
            // The comparison runs one way: ink in shot where expected has none is ignored, but one
            // missing ink pixel rejects the grab.
            if (!IsInk(shot, x, y)) return false;
            inkPixels++;
        }
    }
    return inkPixels > 0;
}

bool WaitForRegion(const FrameRegion &region, const std::function<void()> &point,
                   const std::function<Screenshot(int x, int y, int width, int height)> &grab, double timeout)
{
    const Screenshot &expected = region.picture;
    // Without a valid picture no grab could match, so this returns at once instead of polling
    // until the timeout.
    if (!expected.Valid()) return false;
    return WaitUntil(
        [&]
        {
            point();
            return ShowsInkOf(grab(region.left, region.top, expected.width, expected.height), expected);
        },
        timeout, 20);
}

bool RegionShownAt(XSession &session, XWindow window, int x, int y, const FrameRegion &region, double timeout)
{
    auto point = [&] { MovePointer(session, window, x, y); };
    auto grab = [&](int left, int top, int w, int h) { return GrabRegion(session, window, left, top, w, h); };
    return WaitForRegion(region, point, grab, timeout);
}

}  // namespace harness
