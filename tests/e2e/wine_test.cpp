// The cross-built Windows program itself: what it needs from Windows, what is
// built into it, and the Wine prefix the window tests share (their cases are the
// table in window_cases.cpp, on wine_platform.cpp)

#include "icon.h"
#include "window_fixture.h"
#include "wine.h"
#include "x_platform.h"

#include <gtest/gtest.h>

#include <X11/keysym.h>
#include <sys/wait.h>

#include <algorithm>
#include <cctype>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <set>

namespace e2e
{
namespace
{

const char *const objdump = "x86_64-w64-mingw32-objdump";

// Standard output of a command, and whether it exited 0
bool CommandOutput(const std::string &command, std::string &output)
{
    output.clear();
    FILE *pipe = popen((command + " 2>&1").c_str(), "r");
    if (!pipe) return false;
    char buffer[4096];
    size_t count = 0;
    while ((count = fread(buffer, 1, sizeof(buffer), pipe)) > 0) output.append(buffer, count);
    return pclose(pipe) == 0;
}

std::string Quoted(const std::string &path)
{
    std::string quoted = "'";
    for (char c : path) quoted += (c == '\'') ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

std::string Lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return (char)std::tolower(c); });
    return text;
}

// The tests' one Wine prefix, made before any of them runs (a CTest fixture): a
// first wineboot takes seconds, which belong to no single test
TEST(WinePrefix, MadeOnceBeforeTheWineTests)
{
    std::string prefix = WinePrefixPath();
    if (prefix.empty()) GTEST_SKIP() << "this build names no Wine prefix";
    prefix = std::filesystem::absolute(prefix).string();
    XSession session;
    std::string error;
    ASSERT_TRUE(StartSession(session, error, false)) << error;
    bool existed = std::filesystem::is_directory(prefix);
    double start = Seconds();
    EXPECT_TRUE(PrepareWinePrefix(session, prefix, error)) << error;
    std::printf("Wine prefix %s in %.1f s: %s\n", existed ? "already there" : "made", Seconds() - start,
                prefix.c_str());
    StopSession(session);
}

TEST(WindowsExe, ImportsOnlyWindowsSystemDlls)
{
    std::string dump;
    ASSERT_TRUE(CommandOutput(std::string(objdump) + " -p " + Quoted(WindowsExePath()), dump)) << dump;
    EXPECT_NE(dump.find("file format pei-x86-64"), std::string::npos) << "not a 64-bit Windows program";

    // Part of every Windows installation; no MinGW runtime (libstdc++, libgcc, winpthread)
    const std::set<std::string> systemDlls = { "kernel32.dll", "user32.dll", "gdi32.dll",    "shell32.dll",
                                               "winmm.dll",    "msvcrt.dll", "opengl32.dll", "advapi32.dll",
                                               "ole32.dll",    "imm32.dll",  "dwmapi.dll" };
    std::set<std::string> imported;
    const std::string marker = "DLL Name: ";
    for (size_t at = dump.find(marker); at != std::string::npos; at = dump.find(marker, at + 1))
    {
        size_t end = dump.find('\n', at);
        imported.insert(Lower(dump.substr(at + marker.size(), end - at - marker.size())));
    }
    EXPECT_EQ(imported.count("kernel32.dll"), 1u) << "no import table read from the dump";
    for (const std::string &dll : imported) EXPECT_EQ(systemDlls.count(dll), 1u) << dll << " is no system DLL";
}

// raylib's stock F12 saves screenshot000.png, 001, ...: the name pattern is not in the .exe
TEST(WindowsExe, ScreenshotKeyIsBuiltOut)
{
    EXPECT_FALSE(FileContains(WindowsExePath(), "screenshot%03i"));
}

TEST(WindowsExe, ReleaseBuildCarriesNoSymbols)
{
    std::string symbols;
    CommandOutput(std::string(objdump) + " -t " + Quoted(WindowsExePath()), symbols);
    EXPECT_NE(symbols.find("no symbols"), std::string::npos) << symbols.substr(0, 2000);
    std::string sections;
    ASSERT_TRUE(CommandOutput(std::string(objdump) + " -h " + Quoted(WindowsExePath()), sections)) << sections;
    EXPECT_EQ(sections.find(".debug"), std::string::npos) << sections;
}

using WineWindow = WindowTest;

// GLFW gives its window class the .exe's icon resource named GLFW_ICON; Wine hands the
// class's large and small icon to the window manager, for the title bar and task bar
TEST_F(WineWindow, ShowsTheProgramIcon)
{
    std::vector<RgbaPicture> icons = WindowIcons(XPlatformSession(), run.window);
    ASSERT_FALSE(icons.empty()) << "the window has no _NET_WM_ICON";
    std::set<int> sizes = ExpectPicturesDrawnFromTheSvg(icons, "window-icon", XPlatformSession().workDir);
    // Windows' small and large icon at 100 % scale
    EXPECT_EQ(sizes.count(16), 1u) << "no 16x16 icon";
    EXPECT_EQ(sizes.count(32), 1u) << "no 32x32 icon";
}

#ifdef HALVERNOOK_SLOW_EXIT
// wineserver kills (SIGKILL) the Unix process of a Windows process that is still
// there half a second after its end, while its host libraries' exit handlers run
// (Mesa's, on a first run or under load): the exit status it gave is not lost
TEST_F(WineWindow, EndsWithZeroWhenWineserverKillsWhatIsLeftOfItsProcess)
{
    setenv("LD_PRELOAD", HALVERNOOK_SLOW_EXIT, 1);
    RestartProgram();
    unsetenv("LD_PRELOAD");
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(WaitForFrame({ 800.0f, 450.0f, 0.0f, 0.0f }));
    PressKey(XK_Escape);
    ExpectEndedWithZero("Escape");
    const WineProgram &program = WindowWineProgram();
    EXPECT_TRUE(program.exited && WIFSIGNALED(program.status) && (WTERMSIG(program.status) == SIGKILL))
        << "the held-up exit was not killed, so this shows nothing: "
        << (WIFEXITED(program.status) ? "exit status " + std::to_string(WEXITSTATUS(program.status)) : "a signal");
}
#endif

}  // namespace
}  // namespace e2e
