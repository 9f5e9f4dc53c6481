// Programs the harness starts: in a process group of their own that dies with the
// test, their output in files, how they ended, and what /proc says of them

#include "harness.h"
#include "internal.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace harness
{

using namespace internal;

namespace internal
{

// Returns an empty string when the folder cannot be made. The caller owns the folder and has to
// remove it.
std::string MakeWorkDir(void)
{
    std::string pattern = EnvironmentText("TMPDIR", "/tmp") + "/halvernook-e2e-XXXXXX";
    // mkdtemp writes the chosen name over the X's, so it needs a writable, null-terminated copy.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (!mkdtemp(buffer.data())) return "";
    return buffer.data();
}

// Forks a child that dies with us, so nothing outlives a killed test
// Standard input from inFd (else /dev/null), standard output to outFd (else outPath)
pid_t Spawn(const std::vector<std::string> &command, const Environment &env, const std::string &outPath,
            const std::string &errPath, int keepFd, int inFd, int outFd, const Launch &launch)
{
    // Taken before the fork, so the child can tell whether its parent is still the same process.
    pid_t parent = getpid();
    pid_t pid = fork();
    // The parent leaves here, with -1 if the fork failed. What follows runs in the child, which
    // must end in exec or _exit and not return into the test's code.
    if (pid != 0) return pid;

    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // The death signal covers a parent that dies after prctl. One that died between the fork and
    // prctl shows up as a changed parent id.
    if (getppid() != parent) _exit(127);
    // The child leads a group numbered by its own pid, which is what lets kill(-pid) reach its
    // descendants too.
    setpgid(0, 0);

    int in = (inFd >= 0) ? inFd : open("/dev/null", O_RDONLY);
    int out = (outFd >= 0) ? outFd : open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if ((in < 0) || (out < 0) || (err < 0)) _exit(127);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    // The originals of the three streams go too, along with whatever the test had open. A pipe end
    // left open here would keep the other side from seeing its end.
    for (int fd = 3; fd < 1024; fd++)
    {
        if (fd != keepFd) close(fd);
    }
    // Comes after the dup2 calls, so the program starts with these streams really closed and not
    // joined to a file.
    for (int fd : launch.closedStreams) close(fd);
    // Blocked and ignored signals survive exec, so without this reset the program would inherit
    // those of the test's own process.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    for (int number = 1; number < NSIG; number++)
    {
        bool ignored = std::find(launch.ignoredSignals.begin(), launch.ignoredSignals.end(), number) !=
                       launch.ignoredSignals.end();
        // The system lets no process change how these two are handled.
        if ((number != SIGKILL) && (number != SIGSTOP)) signal(number, ignored ? SIG_IGN : SIG_DFL);
    }
    // The output files are open by now, so relative paths to them were taken from the harness's
    // folder. A relative program path is taken from the new one.
    if (!launch.workingDir.empty() && (chdir(launch.workingDir.c_str()) != 0)) _exit(127);

    // Unsetting comes first, so a name in both lists ends up set.
    for (const auto &name : env.unset) unsetenv(name.c_str());
    for (const auto &pair : env.set) setenv(pair.first.c_str(), pair.second.c_str(), 1);

    std::vector<char *> argv;
    for (const auto &arg : command) argv.push_back(const_cast<char *>(arg.c_str()));
    argv.push_back(nullptr);
    // A name without a slash is looked up in PATH as the lines above have left it.
    execvp(argv[0], argv.data());
    // Reached when exec fails; 127 is also what a shell gives for a command it cannot find. _exit
    // skips the exit handlers and stream buffers copied from the parent.
    _exit(127);
}

// CPU seconds a process has used, user and system; -1 once it is gone
double CpuSeconds(pid_t pid)
{
    ProcessStat stat;
    return ReadProcessStat(pid, stat) ? stat.cpuSeconds : -1.0;
}

// Setting pid to -1 makes a second call do nothing, and keeps a number the system may reuse from
// being killed later.
void KillAndReap(pid_t &pid)
{
    if (pid <= 0) return;
    kill(-pid, SIGKILL);
    // The group may not exist yet if the child has not reached setpgid, so the child is also
    // killed by its own number.
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    pid = -1;
}

}  // namespace internal

// The variable's text is one argument as it stands: spaces in it do not split it into a path and
// options.
std::vector<std::string> ProgramCommand(void)
{
    return { EnvironmentText("HALVERNOOK_BINARY", HALVERNOOK_DEFAULT_BINARY) };
}

// Builds the environment, then starts the program, through a pipe if the launch names a reader for
// its standard output. A failed start shows as a pid that is not positive.
ProgramRun StartProgram(const XSession *session, const std::vector<std::string> &command, const Environment &env,
                        const Launch &launch)
{
    // Shared by the whole test process, so runs in one session folder get names of their own:
    // program-1.out, then program-2.out.
    static int runCount = 0;
    ProgramRun run;
    std::string dir = (session && !session->workDir.empty()) ? session->workDir : MakeWorkDir();
    // Without a session the run owns its folder and RemoveRunFiles deletes it; a session's folder
    // goes with StopSession.
    if (!session) run.ownDir = dir;
    runCount++;
    run.outputPath = dir + "/program-" + std::to_string(runCount) + ".out";
    run.errorPath = dir + "/program-" + std::to_string(runCount) + ".err";

    Environment full = env;
    if (session)
    {
        // A test that sets or unsets DISPLAY itself keeps its choice; otherwise the program gets
        // the session's display.
        bool hasDisplay = false;
        for (const auto &pair : env.set) hasDisplay = hasDisplay || (pair.first == "DISPLAY");
        for (const auto &name : env.unset) hasDisplay = hasDisplay || (name == "DISPLAY");
        if (!hasDisplay) full.set.push_back({ "DISPLAY", session->displayName });
    }
    // Never a desktop session's Wayland compositor unless a test asks for one;
    // GLFW also finds one as wayland-0 in XDG_RUNTIME_DIR, so that is ours too
    bool wantsWayland = false;
    bool choosesRuntimeDir = false;
    for (const auto &pair : env.set) wantsWayland = wantsWayland || (pair.first == "WAYLAND_DISPLAY");
    for (const auto &pair : env.set) choosesRuntimeDir = choosesRuntimeDir || (pair.first == "XDG_RUNTIME_DIR");
    for (const auto &name : env.unset) choosesRuntimeDir = choosesRuntimeDir || (name == "XDG_RUNTIME_DIR");
    if (!wantsWayland) full.unset.push_back("WAYLAND_DISPLAY");
    if (!choosesRuntimeDir) full.set.push_back({ "XDG_RUNTIME_DIR", dir });

    if (launch.stdoutReader.empty())
    {
        run.pid = Spawn(command, full, run.outputPath, run.errorPath, -1, -1, -1, launch);
    }
    else
    {
        // The reader's output is what the tests read as the program's
        int pipeFds[2];
        if (pipe(pipeFds) != 0) return run;
        // The reader starts first, with the pipe as its standard input. Its errors go to a file of
        // their own, apart from the program's.
        run.readerPid = Spawn(launch.stdoutReader, {}, run.outputPath, run.errorPath + ".reader", -1, pipeFds[0]);
        run.pid = Spawn(command, full, "", run.errorPath, -1, -1, pipeFds[1], launch);
        // The harness must let go of both ends: a write end held here would keep the reader from
        // seeing the end of the output, and a read end would keep the program from noticing that
        // its reader has gone.
        close(pipeFds[0]);
        close(pipeFds[1]);
    }
    run.started = Seconds();
    return run;
}

// Also collects the exit status when the program has ended. The system hands that out once, so it
// is kept in the run, and later calls answer from the exited flag.
bool IsRunning(ProgramRun &run)
{
    if (run.exited || (run.pid <= 0)) return false;
    int status = 0;
    // WNOHANG makes this return 0 at once while the program runs.
    pid_t done = waitpid(run.pid, &status, WNOHANG);
    if (done == run.pid)
    {
        run.exited = true;
        run.status = status;
        return false;
    }
    return true;
}

// Looks every 10 ms, and gives true at once for a run that never started. After true for a started
// run, its status is there to read.
bool WaitExit(ProgramRun &run, double timeout)
{
    return WaitUntil([&] { return !IsRunning(run); }, timeout, 10);
}

// From here the program's writes have no reader, so they raise SIGPIPE or, if that is ignored,
// fail with EPIPE.
void StopStdoutReader(ProgramRun &run)
{
    KillAndReap(run.readerPid);
}

// A program that has already ended keeps its own exit status; one killed here is recorded as ended
// by SIGKILL. The output files stay.
void StopProgram(ProgramRun &run)
{
    StopStdoutReader(run);
    if (IsRunning(run))
    {
        kill(-run.pid, SIGKILL);
        kill(run.pid, SIGKILL);
        waitpid(run.pid, &run.status, 0);
        run.exited = true;
    }
}

// Does nothing for a run inside a session. Errors in removal are ignored, and clearing the name
// makes a second call harmless.
void RemoveRunFiles(ProgramRun &run)
{
    if (run.ownDir.empty()) return;
    std::error_code ignored;
    std::filesystem::remove_all(run.ownDir, ignored);
    run.ownDir.clear();
}

// Reads what was recorded, so IsRunning, WaitExit or StopProgram has to notice the end first.
// Death by a signal does not count as zero.
bool ExitedWithZero(const ProgramRun &run)
{
    return run.exited && WIFEXITED(run.status) && (WEXITSTATUS(run.status) == 0);
}

// "still running" means that no call has noticed an end yet, as this does not ask the system.
std::string ExitDescription(const ProgramRun &run)
{
    if (!run.exited) return "still running";
    if (WIFEXITED(run.status)) return "exit status " + std::to_string(WEXITSTATUS(run.status));
    if (WIFSIGNALED(run.status)) return std::string("killed by signal ") + strsignal(WTERMSIG(run.status));
    return "unknown end";
}

// A file that cannot be opened gives an empty string, just as an empty one does. Reading to the
// end of the stream suits /proc, whose files report no size.
std::string ReadFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Throws on an empty read, so a missing file is not mistaken for one that lacks the bytes.
bool FileContains(const std::string &path, const std::string &bytes)
{
    std::string contents = ReadFile(path);
    if (contents.empty()) throw std::runtime_error("cannot read " + path);
    return contents.find(bytes) != std::string::npos;
}

// A last line without a newline counts as a line, so output cut off midway is still seen.
std::vector<std::string> OutputLines(const ProgramRun &run)
{
    std::vector<std::string> lines;
    std::stringstream text(ReadFile(run.outputPath));
    std::string line;
    while (std::getline(text, line)) lines.push_back(line);
    return lines;
}

bool AnyLineContains(const std::vector<std::string> &lines, const std::string &text)
{
    for (const auto &line : lines)
    {
        if (line.find(text) != std::string::npos) return true;
    }
    return false;
}

bool ReadProcessStat(pid_t pid, ProcessStat &stat)
{
    // "pid (name) state ppid ...": the name may hold spaces and parentheses
    std::string line = ReadFile("/proc/" + std::to_string(pid) + "/stat");
    // The first opening and the last closing parenthesis bound the name: "12 (a) b) S 1" gives "a)
    // b".
    size_t open = line.find('('), close = line.rfind(')');
    if ((open == std::string::npos) || (close == std::string::npos) || (close + 2 >= line.size())) return false;
    stat.name = line.substr(open + 1, close - open - 1);
    // Skips the closing parenthesis and the space after it, so the first field read is the state.
    std::istringstream fields(line.substr(close + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    // Fields 4, 14 and 15 of the line, counted from the state (field 3)
    int i = 3;
    for (; (i <= 15) && (fields >> field); i++)
    {
        if (i == 4) stat.parent = (pid_t)std::atoi(field.c_str());
        if (i == 14) utime = std::strtoull(field.c_str(), nullptr, 10);
        if (i == 15) stime = std::strtoull(field.c_str(), nullptr, 10);
    }
    // The kernel counts in clock ticks: 250 user and 50 system ticks at 100 a second make 3.0
    // seconds.
    stat.cpuSeconds = (double)(utime + stime) / (double)sysconf(_SC_CLK_TCK);
    // i gets to 16 when field 15 has been read; a line that ends sooner gives false.
    return i > 15;
}

std::set<std::string> MappedFiles(pid_t pid)
{
    // "address perms offset dev inode path": the path from its first slash
    std::set<std::string> paths;
    std::istringstream maps(ReadFile("/proc/" + std::to_string(pid) + "/maps"));
    // Lines without a slash, such as the heap's or anonymous memory's, are left out. The set folds
    // the several mappings of one library into one entry.
    for (std::string line; std::getline(maps, line);)
    {
        size_t slash = line.find('/');
        if (slash != std::string::npos) paths.insert(line.substr(slash));
    }
    return paths;
}

std::string LowerAscii(std::string text)
{
    // The cast matters: tolower is undefined for negative values, which bytes above 127 would be
    // where char is signed.
    for (char &c : text) c = (char)std::tolower((unsigned char)c);
    return text;
}

}  // namespace harness
