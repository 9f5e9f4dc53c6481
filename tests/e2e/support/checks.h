// Checks the tests share, whatever drives the program: a log of raylib's lines
// only, and where pictures of failures go (the waits for a frame are the
// reference's, as the tour waits for frames too)

#ifndef HALVERNOOK_CHECKS_H
#define HALVERNOOK_CHECKS_H

#include "e2e.h"

#include <signal.h>

#include <string>
#include <vector>

namespace e2e
{

// raylib's log line once GLFW has opened the window through a backend; each of
// them starts with backendLogPrefix
constexpr const char *backendLogPrefix = "PLATFORM: DESKTOP (GLFW - ";
constexpr const char *x11BackendLine = "PLATFORM: DESKTOP (GLFW - X11): Initialized successfully";
constexpr const char *waylandBackendLine = "PLATFORM: DESKTOP (GLFW - Wayland): Initialized successfully";
constexpr const char *win32BackendLine = "PLATFORM: DESKTOP (GLFW - Win32): Initialized successfully";

// Every line a raylib log line: the program prints nothing of its own
void ExpectOnlyRaylibLog(const std::vector<std::string> &lines);

// How the program must end after Escape or a close request, once it has ended:
// exit status 0, and nothing but raylib's log on its standard output
void ExpectCleanZeroExit(const ProgramRun &run);
// Escape to the program's X window: it must end so within the timeout
void ExpectEscapeEndsWithZero(XSession &session, ProgramRun &run, double timeout = defaultTimeout);

// A close signal must end the program within this many seconds, whatever its
// display server does
constexpr double closeSignalBound = 1.0;
// Sends the program the signal and waits for its end, polling every millisecond:
// the seconds from the signal to the end, or a negative number if it still runs
// after the timeout
double SecondsToEndAfter(ProgramRun &run, int signalNumber, double timeout = defaultTimeout);
// A display server that accepted the program and never answers, or one stopped
// (SIGSTOP) while the ring turns; the close signal sent then
enum class Unanswering
{
    Hung,
    Stopped,
};

struct UnansweringCase
{
    const char *name;
    Unanswering server;
    int signalNumber;
};

inline const UnansweringCase unansweringCases[] = {
    { "hung_sigterm", Unanswering::Hung, SIGTERM },
    { "hung_sigint", Unanswering::Hung, SIGINT },
    { "hung_sighup", Unanswering::Hung, SIGHUP },
    { "stopped_while_turning_sigterm", Unanswering::Stopped, SIGTERM },
};

// Sends a close signal to a program whose display server does not answer: it must end
// within closeSignalBound with a clean 0 and its log kept (recorded as secondsToEnd)
void ExpectSignalEndsItWithZero(ProgramRun &run, int signalNumber, const char *caseName);
// Polls until a program that was turning uses no CPU for a quarter of a second:
// it then waits inside its display server, not in its own loop
bool WaitUntilStuck(const ProgramRun &run, double timeout = defaultTimeout);
// A process that the test stopped (SIGSTOP) goes on when this goes out of scope,
// however the test ends, so that it can be ended as usual
struct ResumesWhenDone
{
    pid_t pid;
    ~ResumesWhenDone();
};

// Where pictures for a person go: HALVERNOOK_ARTIFACTS, made if missing
std::string ArtifactDir(void);

}  // namespace e2e

#endif  // HALVERNOOK_CHECKS_H
