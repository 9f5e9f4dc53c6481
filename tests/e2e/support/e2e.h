// The window tests' own namespace, on top of the harness's (tools/harness.h, which
// the tour and the benchmarks' X session share): the cases, their support and the
// platforms are in e2e, and use the harness as their own

#ifndef HALVERNOOK_E2E_H
#define HALVERNOOK_E2E_H

#include "harness.h"

namespace e2e
{

using namespace harness;

}  // namespace e2e

#endif  // HALVERNOOK_E2E_H
