// The Windows build under Wine: a private prefix, the command that starts the
// .exe in it, and stopping every process Wine started for that prefix

#ifndef HALVERNOOK_WINE_H
#define HALVERNOOK_WINE_H

#include "e2e.h"
#include "tool_run.h"

#include <sys/types.h>

#include <string>
#include <vector>

namespace e2e
{

// The cross-built program: HALVERNOOK_WINDOWS_EXE if set, else the one this build was configured with
std::string WindowsExePath(void);
// Where the tests keep their prefix: HALVERNOOK_WINEPREFIX if set, else the build's own (may be empty)
std::string WinePrefixPath(void);

// What every Wine process of a test runs with: its own prefix, no debug chatter,
// no Mono or Gecko installer dialog, no menu entries written into the home folder
Environment WineEnvironment(const std::string &prefix);
// The same without the display: for Wine's own tools, which need none
Environment HeadlessWineEnvironment(const std::string &prefix);
// Starts the .exe through start /wait, which ends with the .exe's Windows exit code
std::vector<std::string> WineCommand(const std::string &exe);

// The .exe's own process under that command. wineserver kills (SIGKILL) the Unix
// process of a Windows process that has ended and is still there half a second
// later, while its host libraries' exit handlers run; that kill hides the exit
// status the .exe gave, which start.exe still holds as its Windows exit code
struct WineProgram
{
    pid_t pid = -1;  // Its Unix process, a child of this one (AdoptWineProcesses)
    bool exited = false;
    int status = 0;                 // As from waitpid
    bool outlivedLauncher = false;  // Still there after start.exe had ended
};
// Wine forks every Windows process off twice, so its Unix parent is gone at once:
// from now on such processes become children of this one, which can wait for them
void AdoptWineProcesses(void);
// Finds the .exe's process started by the launcher run (by the .exe's name)
bool FindWineProgram(const ProgramRun &launcher, const std::string &exe, WineProgram &program);
// Waits until the launcher and the .exe have both ended. Then launcher.status is how
// the .exe ended: its own exit status; or, where wineserver killed its Unix process
// after start.exe had seen it end, its Windows exit code; or the signal that ended it
bool WaitWineProgramExit(ProgramRun &launcher, WineProgram &program, double timeout = defaultTimeout);
// Kills the launcher's process group, the .exe in it, and waits for both
void StopWineProgram(ProgramRun &launcher, WineProgram &program);
// The window tests' current one (wine_platform.cpp)
const WineProgram &WindowWineProgram(void);

// Creates the prefix unless it is there: wineboot, then a crash ends the process
// at once instead of starting the debugger and hanging the test. Built under a
// temporary name, so a prefix under its real name is always complete
bool PrepareWinePrefix(XSession &session, const std::string &prefix, std::string &error);

// Processes still running with this prefix in their environment
std::vector<int> WineProcesses(const std::string &prefix);
// wineserver -k on the prefix, then waits until none of its processes is left;
// kills and returns those that would not go
std::vector<int> StopWine(XSession &session, const std::string &prefix, double timeout = defaultTimeout);

}  // namespace e2e

#endif  // HALVERNOOK_WINE_H
