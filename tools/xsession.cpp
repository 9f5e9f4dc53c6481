// Runs a command with an X display: the one already set, or else a private Xvfb
// started the harness's way, which lives exactly as long as the command. For the
// benchmarks, on a 1600x900 screen, so the window sits at the origin
//
// usage: halvernook_xsession [--always] COMMAND [ARGUMENT...]

#include "harness.h"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

int main(int argc, char *argv[])
{
    int first = 1;
    bool always = (argc > 1) && (std::strcmp(argv[1], "--always") == 0);
    if (always) first++;
    if (first >= argc)
    {
        std::fprintf(stderr,
                     "usage: %s [--always] COMMAND [ARGUMENT...]\n"
                     "  --always  start a private Xvfb even when DISPLAY is set\n",
                     argv[0]);
        return 2;
    }

    harness::XSession session;
    if (always || harness::EnvironmentText("DISPLAY").empty())
    {
        std::string error;
        if (!harness::StartSession(session, error, false, 1600, 900))
        {
            std::fprintf(stderr, "xsession: starting Xvfb failed: %s\n", error.c_str());
            return 1;
        }
        setenv("DISPLAY", session.displayName.c_str(), 1);
        // Lets a benchmark count the server's CPU beside the client's
        setenv("HALVERNOOK_XSERVER_PID", std::to_string(session.xvfbPid).c_str(), 1);
        unsetenv("WAYLAND_DISPLAY");
    }

    // The command dies with us, so a run stopped from outside leaves nothing behind
    pid_t parent = getpid();
    pid_t child = fork();
    if (child == 0)
    {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent) _exit(127);
        execvp(argv[first], argv + first);
        std::fprintf(stderr, "xsession: cannot run %s: %s\n", argv[first], std::strerror(errno));
        _exit(127);
    }
    int status = 0;
    while ((child > 0) && (waitpid(child, &status, 0) == -1) && (errno == EINTR)) continue;
    harness::StopSession(session);
    if (child < 0) return 1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
