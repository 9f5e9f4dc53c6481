// Checks the tests share, whatever drives the program: the hub dot under the
// pointer, a log of raylib's lines only, and where pictures of failures go

#ifndef HALVERNOOK_CHECKS_H
#define HALVERNOOK_CHECKS_H

#include "harness.h"

#include <string>
#include <vector>

namespace e2e
{

// Moves the pointer there and waits for the hub dot under it: only a frame drawn
// after the move can show it there, so this proves the program draws
bool HubShownAt(XSession &session, XWindow window, int x, int y, double timeout = defaultTimeout);
// The hub dot is seven pixels in radius: the nine by nine square at its centre is all ink
bool HubDotCentre(const Screenshot &square);

// Every line a raylib log line: the program prints nothing of its own
void ExpectOnlyRaylibLog(const std::vector<std::string> &lines);

// Where pictures for a person go: HALVERNOOK_ARTIFACTS, made if missing
std::string ArtifactDir(void);

}  // namespace e2e

#endif  // HALVERNOOK_CHECKS_H
