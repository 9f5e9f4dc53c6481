// A test's own X session, stopped with everything in it

#include "private_session.h"

#include "reference.h"

namespace e2e
{

PrivateSession::~PrivateSession()
{
    ReleaseHeldInput(session);
    StopProgram(run);
    if (referenceOpen) CloseReference();
    StopSession(session);
}

}  // namespace e2e
