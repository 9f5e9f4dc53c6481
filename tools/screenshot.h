// A picture read back from the X server or rendered for comparison; plain
// bytes, so it can be shared by code that sees Xlib and code that sees raylib

#ifndef HALVERNOOK_SCREENSHOT_H
#define HALVERNOOK_SCREENSHOT_H

#include "model.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace harness
{

// The program's one colour, on black
using model::ink;

struct Screenshot
{
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgb;  // Row by row, three bytes a pixel

    bool Valid() const
    {
        return width > 0;
    }
    const uint8_t *At(int x, int y) const
    {
        return &rgb[((size_t)y * (size_t)width + (size_t)x) * 3];
    }
};

// A picture with transparency: an icon
struct RgbaPicture
{
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgba;  // Row by row, four bytes a pixel, not premultiplied

    bool Valid() const
    {
        return (width > 0) && (rgba.size() == (size_t)width * (size_t)height * 4);
    }
};

// Pixels that differ between two pictures of the same size
long CountDifferences(const Screenshot &a, const Screenshot &b);
Screenshot Crop(const Screenshot &shot, int x, int y, int width, int height);

// The ink colour at a pixel, or within reach pixels of it
bool IsInk(const Screenshot &shot, int x, int y);
bool InkNear(const Screenshot &shot, int x, int y, int reach);

// Every pixel black or ink
bool OnlyInkOnBlack(const Screenshot &shot, long &strayPixels);

// PNG through raylib, for a person to look at
bool SavePng(const Screenshot &shot, const std::string &path);
// One grey byte a pixel, row by row, as a PNG
bool SaveGrayPng(const std::vector<uint8_t> &gray, int width, int height, const std::string &path);

}  // namespace harness

#endif  // HALVERNOOK_SCREENSHOT_H
