// A test's own X session, stopped with everything in it

#include "private_session.h"

#include "reference.h"

namespace e2e
{

PrivateSession::~PrivateSession()
{
    ReleaseHeldInput(session);
    StopProgram(run);
    RemoveRunFiles(run);  // A run outside the session has a folder of its own
    if (referenceOpen) CloseReference();
    StopSession(session);
}

}  // namespace e2e
