// The tests' one runner of tools

#include "tool_run.h"

#include <sys/wait.h>

#include <filesystem>

namespace e2e
{

namespace
{

ToolRun RunToolOnce(const XSession *session, const std::vector<std::string> &command, const Environment &env,
                    double timeout)
{
    ToolRun result;
    ProgramRun run = StartProgram(session, command, env);
    result.ended = WaitExit(run, timeout);
    StopProgram(run);
    result.seconds = Seconds() - run.started;
    result.description =
        result.ended ? ExitDescription(run) : "still running after " + std::to_string((int)timeout) + " s";
    if (result.ended && WIFEXITED(run.status)) result.status = WEXITSTATUS(run.status);
    result.output = ReadFile(run.outputPath);
    result.errors = ReadFile(run.errorPath);
    std::error_code ignored;
    std::filesystem::remove(run.outputPath, ignored);
    std::filesystem::remove(run.errorPath, ignored);
    RemoveRunFiles(run);
    return result;
}

}  // namespace

// Under load wine now and then fails to start a program at all, and says so in
// its own words; seen: "could not load kernel32.dll" (exit 53) once in 300 runs
// of reg, and "Application could not be started" (exit 1, which reg also gives
// for a missing key) in a full test run
bool WineSaysItNeverStarted(const std::string &said)
{
    return (said.find("wine: could not load") != std::string::npos) ||
           (said.find("Application could not be started") != std::string::npos);
}

ToolRun RunTool(const XSession *session, const std::vector<std::string> &command, const Environment &env,
                double timeout)
{
    // Nothing ran, so it runs again
    ToolRun result = RunToolOnce(session, command, env, timeout);
    int attempts = 1;
    for (; (attempts < 3) && WineSaysItNeverStarted(result.errors + result.output); attempts++)
        result = RunToolOnce(session, command, env, timeout);
    result.attempts = attempts;
    return result;
}

std::string ToolReport(const std::vector<std::string> &command, const ToolRun &run)
{
    std::string text;
    for (const std::string &word : command) text += (text.empty() ? "" : " ") + word;
    std::string report = text + ": " + run.description;
    if (run.attempts > 1) report += " (at the last of " + std::to_string(run.attempts) + " tries)";
    if (run.status == 127) report += " (not installed? scripts/install-deps --target windows installs it)";
    return report + "\n" + run.output.substr(0, 4000) + run.errors.substr(0, 4000);
}

}  // namespace e2e
