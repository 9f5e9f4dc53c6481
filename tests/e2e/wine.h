// The Windows build under Wine: a private prefix, the command that starts the
// .exe in it, and stopping every process Wine started for that prefix

#ifndef HALVERNOOK_WINE_H
#define HALVERNOOK_WINE_H

#include "harness.h"
#include "tool_run.h"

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
std::vector<std::string> WineCommand(const std::string &exe);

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
