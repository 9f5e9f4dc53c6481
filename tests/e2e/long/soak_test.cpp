// Soak: the real program under storms of XTEST input for a set time, checked
// every few seconds for life, fresh frames and resident memory, then Escape.
// HALVERNOOK_SOAK_SECONDS sets the time (60 by default), HALVERNOOK_SOAK_SEED
// repeats a run, HALVERNOOK_SOAK_REPORT names a file for the figures

#include "e2e.h"
#include "private_session.h"
#include "reference.h"
#include "window_fixture.h"

#include <X11/keysym.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <set>
#include <string>
#include <thread>

namespace e2e
{
namespace
{

const int wheelForward = 4;
const int wheelBack = 5;
const int rootWidth = 1920;  // The harness's Xvfb screen
const int rootHeight = 1080;

const double defaultSoakSeconds = 60.0;
const double sampleInterval = 3.0;  // Seconds between checks
const double settleSeconds = 10.0;  // Memory is judged from here on
const long residentGrowthLimitKb = 1024;
const double frameTimeout = 5.0;  // A running program shows a new frame well within this

// VmRSS from /proc, in KiB; -1 once the process is gone
long ResidentKb(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
    {
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    }
    return -1;
}

// A program built with AddressSanitizer holds freed memory back on purpose, so
// its resident size measures the sanitizer, not the program
bool UsesAddressSanitizer(pid_t pid)
{
    for (const std::string &path : MappedFiles(pid))
    {
        if (path.find("libasan") != std::string::npos) return true;
    }
    return false;
}

uint64_t PictureHash(const Screenshot &shot)
{
    uint64_t hash = 14695981039346656037ull;  // FNV-1a
    for (uint8_t byte : shot.rgb) hash = (hash ^ byte) * 1099511628211ull;
    return hash;
}

struct SoakFigures
{
    unsigned seed = 0;
    double seconds = 0.0;
    long notchesForward = 0;
    long notchesBack = 0;
    long pointerEvents = 0;
    long framesObserved = 0;  // Readout pictures that differed from the grab before
    long distinctReadouts = 0;
    double watchedSeconds = 0.0;
    int samples = 0;
    int stillSamples = 0;  // Speed too near zero (or beyond a turn a frame) to move the readout
    double largestSpeed = 0.0;
    long residentFirstKb = -1;
    long residentBaselineKb = -1;  // First sample after the settling time
    long residentPeakKb = 0;
    long residentPeakAfterBaselineKb = 0;
    long residentFinalKb = 0;
    bool sanitized = false;  // Memory is then reported, not judged
    std::string exit;

    std::string Text() const
    {
        char text[1600];
        std::snprintf(text, sizeof(text),
                      "seed:                     %u\n"
                      "duration:                 %.1f s\n"
                      "wheel notches:            %ld (%ld forward, %ld back)\n"
                      "pointer events:           %ld\n"
                      "frames observed:          %ld readout changes in %.1f s watched (%.1f a second)\n"
                      "distinct readouts:        %ld\n"
                      "samples:                  %d (%d with the ring standing still)\n"
                      "largest speed read:       %.2f degrees a frame\n"
                      "resident memory:          first %ld KiB, at %.0f s %ld KiB, peak %ld KiB, final %ld KiB\n"
                      "growth after %.0f s:        %ld KiB (limit %ld KiB%s)\n"
                      "end:                      %s\n",
                      seed, seconds, notchesForward + notchesBack, notchesForward, notchesBack, pointerEvents,
                      framesObserved, watchedSeconds, (watchedSeconds > 0.0) ? framesObserved / watchedSeconds : 0.0,
                      distinctReadouts, samples, stillSamples, largestSpeed, residentFirstKb, settleSeconds,
                      residentBaselineKb, residentPeakKb, residentFinalKb, settleSeconds,
                      residentPeakAfterBaselineKb - residentBaselineKb, residentGrowthLimitKb,
                      sanitized ? ", not judged: AddressSanitizer build" : "", exit.c_str());
        return text;
    }
};

// Everything started here goes, however the test ends
class SoakDriver
{
  public:
    SoakDriver(XSession &session, ProgramRun &run, SoakFigures &figures, unsigned seed)
        : session(session), run(run), figures(figures), random(seed)
    {
    }

