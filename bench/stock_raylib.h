// The benchmarks' stock peers (make stock) build the program on raylib as Debian ships it,
// which lacks the one function the set-up's patches add to its API
#pragma once

#include "raylib.h"

#if defined(__cplusplus)
extern "C"
{
#endif
    void SetEventWaitingDeadline(double time);
#if defined(__cplusplus)
}
#endif
