// The Wine prefixes the tests share, made and removed as CTest fixture steps:
//   halvernook_wine_prefix make PREFIX    made unless it is there
//   halvernook_wine_prefix fresh PREFIX   made anew, whatever was there
//   halvernook_wine_prefix remove PREFIX  Wine stopped in it, then removed
// A first wineboot takes seconds that belong to no single test, and a prefix is
// 700 MB that nobody needs once its tests are done

#include "e2e.h"
#include "wine.h"

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace e2e;

int main(int argc, char **argv)
{
    const std::string step = (argc == 3) ? argv[1] : "";
    if ((step != "make") && (step != "fresh") && (step != "remove"))
    {
        std::fprintf(stderr, "usage: %s make|fresh|remove PREFIX\n", argv[0]);
        return 2;
    }
    const std::string prefix = fs::absolute(argv[2]).string();

    // Wine's tools want a display even when they show nothing
    XSession session;
    std::string error;
    if (!StartSession(session, error, false))
    {
        std::fprintf(stderr, "no X session for Wine: %s\n", error.c_str());
        return 1;
    }
    bool done = true;
    std::error_code failed;
    if (step != "make")
    {
        std::vector<int> stuck = StopWine(session, prefix);
        if ((step == "remove") && !stuck.empty())
        {
            std::fprintf(stderr, "%zu Wine processes were left in %s; killed\n", stuck.size(), prefix.c_str());
            done = false;
        }
        fs::remove_all(prefix, failed);
        if (failed)
        {
            std::fprintf(stderr, "cannot remove %s: %s\n", prefix.c_str(), failed.message().c_str());
            done = false;
        }
    }
    if (done && (step != "remove"))
    {
        bool existed = fs::is_directory(prefix);
        double start = Seconds();
        done = PrepareWinePrefix(session, prefix, error);
        if (done)
            std::printf("Wine prefix %s in %.1f s: %s\n", existed ? "already there" : "made", Seconds() - start,
                        prefix.c_str());
        else
            std::fprintf(stderr, "cannot make the Wine prefix %s: %s\n", prefix.c_str(), error.c_str());
    }
    if (done && (step == "remove")) std::printf("Wine prefix removed: %s\n", prefix.c_str());
    StopSession(session);
    return done ? 0 : 1;
}
