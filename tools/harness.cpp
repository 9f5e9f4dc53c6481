// End-to-end harness: processes, X session, XTEST input and screenshots

#include "harness.h"

#include <X11/Xlib.h>

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#ifndef HALVERNOOK_DEFAULT_BINARY
// Used where the build defines no path of its own. A bare name, so Spawn's execvp looks for it in
// PATH.
#define HALVERNOOK_DEFAULT_BINARY "halvernook"
#endif

namespace e2e
{

std::string EnvironmentText(const char *name, const std::string &fallback)
{
    const char *value = getenv(name);
    // A variable that is set but empty counts as unset.
    return (value && *value) ? value : fallback;
}

double EnvironmentNumber(const char *name, double fallback)
{
    std::string text = EnvironmentText(name);
    char *end = nullptr;
    double value = std::strtod(text.c_str(), &end);
    // Text that does not start with a number, zero and negative numbers all give the fallback, so
    // a typing error cannot turn a time limit into nothing.
    return ((end != text.c_str()) && (value > 0.0)) ? value : fallback;
}

double TimeoutScale(void)
{
    double scale = EnvironmentNumber("HALVERNOOK_TIMEOUT_SCALE", 1.0);
    // The scale can lengthen waits but not shorten them: 3 stays 3, while 0.5 becomes 1.
    return (scale > 1.0) ? scale : 1.0;
}

// Worked out once when the program starts, so changing the variable later has no effect. A scale
// of 3 makes this 30 seconds.
const double defaultTimeout = 10.0 * TimeoutScale();

namespace
{

// Global because an Xlib error handler gets no pointer to data of ours; RedirectMapRequests clears
// it and reads it back.
bool redirectRefused = false;

// Windows come and go while we look at them; such errors are expected
int IgnoreXErrors(Display *, XErrorEvent *)
{
    // Xlib's own handler would end the process. With this one the failed call merely reports
    // failure, so the callers check results.
    return 0;
}

std::string MakeWorkDir(void)
{
    std::string pattern = EnvironmentText("TMPDIR", "/tmp") + "/halvernook-e2e-XXXXXX";
    // mkdtemp writes the chosen name over the X characters, so it needs a writable buffer with its
    // own terminating zero.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (!mkdtemp(buffer.data())) return "";
    return buffer.data();
}

// Forks a child that dies with us, so nothing outlives a killed test
// Standard input from inFd (else /dev/null), standard output to outFd (else outPath)
pid_t Spawn(const std::vector<std::string> &command, const Environment &env, const std::string &outPath,
            const std::string &errPath, int keepFd = -1, int inFd = -1, int outFd = -1, const Launch &launch = {})
{
    // Read before the fork so that the child can tell below whether its parent is still the same
    // process.
    pid_t parent = getpid();
    pid_t pid = fork();
    // The parent leaves here, also with -1 when fork failed; the helpers that take a pid treat
    // anything not above 0 as no process.
    if (pid != 0) return pid;

    // Linux ties this to the thread that forked, so a child started from a short-lived thread
    // would be killed when that thread ends.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // If the parent died before prctl took effect no signal would ever come, so the child ends
    // itself here.
    if (getppid() != parent) _exit(127);
    // A process group of its own lets kill(-pid) reach whatever the child starts in turn.
    setpgid(0, 0);

    int in = (inFd >= 0) ? inFd : open("/dev/null", O_RDONLY);
    int out = (outFd >= 0) ? outFd : open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // From the fork to execvp, any step that is checked and fails ends the child with 127, the
    // status a shell gives for a command it cannot run.
    if ((in < 0) || (out < 0) || (err < 0)) _exit(127);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    // Closes the originals of the descriptors just copied and everything inherited. A pipe end
    // left open here would keep its reader from ever seeing the end of the data. Xvfb's -displayfd
    // is the one passed as keepFd.
    for (int fd = 3; fd < 1024; fd++)
    {
        if (fd != keepFd) close(fd);
    }
    // Done after the dup2 calls, which would otherwise open these streams again.
    for (int fd : launch.closedStreams) close(fd);
    sigset_t none;
    sigemptyset(&none);
    // The signal mask survives exec, so one blocked in the harness would stay blocked in the
    // program.
    sigprocmask(SIG_SETMASK, &none, nullptr);
    for (int number = 1; number < NSIG; number++)
    {
        bool ignored = std::find(launch.ignoredSignals.begin(), launch.ignoredSignals.end(), number) !=
                       launch.ignoredSignals.end();
        // Ignored signals survive exec as well, so every signal is set back to its default unless
        // the launch asks for it to be ignored. SIGKILL and SIGSTOP cannot be changed.
        if ((number != SIGKILL) && (number != SIGSTOP)) signal(number, ignored ? SIG_IGN : SIG_DFL);
    }
    // Comes after the output files are opened, so their relative paths start from the harness's
    // folder and not from this one.
    if (!launch.workingDir.empty() && (chdir(launch.workingDir.c_str()) != 0)) _exit(127);

    // Removing first and setting second means that a name in both lists ends up set. execvp below
    // searches the PATH that results.
    for (const auto &name : env.unset) unsetenv(name.c_str());
    for (const auto &pair : env.set) setenv(pair.first.c_str(), pair.second.c_str(), 1);

    std::vector<char *> argv;
    for (const auto &arg : command) argv.push_back(const_cast<char *>(arg.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    // Reached only when execvp failed. _exit rather than exit, so the child does not run the
    // harness's exit handlers or write out its copied buffers.
    _exit(127);
}

// Quoted for a POSIX shell and for GLib's g_shell_parse_argv alike
std::string ShellQuoted(const std::string &text)
{
    std::string quoted = "'";
    // A quote inside closes the string, adds an escaped quote and opens it again: it's becomes
    // 'it'\''s'.
    for (char c : text) quoted += (c == '\'') ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// A child of ours that has not ended; reaps it when it has
bool ChildRunning(pid_t &pid)
{
    if (pid <= 0) return false;
    if (waitpid(pid, nullptr, WNOHANG) == 0) return true;
    // The process has been reaped, so its number may be given to another one; -1 keeps later kills
    // off it. The exit status is lost here, which is why programs under test go through IsRunning
    // instead.
    pid = -1;
    return false;
}

// CPU seconds a process has used, user and system; -1 once it is gone
double CpuSeconds(pid_t pid)
{
    ProcessStat stat;
    return ReadProcessStat(pid, stat) ? stat.cpuSeconds : -1.0;
}

void KillAndReap(pid_t &pid)
{
    if (pid <= 0) return;
    // The group first, for the child's own children, then the process itself in case it has not
    // reached setpgid yet.
    kill(-pid, SIGKILL);
    kill(pid, SIGKILL);
    // Waits without a limit, which SIGKILL keeps short, and leaves no zombie. With pid at -1
    // afterwards a second call does nothing.
    waitpid(pid, nullptr, 0);
    pid = -1;
}

Atom GetAtom(Display *display, const char *name)
{
    // False means that the atom is created if the server does not know it yet.
    return XInternAtom(display, name, False);
}

// Up to maxItems 32-bit items of a property of the given type (AnyPropertyType:
// any); Xlib hands them over as longs
std::vector<unsigned long> CardinalItems(Display *display, Window window, Atom property, long maxItems,
                                         Atom requestType = AnyPropertyType)
{
    Atom type = None;
    int format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char *data = nullptr;
    std::vector<unsigned long> items;
    // The length counts 32-bit units. A longer property is cut at maxItems without notice, and any
    // format other than 32 gives an empty list, as its data would not be longs.
    if ((XGetWindowProperty(display, window, property, 0, maxItems, False, requestType, &type, &format, &count,
                            &remaining, &data) == Success) &&
        data && (format == 32))
    {
        const unsigned long *values = (const unsigned long *)data;
        items.assign(values, values + count);
    }
    if (data) XFree(data);
    return items;
}

bool HasPid(Display *display, Window window, pid_t pid)
{
    std::vector<unsigned long> items = CardinalItems(display, window, GetAtom(display, "_NET_WM_PID"), 1);
    // A window without the property, or one that has gone meanwhile, gives no items and so no
    // match.
    return (items.size() == 1) && (items[0] == (unsigned long)pid);
}

bool WindowIsViewable(Display *display, Window window)
{
    XWindowAttributes attributes;
    // Viewable is stricter than mapped: all the window's ancestors must be mapped too.
    return XGetWindowAttributes(display, window, &attributes) && (attributes.map_state == IsViewable);
}

// Depth-first over the whole tree: works with and without a window manager
Window FindWindow(Display *display, Window root, const std::function<bool(Window)> &match)
{
    Window rootReturn = 0, parent = 0;
    Window *children = nullptr;
    unsigned int count = 0;
    // A window that closed during the walk counts as having no children, and the search goes on
    // with its siblings.
    if (!XQueryTree(display, root, &rootReturn, &parent, &children, &count)) return 0;
    Window found = 0;
    for (unsigned int i = 0; (i < count) && !found; i++)
    {
        // A window is tested before what lies inside it, so of a matching parent and child the
        // parent is returned. The root passed in is not tested itself.
        if (match(children[i]))
            found = children[i];
        else
            found = FindWindow(display, children[i], match);
    }
    if (children) XFree(children);
    return found;
}

}  // namespace

double Seconds(void)
{
    // A steady clock, which setting the system time does not move. Its zero point is arbitrary, so
    // only differences mean anything.
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

bool WaitUntil(const std::function<bool()> &condition, double timeout, int pollMs)
{
    double deadline = Seconds() + timeout;
    while (true)
    {
        // Tested before the deadline, so the condition runs at least once even with a timeout of
        // 0, and once more after the last sleep has passed the deadline.
        if (condition()) return true;
        if (Seconds() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(pollMs));
    }
}

bool StartSession(XSession &session, std::string &error, bool withWindowManager, int screenWidth, int screenHeight)
{
    // Forgets whatever the session held before without ending it, so a running session has to go
    // through StopSession first.
    session = XSession();
    session.workDir = MakeWorkDir();
    if (session.workDir.empty())
    {
        error = "cannot create a work folder";
        return false;
    }

    // Xvfb picks a free display itself and tells us which on this pipe
    int fds[2];
    if (pipe(fds) != 0)
    {
        error = "pipe failed";
        return false;
    }
    std::string screen = std::to_string(screenWidth) + "x" + std::to_string(screenHeight) + "x24";
    // Xvfb writes its display number to the pipe end named here, which Spawn keeps open through
    // keepFd. With -noreset the server does not start afresh when its last client leaves.
    std::vector<std::string> command = { "Xvfb",      "-displayfd", std::to_string(fds[1]),
                                         "-nolisten", "tcp",        "-screen",
                                         "0",         screen,       "-noreset" };
    session.xvfbPid = Spawn(command, {}, session.workDir + "/xvfb.out", session.workDir + "/xvfb.log", fds[1]);
    // With our copy of the write end closed, read reports the end of the data as soon as Xvfb
    // dies, instead of running into the deadline.
    close(fds[1]);

    std::string number;
    double deadline = Seconds() + defaultTimeout;
    while (Seconds() < deadline)
    {
        struct pollfd pfd = { fds[0], POLLIN, 0 };
        // Waits at most 100 ms at a time, so the loop keeps checking the deadline while Xvfb is
        // silent.
        if (poll(&pfd, 1, 100) <= 0) continue;
        char c = 0;
        ssize_t n = read(fds[0], &c, 1);
        if (n <= 0) break;
        // The newline completes the number: "99\n" gives 99 and the display name ":99".
        if (c == '\n') break;
        number += c;
    }
    close(fds[0]);
    if (number.empty())
    {
        error = "Xvfb did not start: " + ReadFile(session.workDir + "/xvfb.log");
        // From here on processes are running, so failures go through StopSession, which ends them
        // and removes the folder. The log is read first, because it lies in that folder.
        StopSession(session);
        return false;
    }
    session.displayNumber = std::atoi(number.c_str());
    session.displayName = ":" + number;

    // Holds for the whole process, not just this display, and is in place before the first
    // connection.
    XSetErrorHandler(IgnoreXErrors);
    // Tries again until the server accepts the connection; session.display stays null if it never
    // does.
    WaitUntil([&] { return (session.display = XOpenDisplay(session.displayName.c_str())) != nullptr; });
    if (!session.display)
    {
        error = "cannot connect to " + session.displayName;
        StopSession(session);
        return false;
    }
    int eventBase = 0, errorBase = 0, major = 0, minor = 0;
    // The pointer, wheel and key functions below all send their input through this extension.
    if (!XTestQueryExtension(session.display, &eventBase, &errorBase, &major, &minor))
    {
        error = "the X server has no XTEST extension";
        StopSession(session);
        return false;
    }

    if (withWindowManager)
    {
        // openbox announces itself on the root window before it loads its theme,
        // and a window mapped in between can stay unmapped until some other event
        // reaches openbox (seen on a new machine's first run, where its font caches
        // are made). It runs its start-up command once it handles events
        std::string ready = session.workDir + "/openbox-ready";
        double start = Seconds();
        Environment env;
        env.set = { { "DISPLAY", session.displayName } };
        // openbox passes the start-up command through a parser of its own, so the path has to be
        // quoted for it.
        session.wmPid = Spawn({ "openbox", "--sm-disable", "--startup", "touch " + ShellQuoted(ready) }, env,
                              session.workDir + "/openbox.out", session.workDir + "/openbox.log");
        // The wait ends when the ready file appears or when openbox dies. The second ChildRunning
        // tells the two apart, and also refuses an openbox that died right after making the file.
        if (!WaitUntil([&] { return (access(ready.c_str(), F_OK) == 0) || !ChildRunning(session.wmPid); }) ||
            !ChildRunning(session.wmPid))
        {
            error = "openbox did not start: " + ReadFile(session.workDir + "/openbox.log");
            StopSession(session);
            return false;
        }
        session.wmStartup = Seconds() - start;
    }
    return true;
}

bool SessionRunning(XSession &session)
{
    // Read first, because ChildRunning sets the pid to -1 when it finds the process gone. A
    // session started without a window manager needs only its X server.
    bool withWindowManager = session.wmPid > 0;
    return ChildRunning(session.xvfbPid) && (!withWindowManager || ChildRunning(session.wmPid));
}

void KillWindowManager(XSession &session)
{
    KillAndReap(session.wmPid);
}

void KillXServer(XSession &session)
{
    if (session.display)
    {
        // Input has to be released and the display closed while the server still lives: Xlib ends
        // the whole process when it finds its connection broken.
        ReleaseHeldInput(session);
        XCloseDisplay(session.display);
        session.display = nullptr;
    }
    KillAndReap(session.xvfbPid);
}

void StopSession(XSession &session)
{
    // The window manager goes before the server it is connected to, and the folder last, since
    // both write their logs into it. Each step skips what is not there, so a session that started
    // only half way can be stopped too.
    KillWindowManager(session);
    KillXServer(session);
    if (!session.workDir.empty())
    {
        std::error_code ignored;
        // With an error_code the removal does not throw, so a failed clean-up does not hide the
        // test's own result.
        std::filesystem::remove_all(session.workDir, ignored);
    }
}

std::vector<std::string> ProgramCommand(void)
{
    return { EnvironmentText("HALVERNOOK_BINARY", HALVERNOOK_DEFAULT_BINARY) };
}

ProgramRun StartProgram(const XSession *session, const std::vector<std::string> &command, const Environment &env,
                        const Launch &launch)
{
    // Counts over the whole process, so runs that share a session's folder get files of their own:
    // program-1.out, program-2.out and so on.
    static int runCount = 0;
    ProgramRun run;
    std::string dir = (session && !session->workDir.empty()) ? session->workDir : MakeWorkDir();
    // Set only when the folder belongs to this run alone; RemoveRunFiles deletes it then. A
    // session's folder goes with StopSession.
    if (!session) run.ownDir = dir;
    runCount++;
    run.outputPath = dir + "/program-" + std::to_string(runCount) + ".out";
    run.errorPath = dir + "/program-" + std::to_string(runCount) + ".err";

    Environment full = env;
    if (session)
    {
        bool hasDisplay = false;
        for (const auto &pair : env.set) hasDisplay = hasDisplay || (pair.first == "DISPLAY");
        for (const auto &name : env.unset) hasDisplay = hasDisplay || (name == "DISPLAY");
        // The session's display is a default. A caller that sets or unsets DISPLAY itself keeps
        // its choice.
        if (!hasDisplay) full.set.push_back({ "DISPLAY", session->displayName });
    }
    // Never a desktop session's Wayland compositor unless a test asks for one;
    // GLFW also finds one as wayland-0 in XDG_RUNTIME_DIR, so that is ours too
    bool wantsWayland = false;
    bool choosesRuntimeDir = false;
    for (const auto &pair : env.set) wantsWayland = wantsWayland || (pair.first == "WAYLAND_DISPLAY");
    for (const auto &pair : env.set) choosesRuntimeDir = choosesRuntimeDir || (pair.first == "XDG_RUNTIME_DIR");
    for (const auto &name : env.unset) choosesRuntimeDir = choosesRuntimeDir || (name == "XDG_RUNTIME_DIR");
    // Spawn removes names before it sets any, and this one is added only when the caller did not
    // set it.
    if (!wantsWayland) full.unset.push_back("WAYLAND_DISPLAY");
    // The run's folder holds no wayland-0 socket of a desktop session, so nothing is found there.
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
        // Started before the program, so there is a reader by the time the first output comes. Its
        // own error text goes to a separate file beside the program's.
        run.readerPid = Spawn(launch.stdoutReader, {}, run.outputPath, run.errorPath + ".reader", -1, pipeFds[0]);
        // The output path stays empty because Spawn does not open it when it is given a
        // descriptor.
        run.pid = Spawn(command, full, "", run.errorPath, -1, -1, pipeFds[1], launch);
        // Both ends must be closed here. A write end left open would keep the reader waiting after
        // the program has ended, and a read end left open would hide from the program that its
        // reader has gone.
        close(pipeFds[0]);
        close(pipeFds[1]);
    }
    run.started = Seconds();
    return run;
}

namespace
{

// Waits for a window that matches, as the program's, and notes how long it took
bool WaitForWindow(XSession &session, ProgramRun &run, const std::function<bool(Window)> &match, double timeout)
{
    Display *display = session.display;
    double start = Seconds();
    bool found = WaitUntil(
        [&]
        {
            // Written on every attempt, so after a timeout run.window is 0 and not an older
            // window.
            run.window = FindWindow(display, DefaultRootWindow(display), match);
            return run.window != 0;
        },
        timeout, 20);
    // Noted for a failed search too: MissingWindowReport prints how long it waited.
    run.windowSearch = Seconds() - start;
    return found;
}

// The window whose _NET_WM_PID is the program's
bool FindPidWindow(XSession &session, ProgramRun &run, double timeout, bool viewable)
{
    Display *display = session.display;
    auto match = [&](Window window)
    { return HasPid(display, window, run.pid) && (!viewable || WindowIsViewable(display, window)); };
    return WaitForWindow(session, run, match, timeout);
}

}  // namespace

bool FindWindowByPid(XSession &session, ProgramRun &run, double timeout)
{
    return FindPidWindow(session, run, timeout, true);
}

bool FindAnyWindowByPid(XSession &session, ProgramRun &run, double timeout)
{
    // Also finds a window that is not mapped yet, as when RedirectMapRequests holds its mapping
    // back.
    return FindPidWindow(session, run, timeout, false);
}

bool RedirectMapRequests(XSession &session)
{
    // Only one client may hold the redirect: this fails while a window manager runs
    XErrorHandler previous = XSetErrorHandler(
        [](Display *, XErrorEvent *) -> int
        {
            redirectRefused = true;
            return 0;
        });
    // Cleared after the handler is in place and before the request, so the flag can only come from
    // what follows.
    redirectRefused = false;
    XSelectInput(session.display, DefaultRootWindow(session.display), SubstructureRedirectMask);
    // The refusal arrives as an error event some time after the request. XSync waits until the
    // server has dealt with it, so it reaches this handler and not the one restored below.
    XSync(session.display, False);
    XSetErrorHandler(previous);
    return !redirectRefused;
}

void MapWindow(XSession &session, XWindow window)
{
    // The redirect does not apply to the client that holds it, so after RedirectMapRequests this
    // call really maps the window instead of producing another request.
    XMapWindow(session.display, window);
    XSync(session.display, False);
}

bool WindowIsMapped(XSession &session, XWindow window)
{
    XWindowAttributes attributes;
    // Counts a window as mapped even while one of its ancestors is not, unlike WindowIsViewable.
    return XGetWindowAttributes(session.display, window, &attributes) && (attributes.map_state != IsUnmapped);
}

bool FindWindowByTitle(XSession &session, ProgramRun &run, const std::string &title, double timeout)
{
    Display *display = session.display;
    auto match = [&](Window window)
    { return (WindowName(session, window) == title) && WindowIsViewable(display, window); };
    return WaitForWindow(session, run, match, timeout);
}

std::string MissingWindowReport(XSession &session, ProgramRun &run)
{
    std::ostringstream report;
    report.setf(std::ios::fixed);
    report.precision(1);
    if (run.windowSearch > 0.0) report << "no window after waiting " << run.windowSearch << " s; ";
    report << (Seconds() - run.started) << " s since the program started; ";
    // Asked before ExitDescription because IsRunning is what collects the exit status that the
    // description needs.
    if (IsRunning(run))
        report << "the program is still running and has used " << CpuSeconds(run.pid) << " s of CPU";
    else
        report << "the program ended: " << ExitDescription(run);

    // With a stdoutReader these are the lines that the reader wrote, not the program's own.
    std::vector<std::string> lines = OutputLines(run);
    if (lines.empty())
        report << "\nits log is empty";
    else
        report << "\nits log stopped at line " << lines.size() << ": " << lines.back();

    // A window it made that nobody mapped points at the window manager, not the program
    Display *display = session.display;
    // KillXServer leaves the display null, and the report then does without this part.
    if (display)
    {
        auto madeByIt = [&](Window window)
        { return HasPid(display, window, run.pid) || (WindowName(session, window) == "Halvernook"); };
        Window made = FindWindow(display, DefaultRootWindow(display), madeByIt);
        XWindowAttributes attributes;
        if (made && XGetWindowAttributes(display, made, &attributes))
        {
            // std::hex stays in force on the stream, so it is set back before the width and
            // height.
            report << "\nit has made window 0x" << std::hex << made << std::dec << " (" << attributes.width << "x"
                   << attributes.height << "), "
                   << ((attributes.map_state == IsUnmapped) ? "which nobody has mapped" : "mapped but not viewable");
        }
        else
        {
            report << "\nit has made no window";
        }
    }

    std::string errors = ReadFile(run.errorPath);
    if (!errors.empty()) report << "\nstandard error:\n" << errors;
    return report.str();
}

bool IsRunning(ProgramRun &run)
{
    // Once the end is recorded waitpid is not called again: the process has been reaped and its
    // number may belong to another one.
    if (run.exited || (run.pid <= 0)) return false;
    int status = 0;
    pid_t done = waitpid(run.pid, &status, WNOHANG);
    if (done == run.pid)
    {
        // The one chance to get the status, since waitpid hands it out once. ExitedWithZero and
        // ExitDescription read it from here.
        run.exited = true;
        run.status = status;
        return false;
    }
    return true;
}

bool WaitExit(ProgramRun &run, double timeout)
{
    // IsRunning reaps the program, so after a true result its exit status is ready in run.
    return WaitUntil([&] { return !IsRunning(run); }, timeout, 10);
}

void StopStdoutReader(ProgramRun &run)
{
    // Can be called while the program runs: its next write to standard output then meets a pipe
    // without a reader.
    KillAndReap(run.readerPid);
}

void StopProgram(ProgramRun &run)
{
    StopStdoutReader(run);
    // Checked first so that the kills cannot hit a stranger that got the number of a program
    // already reaped.
    if (IsRunning(run))
    {
        kill(-run.pid, SIGKILL);
        kill(run.pid, SIGKILL);
        // Stores the status too, so ExitDescription reports the signal for a program stopped here.
        waitpid(run.pid, &run.status, 0);
        run.exited = true;
    }
}

void RemoveRunFiles(ProgramRun &run)
{
    // A run within a session has no folder of its own and nothing is removed. Otherwise its output
    // and error files go with it, so read them before this call.
    if (run.ownDir.empty()) return;
    std::error_code ignored;
    std::filesystem::remove_all(run.ownDir, ignored);
    run.ownDir.clear();
}

bool ExitedWithZero(const ProgramRun &run)
{
    // Looks at what was recorded and does not poll, so it stays false until IsRunning, WaitExit or
    // StopProgram has seen the program end.
    return run.exited && WIFEXITED(run.status) && (WEXITSTATUS(run.status) == 0);
}

std::string ExitDescription(const ProgramRun &run)
{
    // Goes by the recorded state as well: a program that has ended unnoticed is still described as
    // running.
    if (!run.exited) return "still running";
    if (WIFEXITED(run.status)) return "exit status " + std::to_string(WEXITSTATUS(run.status));
    if (WIFSIGNALED(run.status)) return std::string("killed by signal ") + strsignal(WTERMSIG(run.status));
    return "unknown end";
}

std::string ReadFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    // A file that cannot be opened gives "", the same as an empty one. Callers that need to know
    // the difference must check for themselves.
    text << in.rdbuf();
    return text.str();
}

bool FileContains(const std::string &path, const std::string &bytes)
{
    std::string contents = ReadFile(path);
    // Throws instead of returning false, so a test that expects the bytes to be absent does not
    // pass on a file it could not read. An empty file counts as unreadable.
    if (contents.empty()) throw std::runtime_error("cannot read " + path);
    return contents.find(bytes) != std::string::npos;
}

std::vector<std::string> OutputLines(const ProgramRun &run)
{
    std::vector<std::string> lines;
    // May be read while the program is still writing; the last line can then be incomplete.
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
    // The first opening and the last closing parenthesis enclose the name, whatever it holds
    // itself.
    size_t open = line.find('('), close = line.rfind(')');
    if ((open == std::string::npos) || (close == std::string::npos) || (close + 2 >= line.size())) return false;
    stat.name = line.substr(open + 1, close - open - 1);
    // Skips ") ", so the first field read is the state. "42 (a b) S 7 ..." gives the name "a b"
    // and, with i at 4, the parent 7.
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
    // The times are in clock ticks: 250 of them at 100 a second make 2.5 seconds.
    stat.cpuSeconds = (double)(utime + stime) / (double)sysconf(_SC_CLK_TCK);
    // i reaches 16 only when field 15 was read. On false, stat may already be filled in part.
    return i > 15;
}

std::set<std::string> MappedFiles(pid_t pid)
{
    // "address perms offset dev inode path": the path from its first slash
    std::set<std::string> paths;
    std::istringstream maps(ReadFile("/proc/" + std::to_string(pid) + "/maps"));
    for (std::string line; std::getline(maps, line);)
    {
        size_t slash = line.find('/');
        // Mappings without a slash, such as anonymous memory and [heap], are left out, and the set
        // merges the several mappings of one file.
        if (slash != std::string::npos) paths.insert(line.substr(slash));
    }
    return paths;
}

std::string LowerAscii(std::string text)
{
    // The cast matters, as tolower is undefined for negative values, which bytes above 127 are
    // where char is signed. In the C locale those bytes stay unchanged.
    for (char &c : text) c = (char)std::tolower((unsigned char)c);
    return text;
}

std::string WindowName(XSession &session, Window window)
{
    char *name = nullptr;
    std::string result;
    // Reads the older WM_NAME property. A window without a name and one that has gone both give
    // "".
    if (XFetchName(session.display, window, &name) && name) result = name;
    if (name) XFree(name);
    return result;
}

std::string WindowNetName(XSession &session, Window window)
{
    Atom type = None;
    int format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char *data = nullptr;
    std::string result;
    Atom utf8 = GetAtom(session.display, "UTF8_STRING");
    // The limit counts 32-bit units, so up to 4096 bytes of the name are read. A property of
    // another type is not taken, as its bytes need not be UTF-8.
    if ((XGetWindowProperty(session.display, window, GetAtom(session.display, "_NET_WM_NAME"), 0, 1024, False, utf8,
                            &type, &format, &count, &remaining, &data) == Success) &&
        data && (type == utf8))
    {
        result.assign((const char *)data, count);
    }
    if (data) XFree(data);
    return result;
}

bool WindowClass(XSession &session, Window window, std::string &instance, std::string &className)
{
    XClassHint hint = {};
    if (!XGetClassHint(session.display, window, &hint)) return false;
    // Xlib allocates the two strings separately and either may be null, so each is copied and
    // freed by itself.
    instance = hint.res_name ? hint.res_name : "";
    className = hint.res_class ? hint.res_class : "";
    if (hint.res_name) XFree(hint.res_name);
    if (hint.res_class) XFree(hint.res_class);
    return true;
}

bool WindowSize(XSession &session, Window window, int &width, int &height)
{
    XWindowAttributes attributes;
    // The size of the window itself, without the border that a window manager draws around it. On
    // failure width and height keep their values.
    if (!XGetWindowAttributes(session.display, window, &attributes)) return false;
    width = attributes.width;
    height = attributes.height;
    return true;
}

bool WindowSizeLimits(XSession &session, Window window, int &minW, int &minH, int &maxW, int &maxH)
{
    XSizeHints hints;
    long supplied = 0;
    if (!XGetWMNormalHints(session.display, window, &hints, &supplied)) return false;
    // Both limits must be set by the program; a window with just one of them is reported as having
    // none.
    if (!(hints.flags & PMinSize) || !(hints.flags & PMaxSize)) return false;
    minW = hints.min_width;
    minH = hints.min_height;
    maxW = hints.max_width;
    maxH = hints.max_height;
    return true;
}

bool WindowOrigin(XSession &session, Window window, int &rootX, int &rootY)
{
    Window child = 0;
    // Translating the point 0,0 gives the place on the screen even when a window manager has put
    // the window inside a frame; the position in the window's attributes would be relative to that
    // frame.
    return XTranslateCoordinates(session.display, window, DefaultRootWindow(session.display), 0, 0, &rootX, &rootY,
                                 &child);
}

bool WindowFrameExtents(XSession &session, Window window, int &left, int &right, int &top, int &bottom)
{
    std::vector<unsigned long> values =
        CardinalItems(session.display, window, GetAtom(session.display, "_NET_FRAME_EXTENTS"), 4, XA_CARDINAL);
    // The window manager sets this property, in the order left, right, top, bottom. Without it the
    // result is false and the arguments stay untouched.
    if (values.size() != 4) return false;
    left = (int)values[0];
    right = (int)values[1];
    top = (int)values[2];
    bottom = (int)values[3];
    return true;
}

std::vector<RgbaPicture> WindowIcons(XSession &session, Window window)
{
    // Up to a few 256x256 pictures
    std::vector<unsigned long> values =
        CardinalItems(session.display, window, GetAtom(session.display, "_NET_WM_ICON"), 1 << 20, XA_CARDINAL);
    size_t count = values.size();
    std::vector<RgbaPicture> icons;
    size_t at = 0;
    // Width, height, then width * height ARGB values, for each picture in turn
    while (at + 2 <= count)
    {
        RgbaPicture icon;
        icon.width = (int)values[at];
        icon.height = (int)values[at + 1];
        size_t pixels = (size_t)icon.width * (size_t)icon.height;
        at += 2;
        // Stops at a size that makes no sense or at a picture cut off by the end of the data; the
        // pictures before it are kept. at is not above count here, so the subtraction cannot wrap
        // round.
        if ((icon.width <= 0) || (icon.height <= 0) || (pixels > count - at)) break;
        icon.rgba.resize(pixels * 4);
        for (size_t i = 0; i < pixels; i++)
        {
            // Alpha moves from the top byte to the end: 0x80FF0010 becomes FF 00 10 80. The casts
            // also drop the upper half of a 64-bit long.
            unsigned long argb = values[at + i];
            icon.rgba[i * 4 + 0] = (uint8_t)(argb >> 16);
            icon.rgba[i * 4 + 1] = (uint8_t)(argb >> 8);
            icon.rgba[i * 4 + 2] = (uint8_t)argb;
            icon.rgba[i * 4 + 3] = (uint8_t)(argb >> 24);
        }
        at += pixels;
        icons.push_back(std::move(icon));
    }
    return icons;
}

void MovePointerRoot(XSession &session, int x, int y)
{
    XTestFakeMotionEvent(session.display, DefaultScreen(session.display), x, y, CurrentTime);
    // Sends the request but does not wait until the program has seen it.
    XFlush(session.display);
}

void MovePointer(XSession &session, Window window, int x, int y)
{
    Window child = 0;
    int rootX = 0, rootY = 0;
    // The window is asked for its place on every call, so the point is right even after it has
    // moved.
    XTranslateCoordinates(session.display, window, DefaultRootWindow(session.display), x, y, &rootX, &rootY, &child);
    MovePointerRoot(session, rootX, rootY);
}

void WheelNotches(XSession &session, int button, int count)
{
    for (int i = 0; i < count; i++)
    {
        // Noted before the press and dropped after the release, so ReleaseHeldInput knows of a
        // button caught in between.
        session.heldButtons.push_back(button);
        // X has no wheel events: one notch is a press and a release of the wheel's button.
        XTestFakeButtonEvent(session.display, (unsigned)button, True, CurrentTime);
        XTestFakeButtonEvent(session.display, (unsigned)button, False, CurrentTime);
        session.heldButtons.pop_back();
    }
    XFlush(session.display);
}

void TapKey(XSession &session, unsigned long keysym)
{
    // XTEST sends keys, not characters. No modifier is added, so a character that needs Shift
    // takes HoldKeys with both keys.
    unsigned keycode = XKeysymToKeycode(session.display, keysym);
    session.heldKeys.push_back(keycode);
    XTestFakeKeyEvent(session.display, keycode, True, CurrentTime);
    XFlush(session.display);
    XTestFakeKeyEvent(session.display, keycode, False, CurrentTime);
    XFlush(session.display);
    session.heldKeys.pop_back();
}

void HoldKeys(XSession &session, const std::vector<unsigned long> &keysyms, int milliseconds)
{
    for (unsigned long keysym : keysyms)
    {
        unsigned keycode = XKeysymToKeycode(session.display, keysym);
        session.heldKeys.push_back(keycode);
        // Keys go down in the order given and come up in reverse, so a modifier belongs first in
        // the list: it then surrounds the key it applies to.
        XTestFakeKeyEvent(session.display, keycode, True, CurrentTime);
    }
    // The presses must reach the server before the pause, or they would arrive together with the
    // releases.
    XFlush(session.display);
    // As a hand holds them: raylib polls once a frame
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
    // Empties the whole list, so a key already noted as held before this call is released too.
    while (!session.heldKeys.empty())
    {
        XTestFakeKeyEvent(session.display, session.heldKeys.back(), False, CurrentTime);
        session.heldKeys.pop_back();
    }
    XFlush(session.display);
}

void ReleaseHeldInput(XSession &session)
{
    // KillXServer calls this for every session that has a display; with nothing held it only
    // synchronises.
    if (!session.display) return;
    for (int button : session.heldButtons) XTestFakeButtonEvent(session.display, (unsigned)button, False, CurrentTime);
    for (unsigned key : session.heldKeys) XTestFakeKeyEvent(session.display, key, False, CurrentTime);
    session.heldButtons.clear();
    session.heldKeys.clear();
    // Waits until the server has taken the releases, as the caller may close the connection next.
    XSync(session.display, False);
}

void FocusWindow(XSession &session, Window window)
{
    // Tried again and again because the server refuses focus to a window that is not viewable yet,
    // and a window manager may give it to another one. Nothing is reported if the timeout passes
    // without success.
    WaitUntil(
        [&]
        {
            XRaiseWindow(session.display, window);
            XSetInputFocus(session.display, window, RevertToParent, CurrentTime);
            // Makes sure that the request has been dealt with before the focus is read back.
            XSync(session.display, False);
            Window focus = 0;
            int revert = 0;
            XGetInputFocus(session.display, &focus, &revert);
            return focus == window;
        },
        defaultTimeout, 20);
}

void SendCloseRequest(XSession &session, Window window)
{
    XEvent event;
    std::memset(&event, 0, sizeof(event));
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    // A request to the window manager, not to the program, so it has no effect in a session
    // without one.
    event.xclient.message_type = GetAtom(session.display, "_NET_CLOSE_WINDOW");
    event.xclient.format = 32;
    event.xclient.data.l[0] = CurrentTime;
    event.xclient.data.l[1] = 2;  // Sent as by a pager or taskbar
    // Goes to the root window with these two masks, which is where a window manager listens for
    // such requests.
    XSendEvent(session.display, DefaultRootWindow(session.display), False,
               SubstructureRedirectMask | SubstructureNotifyMask, &event);
    XFlush(session.display);
}

void MinimiseWindow(XSession &session, Window window)
{
    // Xlib only passes the wish on to the window manager, which does the work.
    XIconifyWindow(session.display, window, DefaultScreen(session.display));
    XFlush(session.display);
}

void RestoreWindow(XSession &session, Window window)
{
    XEvent event;
    std::memset(&event, 0, sizeof(event));
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = GetAtom(session.display, "_NET_ACTIVE_WINDOW");
    event.xclient.format = 32;
    // Here the source comes first and the time second, the other way round than in
    // _NET_CLOSE_WINDOW above.
    event.xclient.data.l[0] = 2;  // As a task bar asks
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(session.display, DefaultRootWindow(session.display), False,
               SubstructureRedirectMask | SubstructureNotifyMask, &event);
    XFlush(session.display);
}

bool AnswersPing(XSession &session, Window window, double timeout)
{
    Display *display = session.display;
    Window root = DefaultRootWindow(display);
    XWindowAttributes rootAttributes;
    XGetWindowAttributes(display, root, &rootAttributes);
    // The answer is the ping itself, sent to the root for its structure's listeners
    XSelectInput(display, root, rootAttributes.your_event_mask | SubstructureNotifyMask);

    static long pingCount = 0;
    // A new number for every ping, 4243 for the first, so a late answer to an earlier one is not
    // taken for this one.
    const long stamp = 4242 + ++pingCount;
    const Atom ping = GetAtom(display, "_NET_WM_PING");
    XEvent event;
    std::memset(&event, 0, sizeof(event));
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = GetAtom(display, "WM_PROTOCOLS");
    event.xclient.format = 32;
    event.xclient.data.l[0] = (long)ping;
    event.xclient.data.l[1] = stamp;
    event.xclient.data.l[2] = (long)window;
    // With no event mask the server delivers the event to the client that created the window,
    // which is the program under test.
    XSendEvent(display, window, False, NoEventMask, &event);
    XFlush(display);

    bool answered = WaitUntil(
        [&]
        {
            XEvent reply;
            // Takes all client messages to the root off the queue, and drops those that are not
            // this answer.
            while (XCheckTypedWindowEvent(display, root, ClientMessage, &reply))
            {
                const XClientMessageEvent &message = reply.xclient;
                // The window is compared as well as the stamp, since the root receives messages
                // about other windows too.
                if (((Atom)message.data.l[0] == ping) && (message.data.l[1] == stamp) &&
                    ((Window)message.data.l[2] == window))
                    return true;
            }
            return false;
        },
        timeout);
    XSelectInput(display, root, rootAttributes.your_event_mask);
    XSync(display, False);
    return answered;
}

XWindow CoverWindow(XSession &session, Window window)
{
    Display *display = session.display;
    int x = 0, y = 0, width = 0, height = 0;
    // The 0 returned for a window that has gone can be passed to RemoveCover, which ignores it.
    if (!WindowOrigin(session, window, x, y) || !WindowSize(session, window, width, height)) return 0;
    XSetWindowAttributes attributes;
    // Keeps the window manager out of it, so the cover gets no frame and lies exactly over the
    // window.
    attributes.override_redirect = True;
    attributes.background_pixel = WhitePixel(display, DefaultScreen(display));
    Window cover =
        XCreateWindow(display, DefaultRootWindow(display), x, y, (unsigned)width, (unsigned)height, 0, CopyFromParent,
                      InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel, &attributes);
    XMapRaised(display, cover);
    XSync(display, False);
    // Shown once the screen there is white
    WaitUntil(
        [&]
        {
            // Looks at 8x8 pixels from the middle on, on the screen and not in the cover, so the
            // pixels show what is really on top there.
            Screenshot shot = GrabRegion(session, DefaultRootWindow(display), x + width / 2, y + height / 2, 8, 8);
            // The test for an empty picture is needed because all_of is true for an empty range,
            // and a failed grab would count as white.
            return !shot.rgb.empty() &&
                   std::all_of(shot.rgb.begin(), shot.rgb.end(), [](unsigned char value) { return value == 255; });
        });
    return cover;
}

void RemoveCover(XSession &session, XWindow cover)
{
    if (!cover) return;
    XDestroyWindow(session.display, cover);
    XSync(session.display, False);
}

Screenshot GrabRegion(XSession &session, Window window, int x, int y, int width, int height)
{
    Screenshot shot;
    XImage *image = XGetImage(session.display, window, x, y, (unsigned)width, (unsigned)height, AllPlanes, ZPixmap);
    // The grab fails for a window that has gone and for a rectangle that reaches outside it; the
    // picture returned then has no pixels.
    if (!image) return shot;
    shot.width = width;
    shot.height = height;
    shot.rgb.resize((size_t)width * (size_t)height * 3);
    // The common layout is read straight from memory; in any other XGetPixel finds the pixel,
    // which is slower but copes with other depths and byte orders.
    bool fast = (image->bits_per_pixel == 32) && (image->red_mask == 0xff0000) && (image->green_mask == 0xff00) &&
                (image->blue_mask == 0xff) && (image->byte_order == LSBFirst);
    for (int row = 0; row < height; row++)
    {
        for (int col = 0; col < width; col++)
        {
            unsigned long pixel = fast ? ((const uint32_t *)(image->data + row * image->bytes_per_line))[col]
                                       : XGetPixel(image, col, row);
            // Three bytes a pixel, rows without padding: column 3 of row 2 in a picture 10 wide
            // starts at (2 * 10 + 3) * 3 = 69.
            uint8_t *out = &shot.rgb[((size_t)row * (size_t)width + (size_t)col) * 3];
            out[0] = (uint8_t)((pixel >> 16) & 0xff);
            out[1] = (uint8_t)((pixel >> 8) & 0xff);
            out[2] = (uint8_t)(pixel & 0xff);
        }
    }
    XDestroyImage(image);
    return shot;
}

XWindow ScreenWindow(XSession &session)
{
    return DefaultRootWindow(session.display);
}

Screenshot Grab(XSession &session, Window window)
{
    int width = 0, height = 0;
    // A window that has gone gives an empty picture, the same as a grab that failed.
    if (!WindowSize(session, window, width, height)) return Screenshot();
    return GrabRegion(session, window, 0, 0, width, height);
}

bool WaitForHub(int x, int y, const std::function<void()> &point,
                const std::function<Screenshot(int x, int y, int width, int height)> &grab, double timeout)
{
    return WaitUntil(
        [&]
        {
            // Points again before each look, so a pointer event that the program missed while
            // starting does not spoil the whole wait.
            point();
            // The square begins half a side left of and above the point, which puts x, y in its
            // middle. Taking the grab as a function leaves it to the caller how the picture is
            // made.
            return HubDotCentre(grab(x - hubSquareHalf, y - hubSquareHalf, hubSquareSide, hubSquareSide));
        },
        timeout, 20);
}

bool HubShownAt(XSession &session, XWindow window, int x, int y, double timeout)
{
    auto point = [&] { MovePointer(session, window, x, y); };
    // Both functions use the window's own coordinates, so the square grabbed lies around the point
    // the pointer was moved to.
    auto grab = [&](int left, int top, int w, int h) { return GrabRegion(session, window, left, top, w, h); };
    return WaitForHub(x, y, point, grab, timeout);
}

bool HubDotCentre(const Screenshot &square)
{
    // A grab that failed or has another size cannot show the dot, and the loop below relies on
    // this exact size.
    if (!square.Valid() || (square.width != hubSquareSide) || (square.height != hubSquareSide)) return false;
    for (int i = 0; i < hubSquareSide * hubSquareSide; i++)
    {
        // i runs row by row: the remainder is the column and the quotient the row. One pixel that
        // is not ink is enough to say no.
        if (!IsInk(square, i % hubSquareSide, i / hubSquareSide)) return false;
    }
    return true;
}

}  // namespace e2e
