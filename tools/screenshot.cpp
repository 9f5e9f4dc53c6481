// Pictures: comparing, cutting, the ink in them and saving them

#include "screenshot.h"

#include "raylib.h"

#include <cstring>

namespace harness
{

// Pictures of unequal size give one more than a's pixel count, above what a same-size comparison
// reaches: 4x2 against 4x3 returns 9. Otherwise a pixel counts once, however many of its three
// bytes differ.
long CountDifferences(const Screenshot &a, const Screenshot &b)
{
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
    // A rectangle reaching outside the picture yields the default Screenshot, whose Valid() is
    // false, so SavePng refuses it.
    if ((x < 0) || (y < 0) || (x + width > shot.width) || (y + height > shot.height)) return part;
    part.width = width;
    part.height = height;
    part.rgb.resize((size_t)width * (size_t)height * 3);
    for (int row = 0; row < height; row++)
    {
        // The two strides differ: cutting 10 pixels from a 100-wide picture moves 300 bytes a row
        // in the source but 30 in the part.
        std::memcpy(&part.rgb[(size_t)row * (size_t)width * 3], shot.At(x, y + row), (size_t)width * 3);
    }
    return part;
}

namespace
{

// Pixels of the given raylib format, as a PNG
bool ExportPixels(const uint8_t *pixels, int width, int height, int format, const std::string &path)
{
    // raylib's log belongs to the program under test, not to our pictures
    SetTraceLogLevel(LOG_WARNING);
    Image image = {};
    // The pixels stay the caller's: Image only borrows them, so it must not go to UnloadImage,
    // which would free them.
    image.data = const_cast<uint8_t *>(pixels);
    image.width = width;
    image.height = height;
    image.mipmaps = 1;
    image.format = format;
    return ExportImage(image, path.c_str());
}

}  // namespace

bool SavePng(const Screenshot &shot, const std::string &path)
{
    if (!shot.Valid()) return false;
    return ExportPixels(shot.rgb.data(), shot.width, shot.height, PIXELFORMAT_UNCOMPRESSED_R8G8B8, path);
}

bool SaveGrayPng(const std::vector<uint8_t> &gray, int width, int height, const std::string &path)
{
    // Width is tested first because zero would match an empty vector.
    if ((width <= 0) || (gray.size() != (size_t)width * (size_t)height)) return false;
    return ExportPixels(gray.data(), width, height, PIXELFORMAT_UNCOMPRESSED_GRAYSCALE, path);
}

bool IsInk(const Screenshot &shot, int x, int y)
{
    const uint8_t *p = shot.At(x, y);
    return (p[0] == ink[0]) && (p[1] == ink[1]) && (p[2] == ink[2]);
}

// Scans a square of side 2 * reach + 1, so reach 1 tests up to 9 pixels. At() checks no bounds, so
// the caller keeps the square inside the picture.
bool InkNear(const Screenshot &shot, int x, int y, int reach)
{
    for (int dy = -reach; dy <= reach; dy++)
    {
        for (int dx = -reach; dx <= reach; dx++)
        {
            if (IsInk(shot, x + dx, y + dy)) return true;
        }
    }
    return false;
}

// Doesn't stop at the first stray, so strayPixels is the full count; an empty picture passes with
// 0.
bool OnlyInkOnBlack(const Screenshot &shot, long &strayPixels)
{
    strayPixels = 0;
    for (size_t i = 0; i < shot.rgb.size(); i += 3)
    {
        const uint8_t *p = &shot.rgb[i];
        bool isBlack = (p[0] == 0) && (p[1] == 0) && (p[2] == 0);
        bool isInk = (p[0] == ink[0]) && (p[1] == ink[1]) && (p[2] == ink[2]);
        if (!isBlack && !isInk) strayPixels++;
    }
    return strayPixels == 0;
}

}  // namespace harness
