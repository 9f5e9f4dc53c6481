// The cross-built Windows program itself: what it needs from Windows, what is
// built into it (the window cases are the table in window_cases.cpp, on
// wine_platform.cpp)

#include "window_fixture.h"
#include "wine.h"
#include "x_server_window.h"

#include <gtest/gtest.h>

#include <X11/keysym.h>
#include <sys/wait.h>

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

// What objdump says of the .exe with the given switch
ToolRun Objdump(const char *what)
{
    return RunTool(nullptr, { objdump, what, WindowsExePath() });
}

TEST(WindowsExe, ImportsOnlyWindowsSystemDlls)
{
    ToolRun run = Objdump("-p");
    ASSERT_TRUE(run.Succeeded()) << ToolReport({ objdump, "-p", WindowsExePath() }, run);
    const std::string &dump = run.output;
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
        imported.insert(LowerAscii(dump.substr(at + marker.size(), end - at - marker.size())));
    }
    EXPECT_EQ(imported.count("kernel32.dll"), 1u) << "no import table read from the dump";
    for (const std::string &dll : imported) EXPECT_EQ(systemDlls.count(dll), 1u) << dll << " is no system DLL";
}

TEST(WindowsExe, ReleaseBuildCarriesNoSymbols)
{
    ToolRun symbols = Objdump("-t");
    ASSERT_TRUE(symbols.Succeeded()) << ToolReport({ objdump, "-t", WindowsExePath() }, symbols);
    EXPECT_NE(symbols.output.find("no symbols"), std::string::npos) << symbols.output.substr(0, 2000);
    ToolRun sections = Objdump("-h");
    ASSERT_TRUE(sections.Succeeded()) << ToolReport({ objdump, "-h", WindowsExePath() }, sections);
    EXPECT_EQ(sections.output.find(".debug"), std::string::npos) << sections.output;
}

using WineWindow = WindowTest;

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
