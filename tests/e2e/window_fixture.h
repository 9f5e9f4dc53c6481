// One private X session per test suite, the real program started afresh for
// every test, and the checks most window tests share

#ifndef HALVERNOOK_WINDOW_FIXTURE_H
#define HALVERNOOK_WINDOW_FIXTURE_H

#include "harness.h"
#include "reference.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace e2e
{

// A pointer position in window coordinates, named for the trace
struct PointerCase
{
    const char *name;
    int x;
    int y;
};

class WindowTest : public testing::Test
{
  protected:
    static XSession session;
    static bool sessionReady;
    static std::string sessionError;

    ProgramRun run;
    Launch launch;  // How StartProgramUnderTest starts it: working folder, standard streams

    static void SetUpTestSuite();
    static void TearDownTestSuite();
    void SetUp() override;
    void TearDown() override;
    // Starts the program and finds its window; a suite for another build overrides it
    virtual void StartProgramUnderTest();

    // Polls until the window shows exactly the frame the model predicts
    bool WaitForFrame(const FrameModel &frame, double timeout = defaultTimeout);
    // The first readout line (0) or the second (1), as on screen
    Screenshot ReadoutLine(int line);
    bool ReadValue(int line, std::string &value);
    // Title "Halvernook" in both properties, 1600x900, and not resizable
    void ExpectTitledFixedSizeWindow();
    // At rest, the window shows exactly the modelled frame at each pointer position
    void ExpectFramesFollowPointer(const PointerCase *cases, size_t count);
    // Escape (to the focused window) or the window manager's close request ends
    // the program with status 0, having printed only raylib's log
    void ExpectEscapeExitsWithZero();
    void ExpectCloseRequestExitsWithZero();
    // F12, alone and with modifiers, held for a few frames, several times: the
    // working folder (where raylib's stock screenshot key writes) stays as it was
    void ExpectF12WritesNothing();
    // Saves actual and expected pictures where a person can look at them
    void SaveForInspection(const std::string &name, const Screenshot &actual, const Screenshot &expected);
};

// Moves the pointer there and waits for the hub dot under it: only a frame
// drawn after the move can show it there, so this proves the program draws
bool HubShownAt(XSession &session, XWindow window, int x, int y, double timeout = defaultTimeout);

// Readout text of the speed after k steps of 0.1 from rest, added in float32
std::string SpeedAfterSteps(int steps);

// Every line a raylib log line: the program prints nothing of its own
void ExpectOnlyRaylibLog(const std::vector<std::string> &lines);
std::string ArtifactDir(void);

}  // namespace e2e

#endif  // HALVERNOOK_WINDOW_FIXTURE_H
