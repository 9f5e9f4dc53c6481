// The harness's settings from the environment, its clock and its polling waits

#include "harness.h"

#include <chrono>
#include <cstdlib>
#include <thread>

namespace harness
{

// A variable that is set but empty counts as unset, so both give the fallback.
std::string EnvironmentText(const char *name, const std::string &fallback)
{
    const char *value = getenv(name);
    return (value && *value) ? value : fallback;
}

// Text that is missing, unreadable, zero or negative gives the fallback. Trailing text is ignored,
// so "2.5x" reads as 2.5.
double EnvironmentNumber(const char *name, double fallback)
{
    std::string text = EnvironmentText(name);
    char *end = nullptr;
    double value = std::strtod(text.c_str(), &end);
    return ((end != text.c_str()) && (value > 0.0)) ? value : fallback;
}

// The scale can lengthen waits but not shorten them: 0.5 gives 1.0, and 3 makes the default
// timeout 30 seconds.
double TimeoutScale(void)
{
    double scale = EnvironmentNumber("HALVERNOOK_TIMEOUT_SCALE", 1.0);
    return (scale > 1.0) ? scale : 1.0;
}

const double defaultTimeout = 10.0 * TimeoutScale();

double Seconds(void)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The condition is tried before the clock is read, so it runs at least once, and once more after
// the last sleep.
bool WaitUntil(const std::function<bool()> &condition, double timeout, int pollMs)
{
    double deadline = Seconds() + timeout;
    while (true)
    {
        if (condition()) return true;
        if (Seconds() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(pollMs));
    }
}

}  // namespace harness
