// Calls whose owners are known, for bench/allocs --selftest: this file stands for
// the program's own code, raylib's text functions and libX11 for the libraries.
// Arguments as the frame bench's: allocs FRAMES

#include "raylib.h"

#include <cstdlib>
#include <cstring>
#include <string>

// libX11 allocates its quark table on first use; the binary links it for GLFW
extern "C" int XrmStringToQuark(const char *text);

// Kept, so the compiler cannot leave out a new and its delete
static int *volatile keptNumber = nullptr;
static char *volatile keptCopy = nullptr;

// Per frame: its own new, a std::string (libstdc++'s templates and operator new)
// and a strdup (libc), then raylib's two callocs for the codepoints
__attribute__((noipa)) void MeasuredProgramFrames(int count)
{
    for (int i = 0; i < count; i++)
    {
        delete keptNumber;
        keptNumber = new int(i);
        std::string text(200, (char)('a' + i));
        std::free(keptCopy);
        keptCopy = strdup(text.c_str());
        int codepointCount = 0;
        UnloadCodepoints(LoadCodepoints(keptCopy, &codepointCount));
        if (i == 0) XrmStringToQuark("halvernook-self-test");
    }
}

// Nothing at all
__attribute__((noipa)) void MeasuredEmptyFrames(int /*count*/) {}

int main(int argc, char *argv[])
{
    int frames = (argc > 2) ? std::atoi(argv[2]) : 1;
    MeasuredProgramFrames(frames);
    MeasuredEmptyFrames(frames);
    delete keptNumber;
    std::free(keptCopy);
    return 0;
}
