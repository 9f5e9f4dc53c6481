// Running a command to its end and keeping what it said: the one runner of the
// tests' tools, Wine's own (wineboot, reg, msiexec, winepath) and the others

#ifndef HALVERNOOK_TOOL_RUN_H
#define HALVERNOOK_TOOL_RUN_H

#include "e2e.h"

#include <string>
#include <vector>

namespace e2e
{

struct ToolRun
{
    bool ended = false;
    int status = -1;          // Exit status, when it ended with one
    std::string description;  // "exit status 0", "still running", ...
    std::string output;
    std::string errors;
    double seconds = 0.0;
    int attempts = 0;  // More than one when Wine did not start it at first

    bool Succeeded() const
    {
        return ended && (status == 0);
    }
};

// Runs a command to its end, with no shell between; on the session's display when
// one is given. One that outlives the timeout is killed. A command that Wine says
// it could not start at all runs again, twice at most: nothing of it ran
ToolRun RunTool(const XSession *session, const std::vector<std::string> &command, const Environment &env = {},
                double timeout = 120.0);
// Whether what Wine said (a command's output and errors) says it could not start the
// program at all, which it now and then does under load: nothing of it ran
bool WineSaysItNeverStarted(const std::string &said);

// The command, how it ended and what it said; names the set-up for a tool not installed
std::string ToolReport(const std::vector<std::string> &command, const ToolRun &run);

}  // namespace e2e

#endif  // HALVERNOOK_TOOL_RUN_H