    // One random piece of input, a second and a half at most; a long run goes
    // on across calls, only broken off for the next check at sampleDue
    void Storm(double speed, double sampleDue)
    {
        if (Seconds() < longRunUntil)
        {
            LongRun(sampleDue);
            return;
        }
        int kind = Uniform(0, 99);
        if (kind < 25)
            Jumps();
        else if (kind < 45)
            Sweep();
        else if (kind < 85)
            Burst(speed);
        else
            StartLongRun(speed, sampleDue);
    }

    // Alive, showing new frames and how much memory; false with a reason when not
    bool Sample(double sinceStart, double &speed, std::string &failure)
    {
        figures.samples++;
        if (!IsRunning(run))
        {
            failure = "the program ended: " + ExitDescription(run);
            return false;
        }
        long resident = ResidentKb(run.pid);
        if (figures.residentFirstKb < 0) figures.residentFirstKb = resident;
        if (resident > figures.residentPeakKb) figures.residentPeakKb = resident;
        if ((figures.residentBaselineKb < 0) && (sinceStart >= settleSeconds)) figures.residentBaselineKb = resident;
        if ((figures.residentBaselineKb >= 0) && (resident > figures.residentPeakAfterBaselineKb))
        {
            figures.residentPeakAfterBaselineKb = resident;
        }
        figures.residentFinalKb = resident;

        // From the middle the ring stays clear of the readout
        MoveTo(800, 450);
        std::string angle, speedText;
        bool read = WaitUntil(
            [&]
            { return ReadReadoutValue(ReadoutLine(0), 0, angle) && ReadReadoutValue(ReadoutLine(1), 1, speedText); },
            frameTimeout, 20);
        if (!read)
        {
            Save("unreadable-readout",
                 GrabRegion(session, run.window, readoutLeft, readoutTop, readoutWidth, readoutHeight));
            failure = "the readout could not be read";
            return false;
        }
        speed = std::atof(speedText.c_str());
        figures.largestSpeed = std::fmax(figures.largestSpeed, std::fabs(speed));

        // The angle moves every frame unless the speed shows 0.00 or is so large
        // that every frame resets it to the same bound
        bool moving = (std::fabs(speed) >= 0.01) && (std::fabs(speed) <= 360.0);
        if (moving)
        {
            std::string later;
            bool changed = WaitUntil([&] { return ReadReadoutValue(ReadoutLine(0), 0, later) && (later != angle); },
                                     frameTimeout, 10);
            if (!changed)
            {
                failure = "no new frame: the angle stayed at " + angle + " with speed " + speedText;
                return false;
            }
            return true;
        }

        // A ring standing still still follows the pointer
        figures.stillSamples++;
        figures.pointerEvents++;
        if (!HubShownAt(session, run.window, 837, 471, frameTimeout))
        {
            Save("hub-did-not-follow", Grab(session, run.window));
            failure = "no new frame: the hub did not follow the pointer (speed " + speedText + ")";
            return false;
        }
        return true;
    }

