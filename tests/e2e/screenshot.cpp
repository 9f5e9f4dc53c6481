// Pictures: comparing and cutting

#include "screenshot.h"

#include <cstring>

namespace e2e
{

long CountDifferences(const Screenshot &a, const Screenshot &b)
{
    // Two shots of unlike size count as one more than all of a's pixels, which no comparison of
    // equal sizes can reach: 10x10 against 10x11 gives 101.
    if ((a.width != b.width) || (a.height != b.height)) return (long)a.width * a.height + 1;
    long count = 0;
    for (size_t i = 0; i < a.rgb.size(); i += 3)
    {
        if (std::memcmp(&a.rgb[i], &b.rgb[i], 3) != 0) count++;
    }
    return count;
}

Screenshot Crop(const Screenshot &shot, int x, int y, int width, int height)
{
    Screenshot part;
    // A cut that leaves the shot comes back empty, not clipped to what fits.
    if ((x < 0) || (y < 0) || (x + width > shot.width) || (y + height > shot.height)) return part;
    part.width = width;
    part.height = height;
    part.rgb.resize((size_t)width * (size_t)height * 3);
    for (int row = 0; row < height; row++)
    {
        std::memcpy(&part.rgb[(size_t)row * (size_t)width * 3], shot.At(x, y + row), (size_t)width * 3);
    }
    return part;
}

}  // namespace e2e
