// A test with an X session of its own (a screen of its size, with or without
// openbox), the program it starts there, and raylib's reference window on it when
// the test draws expected frames: all of it stopped when the test ends, however
// it ends (a failed assertion returns from the test at once)

#ifndef HALVERNOOK_PRIVATE_SESSION_H
#define HALVERNOOK_PRIVATE_SESSION_H

#include "e2e.h"

#include <gtest/gtest.h>

namespace e2e
{

struct PrivateSession
{
    XSession session;
    ProgramRun run;
    bool referenceOpen = false;  // Set where the test opened it on this session

    PrivateSession() = default;
    PrivateSession(const PrivateSession &) = delete;
    PrivateSession &operator=(const PrivateSession &) = delete;
    ~PrivateSession();
};

// The same as a fixture, for a test or a table of cases
class PrivateSessionTest : public testing::Test, protected PrivateSession
{
};
template <typename Case> class PrivateSessionCases : public PrivateSessionTest, public testing::WithParamInterface<Case>
{
};

}  // namespace e2e

#endif  // HALVERNOOK_PRIVATE_SESSION_H
