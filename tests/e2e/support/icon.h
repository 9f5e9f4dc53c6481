// The program's icon as the tests see it: the SVG drawn at a size, icons read from
// PNG files, and the comparison of two icons where they can be seen

#ifndef HALVERNOOK_ICON_H
#define HALVERNOOK_ICON_H

#include "e2e.h"

#include <set>
#include <string>
#include <vector>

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

// Every picture of an icon, square and equal to the SVG drawn at its size wherever
// visible, as a failure of the calling test each one that is not; those are saved
// with the drawing in ArtifactDir() as NAME-SIZE-actual.png and -expected.png. An
// icon's own pixels, so a copy scaled from another size fails. Returns the sizes
std::set<int> ExpectPicturesDrawnFromTheSvg(const std::vector<RgbaPicture> &pictures, const std::string &name,
                                            const std::string &workDir);

}  // namespace e2e

#endif  // HALVERNOOK_ICON_H
