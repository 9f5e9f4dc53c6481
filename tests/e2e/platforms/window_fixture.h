// The one fixture of the window tests: the platform's session once per suite,
// the real program started afresh for every test, and the checks the cases
// share. Where pixels and input come from is the platform's (window_platform.h)

#ifndef HALVERNOOK_WINDOW_FIXTURE_H
#define HALVERNOOK_WINDOW_FIXTURE_H

#include "checks.h"
#include "reference.h"
#include "window_platform.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace e2e
{

class WindowTest : public testing::Test
{
  protected:
    static bool platformReady;
    static std::string platformError;

    ProgramRun run;
    Launch launch;  // How the program is started: working folder, standard streams

    static void SetUpTestSuite();
    static void TearDownTestSuite();
    void SetUp() override;
    void TearDown() override;

    void StartProgramUnderTest();
    void RestartProgram();

    Screenshot Grab(void);  // The whole client area
    Screenshot GrabRegion(int x, int y, int width, int height);
    // Polls until the window shows exactly the frame the model predicts; matched gets
    // that very picture. A later grab may already show another frame: the pointer is
    // put there again on every poll, and where that moves it (Wine's nudge off and
    // back) the program draws the frames between as soon as their motions come
    bool WaitForFrame(const FrameModel &frame, double timeout = defaultTimeout, Screenshot *matched = nullptr);
    // Puts the pointer there and waits for the hub dot under it: only a frame
    // drawn after the move can show it there, so this proves the program draws
    bool WaitForHubAt(int x, int y, double timeout = defaultTimeout);
    // The first readout line (0) or the second (1), as on screen
    Screenshot ReadoutLine(int line);
    bool ReadValue(int line, std::string &value);
    // CPU seconds the program has used so far, user and system
    double ProgramCpuSeconds(void);
    void SignalProgram(int signalNumber);
    void PressKey(unsigned long keysym);
    void TurnWheel(int button, int count);  // 4 forward, 5 back

    // After Escape, the close request or an ending signal: the program ended with
    // status 0, having closed its window and printed only raylib's log on the
    // platform's backend, and the session lives on
    void ExpectEndedWithZero(const char *after);
    // Saves actual and expected pictures where a person can look at them
    void SaveForInspection(const std::string &name, const Screenshot &actual, const Screenshot &expected);
};

}  // namespace e2e

#endif  // HALVERNOOK_WINDOW_FIXTURE_H