    // Waits while grabbing the readout, to count the frames that change it
    void Pause(double seconds)
    {
        double start = Seconds();
        do
        {
            Screenshot shot = GrabRegion(session, run.window, readoutLeft, readoutTop, readoutWidth, readoutHeight);
            if (shot.Valid())
            {
                if (lastReadout.Valid() && (CountDifferences(shot, lastReadout) != 0))
                {
                    figures.framesObserved++;
                    readoutsSeen.insert(PictureHash(shot));
                    figures.distinctReadouts = (long)readoutsSeen.size();
                }
                lastReadout = std::move(shot);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        } while (Seconds() - start < seconds);
        figures.watchedSeconds += Seconds() - start;
    }

  private:
    XSession &session;
    ProgramRun &run;
    SoakFigures &figures;
    std::mt19937 random;
    Screenshot lastReadout;
    std::set<uint64_t> readoutsSeen;
    double targetSpeed = 0.0;  // Where long runs head
    double longRunUntil = 0.0;
    int longRunDirection = wheelForward;

    int Uniform(int low, int high)  // Both ends included
    {
        return std::uniform_int_distribution<int>(low, high)(random);
    }
    double Uniform(double low, double high)
    {
        return std::uniform_real_distribution<double>(low, high)(random);
    }

    Screenshot ReadoutLine(int line)
    {
        return GrabRegion(session, run.window, readoutLeft, readoutTop + readoutLineHeight * line, readoutWidth,
                          readoutLineHeight);
    }

    void Save(const std::string &name, const Screenshot &shot)
    {
        SavePng(shot, ArtifactDir() + "/soak-" + name + ".png");
    }

    void MoveTo(int x, int y)  // Window coordinates, anywhere
    {
        MovePointer(session, run.window, x, y);
        figures.pointerEvents++;
    }

    void Wheel(int button, int count)
    {
        WheelNotches(session, button, count);
        if (button == wheelForward)
            figures.notchesForward += count;
        else
            figures.notchesBack += count;
    }

    // Wheel only over the window: over the desktop or a title bar the window
    // manager would switch desktops or roll the window up
    void MoveInside()
    {
        MoveTo(Uniform(20, 1580), Uniform(20, 880));
    }

    // Back toward the middle when the speed nears a turn a frame
    int Direction(double speed)
    {
        if (speed > 300.0) return wheelBack;
        if (speed < -300.0) return wheelForward;
        return (Uniform(0, 1) == 0) ? wheelForward : wheelBack;
    }

    void Jumps()
    {
        int count = Uniform(3, 30);
        for (int i = 0; i < count; i++)
        {
            int kind = Uniform(0, 9);
            if (kind == 0)
            {
                // The screen's corners, and far beyond them (the server clamps)
                const int corners[][2] = {
                    { 0, 0 },         { rootWidth - 1, 0 }, { 0, rootHeight - 1 }, { rootWidth - 1, rootHeight - 1 },
                    { -5000, -5000 }, { 5000, 5000 }
                };
                const int *corner = corners[Uniform(0, 5)];
                MovePointerRoot(session, corner[0], corner[1]);
                figures.pointerEvents++;
            }
            else if (kind == 1)
            {
                // On and just past the window's own corners and edges
                const int xs[] = { -1, 0, 1599, 1600 };
                const int ys[] = { -1, 0, 899, 900 };
                MoveTo(xs[Uniform(0, 3)], ys[Uniform(0, 3)]);
            }
            else
            {
                MoveTo(Uniform(-400, 2000), Uniform(-400, 1300));
            }
            Pause(Uniform(0.0, 0.05));
        }
    }

    // A straight line across the window and out past its edges
    void Sweep()
    {
        int x0 = Uniform(-300, 1900), y0 = Uniform(-300, 1200);
        int x1 = Uniform(-300, 1900), y1 = Uniform(-300, 1200);
        int steps = Uniform(20, 120);
        for (int i = 0; i <= steps; i++)
        {
            MoveTo(x0 + (x1 - x0) * i / steps, y0 + (y1 - y0) * i / steps);
            Pause(Uniform(0.001, 0.01));
        }
    }

    // Hundreds of notches a second, in one direction or both
    void Burst(double speed)
    {
        MoveInside();
        int perSecond = Uniform(200, 800);
        double length = Uniform(0.2, 1.5);
        bool mixed = Uniform(0, 2) == 0;
        int direction = Direction(speed);
        const double tick = 0.01;
        int perTick = std::max(1, (int)(perSecond * tick));
        for (double t = 0.0; t < length; t += tick)
        {
            Wheel(mixed ? ((Uniform(0, 1) == 0) ? wheelForward : wheelBack) : direction, perTick);
            Pause(tick);
        }
    }

    // Seconds on end one way, toward a speed far out: the angle wraps often
    void StartLongRun(double speed, double sampleDue)
    {
        if (std::fabs(speed - targetSpeed) < 20.0) targetSpeed = Uniform(-330.0, 330.0);
        longRunDirection = (targetSpeed > speed) ? wheelForward : wheelBack;
        longRunUntil = Seconds() + Uniform(3.0, 12.0);
        LongRun(sampleDue);
    }

    void LongRun(double sampleDue)
    {
        MoveInside();
        while ((Seconds() < longRunUntil) && (Seconds() < sampleDue))
        {
            Wheel(longRunDirection, Uniform(1, 4));
            if (Uniform(0, 49) == 0) MoveInside();
            Pause(0.01);
        }
    }
};

TEST(Soak, InputStormsNeitherCrashNorHangNorLeak)
{
    SoakFigures figures;
    figures.seconds = EnvironmentNumber("HALVERNOOK_SOAK_SECONDS", defaultSoakSeconds);
    figures.seed = (unsigned)EnvironmentNumber("HALVERNOOK_SOAK_SEED", (double)std::random_device()());
    std::printf("soak: %.0f s, seed %u\n", figures.seconds, figures.seed);

    PrivateSession soak;
    std::string error;
    ASSERT_TRUE(StartSession(soak.session, error)) << error;
    soak.referenceOpen = OpenReference(soak.session.displayName);
    ASSERT_TRUE(soak.referenceOpen) << "raylib could not open its reference window";

    soak.run = StartProgram(&soak.session, ProgramCommand());
    double programStart = Seconds();
    ASSERT_TRUE(FindWindowByPid(soak.session, soak.run)) << MissingWindowReport(soak.session, soak.run);

    figures.sanitized = UsesAddressSanitizer(soak.run.pid);

    SoakDriver driver(soak.session, soak.run, figures, figures.seed);
    double speed = 0.0;
    std::string failure;
    bool healthy = driver.Sample(Seconds() - programStart, speed, failure);
    double start = Seconds();
    double nextSample = start + sampleInterval;
    while (healthy && (Seconds() - start < figures.seconds))
    {
        driver.Storm(speed, nextSample);
        if (Seconds() >= nextSample)
        {
            healthy = driver.Sample(Seconds() - programStart, speed, failure);
            nextSample = Seconds() + sampleInterval;
        }
    }
    if (healthy) healthy = driver.Sample(Seconds() - programStart, speed, failure);
    figures.seconds = Seconds() - start;

    // Only now the exit key
    if (healthy)
    {
        ReleaseHeldInput(soak.session);
        FocusWindow(soak.session, soak.run.window);
        TapKey(soak.session, XK_Escape);
        WaitExit(soak.run);
    }
    figures.exit = ExitDescription(soak.run);

    std::string report = figures.Text();
    std::printf("%s", report.c_str());
    std::string reportPath = EnvironmentText("HALVERNOOK_SOAK_REPORT");
    if (!reportPath.empty()) std::ofstream(reportPath) << report;

    ASSERT_TRUE(healthy) << failure;
    ExpectCleanZeroExit(soak.run);
    EXPECT_GT(figures.framesObserved, 0) << "no frame ever changed the readout";
    ASSERT_GE(figures.residentBaselineKb, 0) << "the run ended before memory settled";
    if (figures.sanitized) return;
    EXPECT_LT(figures.residentPeakAfterBaselineKb - figures.residentBaselineKb, residentGrowthLimitKb)
        << "resident memory grew after the first " << settleSeconds << " s";
}

}  // namespace
}  // namespace e2e
