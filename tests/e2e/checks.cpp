// Checks the tests share

#include "checks.h"

#include "reference.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>

namespace e2e
{

std::string ArtifactDir(void)
{
    const char *dir = getenv("HALVERNOOK_ARTIFACTS");
    std::string path = (dir && *dir) ? dir : "/tmp/halvernook-e2e-artifacts";
    mkdir(path.c_str(), 0755);
    return path;
}

bool HubShownAt(XSession &session, XWindow window, int x, int y, double timeout)
{
    return WaitUntil(
        [&]
        {
            // The window manager may still move the window after it shows: keep the
            // pointer at this spot of the window, not of the screen
            MovePointer(session, window, x, y);
            return HubDotCentre(GrabRegion(session, window, x - 4, y - 4, 9, 9));
        },
        timeout, 20);
}

bool HubDotCentre(const Screenshot &square)
{
    if (!square.Valid() || (square.width != 9) || (square.height != 9)) return false;
    for (int i = 0; i < 81; i++)
    {
        if (!IsInk(square, i % 9, i / 9)) return false;
    }
    return true;
}

void ExpectOnlyRaylibLog(const std::vector<std::string> &lines)
{
    const char *prefixes[] = { "INFO: ", "WARNING: ", "ERROR: ", "DEBUG: ", "TRACE: ", "FATAL: " };
    for (const auto &line : lines)
    {
        bool known = false;
        for (const char *prefix : prefixes) known = known || (line.rfind(prefix, 0) == 0);
        EXPECT_TRUE(known) << "not a raylib log line: \"" << line << "\"";
    }
}

}  // namespace e2e
