// The program's icon for the tests

#include "icon.h"

#include "checks.h"
#include "e2e.h"

#include "raylib.h"

#include <gtest/gtest.h>

#include <cstring>

#ifndef HALVERNOOK_ICON_SVG
// Used where the build names no path: a relative one, so it is looked up from the working
// directory.
#define HALVERNOOK_ICON_SVG "halvernook.svg"
#endif

namespace e2e
{

std::string IconSvgPath(void)
{
    return HALVERNOOK_ICON_SVG;
}

// Runs rsvg-convert as a child outside any X session and loads the PNG it writes. The file is
// named by size only, so a second call for the same size and workDir writes the same path; it is
// left there afterwards. When the converter fails or runs past 60 seconds, the result is an empty
// picture and error says why.
RgbaPicture RenderIcon(int size, const std::string &workDir, std::string &error)
{
    std::string png = workDir + "/icon-svg-" + std::to_string(size) + ".png";
    ProgramRun run = StartProgram(nullptr, { "rsvg-convert", "--width", std::to_string(size), "--height",
                                             std::to_string(size), "--output", png, IconSvgPath() });
    bool ended = WaitExit(run, 60.0);
    bool rendered = ended && ExitedWithZero(run);
    if (!rendered)
    {
        error = "rsvg-convert (Debian: librsvg2-bin) could not draw " + IconSvgPath() + " at " + std::to_string(size) +
                ": " + (ended ? ExitDescription(run) : "still running") + " " + ReadFile(run.errorPath);
    }
    // Comes after the error text is built, since that text reads the run's standard error file.
    RemoveRunFiles(run);
    return rendered ? LoadPngPicture(png) : RgbaPicture{};
}

RgbaPicture LoadPngPicture(const std::string &path)
{
    RgbaPicture picture;
    // Each file loaded is no news; warnings still show
    SetTraceLogLevel(LOG_WARNING);
    Image image = LoadImage(path.c_str());
    if (!image.data) return picture;
    // Brings every PNG, grey or without alpha too, to four bytes a pixel; the size and the copy
    // below count on it.
    ImageFormat(&image, PIXELFORMAT_UNCOMPRESSED_R8G8B8A8);
    picture.width = image.width;
    picture.height = image.height;
    picture.rgba.resize((size_t)image.width * (size_t)image.height * 4);
    std::memcpy(picture.rgba.data(), image.data, picture.rgba.size());
    UnloadImage(image);
    return picture;
}

bool SavePngPicture(const RgbaPicture &picture, const std::string &path)
{
    if (!picture.Valid()) return false;
    // The Image only borrows the picture's pixels, so it must not go to UnloadImage, which would
    // free memory the vector owns.
    Image image = { (void *)picture.rgba.data(), picture.width, picture.height, 1, PIXELFORMAT_UNCOMPRESSED_R8G8B8A8 };
    return ExportImage(image, path.c_str());
}

long VisibleDifferences(const RgbaPicture &a, const RgbaPicture &b)
{
    // An invalid picture also gives -1, so callers must test for zero, not for a positive count.
    if (!a.Valid() || !b.Valid() || (a.width != b.width) || (a.height != b.height)) return -1;
    long differences = 0;
    for (size_t i = 0; i < a.rgba.size(); i += 4)
    {
        const uint8_t *p = &a.rgba[i];
        const uint8_t *q = &b.rgba[i];
        // Byte 3 is alpha. Red at alpha 0 against black at alpha 0 is the same; red at alpha 1
        // against black at alpha 0 is a difference, since one of the two shows.
        bool seen = (p[3] != 0) || (q[3] != 0);
        bool same = seen ? (std::memcmp(p, q, 4) == 0) : true;
        if (!same) differences++;
    }
    return differences;
}

std::set<int> ExpectPicturesDrawnFromTheSvg(const std::vector<RgbaPicture> &pictures, const std::string &name,
                                            const std::string &workDir)
{
    std::set<int> sizes;
    for (const RgbaPicture &picture : pictures)
    {
        std::string size = std::to_string(picture.width) + "x" + std::to_string(picture.height);
        if (picture.width != picture.height)
        {
            ADD_FAILURE() << name << ": a picture of " << size << " is not square";
            continue;
        }
        // Noted before the drawing is made, so a square size is returned even when its comparison
        // fails; sizes that are not square are left out, and duplicates appear once.
        sizes.insert(picture.width);
        std::string error;
        RgbaPicture drawn = RenderIcon(picture.width, workDir, error);
        if (!drawn.Valid())
        {
            ADD_FAILURE() << error;
            continue;
        }
        long differences = VisibleDifferences(picture, drawn);
        // Pictures are written only on a mismatch; the check below then fails without leaving the
        // loop, so the remaining pictures are still compared.
        if (differences != 0)
        {
            std::string base = ArtifactDir() + "/" + name + "-" + std::to_string(picture.width);
            SavePngPicture(picture, base + "-actual.png");
            SavePngPicture(drawn, base + "-expected.png");
        }
        EXPECT_EQ(differences, 0) << name << " at " << size
                                  << ": visible pixels differ from the SVG drawn at that size; pictures in "
                                  << ArtifactDir();
    }
    return sizes;
}

}  // namespace e2e
