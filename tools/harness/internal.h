// What the harness's own files share, and nothing outside them

#ifndef HALVERNOOK_HARNESS_INTERNAL_H
#define HALVERNOOK_HARNESS_INTERNAL_H

#include "harness.h"

#include <sys/types.h>

#include <string>
#include <vector>

namespace harness::internal
{

// A private folder under TMPDIR for a run's logs and pictures
std::string MakeWorkDir(void);
// Forks a child that dies with us, so nothing outlives a killed test: its standard
// streams from the files or descriptors given, every signal at its default
pid_t Spawn(const std::vector<std::string> &command, const Environment &env, const std::string &outPath,
            const std::string &errPath, int keepFd = -1, int inFd = -1, int outFd = -1, const Launch &launch = {});
// CPU seconds a process has used, user and system; -1 once it is gone
double CpuSeconds(pid_t pid);
// Kills a child and its process group, and reaps it
void KillAndReap(pid_t &pid);

}  // namespace harness::internal

#endif  // HALVERNOOK_HARNESS_INTERNAL_H
