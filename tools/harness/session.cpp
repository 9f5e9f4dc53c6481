// The private X session: Xvfb on a free display number, and openbox on it

#include "harness.h"
#include "internal.h"

#include <X11/Xlib.h>

#include <X11/extensions/XTest.h>

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

namespace harness
{

using namespace internal;

namespace
{

// Windows come and go while we look at them; such errors are expected
int IgnoreXErrors(Display *, XErrorEvent *)
{
    return 0;
}

// Quoted for a POSIX shell and for GLib's g_shell_parse_argv alike
std::string ShellQuoted(const std::string &text)
{
    std::string quoted = "'";
    for (char c : text) quoted += (c == '\'') ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// A child of ours that has not ended; reaps it when it has
bool ChildRunning(pid_t &pid)
{
    if (pid <= 0) return false;
    if (waitpid(pid, nullptr, WNOHANG) == 0) return true;
    pid = -1;
    return false;
}

}  // namespace

bool StartSession(XSession &session, std::string &error, bool withWindowManager, int screenWidth, int screenHeight)
{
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
    std::vector<std::string> command = { "Xvfb",      "-displayfd", std::to_string(fds[1]),
                                         "-nolisten", "tcp",        "-screen",
                                         "0",         screen,       "-noreset" };
    session.xvfbPid = Spawn(command, {}, session.workDir + "/xvfb.out", session.workDir + "/xvfb.log", fds[1]);
    close(fds[1]);

    std::string number;
    double deadline = Seconds() + defaultTimeout;
    while (Seconds() < deadline)
    {
        struct pollfd pfd = { fds[0], POLLIN, 0 };
        if (poll(&pfd, 1, 100) <= 0) continue;
        char c = 0;
        ssize_t n = read(fds[0], &c, 1);
        if (n <= 0) break;
        if (c == '\n') break;
        number += c;
    }
    close(fds[0]);
    if (number.empty())
    {
        error = "Xvfb did not start: " + ReadFile(session.workDir + "/xvfb.log");
        StopSession(session);
        return false;
    }
    session.displayNumber = std::atoi(number.c_str());
    session.displayName = ":" + number;

    XSetErrorHandler(IgnoreXErrors);
    WaitUntil([&] { return (session.display = XOpenDisplay(session.displayName.c_str())) != nullptr; });
    if (!session.display)
    {
        error = "cannot connect to " + session.displayName;
        StopSession(session);
        return false;
    }
    int eventBase = 0, errorBase = 0, major = 0, minor = 0;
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
        session.wmPid = Spawn({ "openbox", "--sm-disable", "--startup", "touch " + ShellQuoted(ready) }, env,
                              session.workDir + "/openbox.out", session.workDir + "/openbox.log");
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
        ReleaseHeldInput(session);
        XCloseDisplay(session.display);
        session.display = nullptr;
    }
    KillAndReap(session.xvfbPid);
}

void StopSession(XSession &session)
{
    KillWindowManager(session);
    KillXServer(session);
    if (!session.workDir.empty())
    {
        std::error_code ignored;
        std::filesystem::remove_all(session.workDir, ignored);
    }
}

}  // namespace harness
