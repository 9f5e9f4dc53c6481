// The program's icon as the tests see it: the SVG drawn at a size, icons read from
// PNG files, and the comparison of two icons where they can be seen

#ifndef HALVERNOOK_ICON_H
#define HALVERNOOK_ICON_H

#include "screenshot.h"

#include <string>

namespace e2e
{

// The one drawing every icon comes from (data/halvernook.svg)
std::string IconSvgPath(void);

// The drawing at size x size by rsvg-convert, as the build renders every icon size
RgbaPicture RenderIcon(int size, const std::string &workDir, std::string &error);
RgbaPicture LoadPngPicture(const std::string &path);
bool SavePngPicture(const RgbaPicture &picture, const std::string &path);

// Pixels that differ where either picture can be seen (alpha above zero); there all
// four channels must be equal. Pixels fully transparent in both count as equal
// whatever their colour: no one sees it, and icon writers may clear it. -1 when
// the sizes differ
long VisibleDifferences(const RgbaPicture &a, const RgbaPicture &b);

}  // namespace e2e

#endif  // HALVERNOOK_ICON_H
