// Valgrind's memcheck on a short scripted run of the real program: pointer
// moves in and out of the window, wheel notches both ways, then Escape. Every
// report is put down to the code that made it: no definite leak and no error
// may come from the program's own code; the libraries' are counted and shown.
// HALVERNOOK_MEMCHECK_REPORT names a file for the figures

#include "harness.h"
#include "window_fixture.h"

#include <X11/keysym.h>

#include <gtest/gtest.h>

#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace e2e
{
namespace
{

// Under valgrind a frame takes far longer
const double slowTimeout = 60.0;

// The program's own functions; anything else in its binary is raylib or GLFW
const char *const ownFunctions[] = { "main",          "UpdateRotation",    "InitialSceneState",
                                     "BaseAngleText", "RotationSpeedText", "DrawLabelRing",
                                     "PlaceRingItem", "IsBlankItem" };

struct Frame
{
    std::string object;  // The file the code was loaded from
    std::string function;
};

struct Report
{
    std::string kind;  // Leak_DefinitelyLost, InvalidRead, ...
    long bytes = 0;    // Leaks: direct bytes, as in valgrind's summary
    long blocks = 0;
    std::vector<Frame> frames;
};

// The text between <tag> and </tag> from position from on, within limit
std::string Element(const std::string &xml, const std::string &tag, size_t from = 0, size_t limit = std::string::npos)
{
    size_t start = xml.find("<" + tag + ">", from);
    if ((start == std::string::npos) || (start >= limit)) return "";
    start += tag.size() + 2;
    size_t end = xml.find("</" + tag + ">", start);
    return (end == std::string::npos) ? "" : xml.substr(start, end - start);
}

long Count(const std::string &text)
{
    std::string digits;
    for (char c : text)
    {
        if (std::isdigit((unsigned char)c)) digits += c;
    }
    return digits.empty() ? 0 : std::atol(digits.c_str());
}

// Valgrind's XML log: one <error> for every leak record and every error
std::vector<Report> ReadReports(const std::string &xml)
{
    std::vector<Report> reports;
    size_t at = 0;
    while ((at = xml.find("<error>", at)) != std::string::npos)
    {
        size_t end = xml.find("</error>", at);
        if (end == std::string::npos) break;
        std::string block = xml.substr(at, end - at);
        at = end;

        Report report;
        report.kind = Element(block, "kind");
        report.blocks = Count(Element(block, "leakedblocks"));
        report.bytes = Count(Element(block, "leakedbytes"));
        // "112 (56 direct, 56 indirect) bytes in 1 blocks are definitely lost ..."
        std::string text = Element(block, "text");
        size_t open = text.find(" (");
        size_t direct = text.find(" direct");
        if ((open != std::string::npos) && (direct != std::string::npos) && (open < direct))
        {
            report.bytes = Count(text.substr(open, direct - open));
        }
        size_t frame = 0;
        while ((frame = block.find("<frame>", frame)) != std::string::npos)
        {
            size_t frameEnd = block.find("</frame>", frame);
            report.frames.push_back({ Element(block, "obj", frame, frameEnd), Element(block, "fn", frame, frameEnd) });
            frame = frameEnd;
        }
        reports.push_back(report);
    }
    return reports;
}

bool IsAllocator(const std::string &function)
{
    const char *const allocators[] = { "malloc",   "calloc",         "realloc",       "reallocarray",
                                       "memalign", "posix_memalign", "aligned_alloc", "strdup",
                                       "strndup",  "operator new",   "operator new[]" };
    for (const char *name : allocators)
    {
        if ((function == name) || (function.rfind(std::string(name) + "(", 0) == 0)) return true;
    }
    return false;
}

// Who made the report: the first frame past valgrind and the allocator
std::string Culprit(const Report &report, const std::string &binary)
{
    for (const Frame &frame : report.frames)
    {
        if ((frame.object.find("vgpreload") != std::string::npos) || IsAllocator(frame.function)) continue;
        if (frame.object == binary)
        {
            for (const char *own : ownFunctions)
            {
                if ((frame.function == own) || (frame.function.rfind(std::string(own) + "(", 0) == 0))
                {
                    return "halvernook's own code";
                }
            }
            return "raylib and GLFW (linked into halvernook)";
        }
        return frame.object.substr(frame.object.rfind('/') + 1);
    }
    return "unknown";
}

TEST(Memcheck, ScriptedRunHasNoLeakOrErrorInOwnCode)
{
    XSession session;
    std::string error;
    ASSERT_TRUE(StartSession(session, error)) << error;
    std::string xml = session.workDir + "/memcheck.xml";
    std::string binary = ProgramCommand().front();
    char resolved[PATH_MAX];
    if (realpath(binary.c_str(), resolved)) binary = resolved;

    std::vector<std::string> command = { "valgrind", "--tool=memcheck", "--leak-check=full",
                                         "--show-leak-kinds=definite,indirect,possible",
                                         // Mesa's driver is unloaded before the leak check: keep its names
                                         "--keep-debuginfo=yes", "--num-callers=30",
                                         // Every frame with the file its code came from
                                         "--xml=yes", "--xml-file=" + xml, binary };
    ProgramRun run = StartProgram(&session, command);
    double start = Seconds();

    ASSERT_TRUE(FindWindowByPid(session, run, slowTimeout)) << "under valgrind: " << MissingWindowReport(session, run);
    const int spots[][2] = { { 800, 450 }, { 200, 150 }, { 1400, 800 }, { 5, 895 } };
    for (const auto &spot : spots)
    {
        EXPECT_TRUE(HubShownAt(session, run.window, spot[0], spot[1], slowTimeout)) << spot[0] << ", " << spot[1];
    }
    // Out past every edge and back
    const int outside[][2] = { { -50, 450 }, { 1700, 450 }, { 800, -60 }, { 800, 1000 }, { -80, -80 } };
    for (const auto &spot : outside) MovePointer(session, run.window, spot[0], spot[1]);
    EXPECT_TRUE(HubShownAt(session, run.window, 800, 450, slowTimeout));
    // Wheel both ways, a few notches at a time
    for (int i = 0; i < 6; i++)
    {
        WheelNotches(session, 4, 3);
        EXPECT_TRUE(HubShownAt(session, run.window, 700 + 20 * i, 450, slowTimeout));
    }
    for (int i = 0; i < 9; i++)
    {
        WheelNotches(session, 5, 2);
        EXPECT_TRUE(HubShownAt(session, run.window, 820, 400 + 10 * i, slowTimeout));
    }
    FocusWindow(session, run.window);
    TapKey(session, XK_Escape);
    bool ended = WaitExit(run, 3 * slowTimeout);
    double seconds = Seconds() - start;
    StopProgram(run);
    std::string text = ReadFile(xml);
    std::ofstream(ArtifactDir() + "/memcheck.xml") << text;
    StopSession(session);
    ASSERT_TRUE(ended) << "still running under valgrind after Escape";
    EXPECT_TRUE(ExitedWithZero(run)) << ExitDescription(run);
    ASSERT_NE(text.find("</valgrindoutput>"), std::string::npos)
        << "valgrind's log is incomplete; see " << ArtifactDir();

    // Leaks by kind and culprit, errors by culprit
    std::map<std::string, std::map<std::string, std::pair<long, long>>> leaks;
    std::map<std::string, long> errors;
    for (const Report &report : ReadReports(text))
    {
        std::string culprit = Culprit(report, binary);
        if (report.kind.rfind("Leak_", 0) == 0)
        {
            leaks[report.kind][culprit].first += report.bytes;
            leaks[report.kind][culprit].second += report.blocks;
        }
        else
        {
            errors[culprit]++;
        }
    }
    std::ostringstream figures;
    figures << "scripted run under valgrind: " << (int)seconds << " s, " << ExitDescription(run) << "\n";
    for (const auto &kind : leaks)
    {
        for (const auto &culprit : kind.second)
        {
            figures << kind.first << ": " << culprit.second.first << " bytes in " << culprit.second.second
                    << " blocks from " << culprit.first << "\n";
        }
    }
    for (const auto &culprit : errors) figures << "errors: " << culprit.second << " from " << culprit.first << "\n";
    if (leaks.empty() && errors.empty()) figures << "no leak and no error\n";
    std::printf("%s", figures.str().c_str());
    const char *reportPath = getenv("HALVERNOOK_MEMCHECK_REPORT");
    if (reportPath && *reportPath) std::ofstream(reportPath) << figures.str();

    EXPECT_EQ(leaks["Leak_DefinitelyLost"]["halvernook's own code"].first, 0) << "definite leaks in our code";
    EXPECT_EQ(errors["halvernook's own code"], 0) << "memcheck errors in our code; log in " << ArtifactDir();
}

}  // namespace
}  // namespace e2e
