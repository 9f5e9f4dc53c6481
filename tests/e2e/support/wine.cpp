// Wine for the Windows build's tests

#include "wine.h"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#ifndef HALVERNOOK_WINDOWS_EXE
#define HALVERNOOK_WINDOWS_EXE "halvernook.exe"
#endif
#ifndef HALVERNOOK_WINEPREFIX
#define HALVERNOOK_WINEPREFIX ""
#endif

namespace e2e
{

namespace
{

const double wineToolTimeout = 60.0;  // wineboot takes about 6 s on an idle machine

// A Wine tool of the prefix's own, run to its end with no display; true when it exits 0
bool RunWineTool(XSession &session, const std::vector<std::string> &command, const std::string &prefix,
                 std::string &error)
{
    ToolRun run = RunTool(&session, command, HeadlessWineEnvironment(prefix), wineToolTimeout);
    if (run.Succeeded()) return true;
    error = ToolReport(command, run);
    return false;
}

}  // namespace

std::string WindowsExePath(void)
{
    return EnvironmentText("HALVERNOOK_WINDOWS_EXE", HALVERNOOK_WINDOWS_EXE);
}

std::string WinePrefixPath(void)
{
    return EnvironmentText("HALVERNOOK_WINEPREFIX", HALVERNOOK_WINEPREFIX);
}

Environment WineEnvironment(const std::string &prefix)
{
    Environment env;
    env.set = { { "WINEPREFIX", prefix },
                { "WINEDEBUG", "-all" },
                { "WINEDLLOVERRIDES", "mscoree,mshtml,winemenubuilder.exe=d" } };
    return env;
}

Environment HeadlessWineEnvironment(const std::string &prefix)
{
    Environment env = WineEnvironment(prefix);
    env.unset.push_back("DISPLAY");
    return env;
}

std::vector<std::string> WineCommand(const std::string &exe)
{
    // /unix alone would start it in the .exe's folder, not in the one it was started in
    return { "wine", "start", "/wait", "/b", "/d", ".", "/unix", exe };
}

void AdoptWineProcesses(void)
{
    // Orphaned descendants now pass to this process instead of init. It then has to wait for them,
    // or they stay as zombies.
    prctl(PR_SET_CHILD_SUBREAPER, 1);
}

bool FindWineProgram(const ProgramRun &launcher, const std::string &exe, WineProgram &program)
{
    // A program already found ends the search, so this can be polled; a new run needs a fresh
    // WineProgram.
    if (program.pid > 0) return true;
    // The kernel keeps 15 bytes of a process's name
    const std::string name = std::filesystem::path(exe).filename().string().substr(0, 15);
    std::error_code ignored;
    for (const auto &entry : std::filesystem::directory_iterator("/proc", ignored))
    {
        const std::string pid = entry.path().filename().string();
        if ((pid.find_first_not_of("0123456789") != std::string::npos) || (std::atoi(pid.c_str()) == launcher.pid))
            continue;
        ProcessStat stat;
        // A longer name is compared cut: "halvernook-tests.exe" appears as "halvernook-test". The
        // parent check leaves out programs of the same name from elsewhere, and also this one
        // until its forking parents are gone, so a first miss is not final. A process that
        // vanishes meanwhile is skipped.
        if (!ReadProcessStat(std::atoi(pid.c_str()), stat) || (stat.name != name) || (stat.parent != getpid()))
            continue;
        program = WineProgram{};
        program.pid = std::atoi(pid.c_str());
        return true;
    }
    return false;
}

namespace
{

bool ProgramRunning(WineProgram &program)
{
    if (program.exited || (program.pid <= 0)) return false;
    int status = 0;
    // Returns 0 while the program runs. An ended process can be collected only once, so its status
    // is kept and exited stops a second wait.
    if (waitpid(program.pid, &status, WNOHANG) != program.pid) return true;
    program.exited = true;
    program.status = status;
    return false;
}

}  // namespace

bool WaitWineProgramExit(ProgramRun &launcher, WineProgram &program, double timeout)
{
    bool ended = WaitUntil(
        [&]
        {
            // start.exe ends as soon as wineserver has the .exe's Windows exit code
            bool launcherRunning = IsRunning(launcher);
            // Asked after the launcher on purpose. In the other order both could end between the
            // two checks, and a program that ended first would be marked as having outlived the
            // launcher.
            bool programRunning = ProgramRunning(program);
            if (!launcherRunning && programRunning) program.outlivedLauncher = true;
            return !launcherRunning && !programRunning;
        },
        timeout, 10);
    // On a timeout nothing is changed. If the .exe was never found, launcher.status stays the
    // launcher's own.
    if (!ended || (program.pid <= 0)) return ended;
    // A SIGKILL counts as wineserver's only if the program outlived a launcher that exited
    // normally. With the launcher at exit code 3, the result stays 3; a SIGSEGV, or a SIGKILL
    // while start.exe still ran, is reported as the signal.
    bool reapedAfterItsEnd = WIFSIGNALED(program.status) && (WTERMSIG(program.status) == SIGKILL) &&
                             program.outlivedLauncher && WIFEXITED(launcher.status);
    if (reapedAfterItsEnd)
    {
        std::printf("wineserver killed the program's Unix process after its end; Windows exit code %d\n",
                    WEXITSTATUS(launcher.status));
    }
    else
    {
        launcher.status = program.status;
    }
    return true;
}

void StopWineProgram(ProgramRun &launcher, WineProgram &program)
{
    StopProgram(launcher);
    if (ProgramRunning(program))
    {
        kill(program.pid, SIGKILL);
        // May block, since SIGKILL cannot be caught or ignored.
        waitpid(program.pid, &program.status, 0);
        program.exited = true;
    }
}

bool PrepareWinePrefix(XSession &session, const std::string &prefix, std::string &error)
{
    namespace fs = std::filesystem;
    std::error_code ignored;
    // A folder under the real name counts as complete, because the rename below is the last step
    // of building one.
    if (fs::is_directory(prefix)) return true;

    // A run killed while it built one leaves 700 MB behind
    const std::string stem = fs::path(prefix).filename().string() + ".new-";
    for (const auto &entry : fs::directory_iterator(fs::path(prefix).parent_path(), ignored))
    {
        const std::string name = entry.path().filename().string();
        // The rest of the name is the builder's pid: ".new-1234" gives 1234. Signal 0 sends
        // nothing and only asks whether that process exists, so a prefix another run is still
        // building is kept.
        if ((name.rfind(stem, 0) == 0) && (kill(std::atoi(name.c_str() + stem.size()), 0) != 0))
        {
            fs::remove_all(entry.path(), ignored);
        }
    }

    std::string building = prefix + ".new-" + std::to_string(getpid());
    // An earlier run may have had the same pid and left its folder.
    fs::remove_all(building, ignored);
    bool made = RunWineTool(session, { "wineboot", "-i" }, building, error) &&
                RunWineTool(session,
                            { "wine", "reg", "add", "HKCU\\Software\\Wine\\WineDbg", "/v", "ShowCrashDialog", "/t",
                              "REG_DWORD", "/d", "0", "/f" },
                            building, error);
    // The registry reaches its files only when the server ends
    std::vector<int> stuck = StopWine(session, building);
    // Killed processes may not have saved the registry, so the prefix is given up. An error from a
    // failed tool is kept, not replaced.
    if (made && !stuck.empty())
    {
        error = std::to_string(stuck.size()) + " Wine processes would not end after preparing the prefix";
        made = false;
    }
    // Both names share a parent folder, so the prefix appears under its real name in one step.
    if (made) fs::rename(building, prefix, ignored);
    if (made && ignored)
    {
        error = "cannot rename " + building + " to " + prefix + ": " + ignored.message();
        made = false;
    }
    if (!made) fs::remove_all(building, ignored);
    return made;
}

std::vector<int> WineProcesses(const std::string &prefix)
{
    const std::string wanted = "WINEPREFIX=" + prefix;
    std::vector<int> found;
    std::error_code ignored;
    for (const auto &entry : std::filesystem::directory_iterator("/proc", ignored))
    {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        // Only this machine's: a process in another root (a chroot sharing /proc)
        // may name a prefix at the same path that is not this one
        if (!std::filesystem::equivalent(entry.path() / "root", "/proc/self/root", ignored)) continue;
        // A zombie's environment reads empty: it is no longer running
        std::ifstream in(entry.path() / "environ", std::ios::binary);
        // An environment this user may not read also comes out empty, so that process is not
        // listed.
        std::string environ((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        size_t start = 0;
        while (start < environ.size())
        {
            size_t end = environ.find('\0', start);
            if (end == std::string::npos) end = environ.size();
            // Entries end in a zero byte and are compared whole, so "/tmp/wine" does not match a
            // process that uses "/tmp/wine2".
            if (environ.compare(start, end - start, wanted) == 0)
            {
                found.push_back(std::atoi(name.c_str()));
                break;
            }
            start = end + 1;
        }
    }
    return found;
}

std::vector<int> StopWine(XSession &session, const std::string &prefix, double timeout)
{
    if (!std::filesystem::is_directory(prefix)) return {};
    std::string error;
    // The tool's result is not used: the scan of /proc below decides whether anything is left.
    RunWineTool(session, { "wineserver", "-k" }, prefix, error);
    std::vector<int> left;
    if (WaitUntil([&] { return (left = WineProcesses(prefix)).empty(); }, timeout, 50)) return {};
    // These are the pids of the last scan, and their end is not waited for. A result that is not
    // empty tells the caller that the prefix did not shut down by itself.
    for (int pid : left) kill(pid, SIGKILL);
    return left;
}

}  // namespace e2e
