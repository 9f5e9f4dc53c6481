// Counting heap allocations by who asked for them
//
// The frame harness replaces malloc, calloc, realloc, the aligned allocators and
// every operator new. While counting is on, each call walks its own call stack
// from the innermost frame outwards, skips frames in the C and C++ runtimes, and
// charges the call to the first frame that is left: the program's own code, the
// harness, or a library (raylib, GLFW, Mesa, X).

#ifndef ALLOC_HOOKS_H
#define ALLOC_HOOKS_H

#include <cstdint>

namespace halvernook_alloc
{

struct AllocationCounts
{
    uint64_t program;     // Halvernook's own code, standard-library code it calls included
    uint64_t harness;     // The benchmark around it
    uint64_t library;     // raylib, GLFW, Mesa, X and anything else
    uint64_t raylibGlfw;  // Part of library: raylib and GLFW, linked into the binary
    uint64_t mallocCalls;
    uint64_t callocCalls;
    uint64_t reallocCalls;
    uint64_t newCalls;
    uint64_t alignedCalls;
};

inline uint64_t TotalAllocations(const AllocationCounts &counts)
{
    return counts.program + counts.harness + counts.library;
}

// Reads the binary's symbol table on first use; false when it cannot, and then
// nothing is counted
bool StartCounting(void);
void StopCounting(void);
AllocationCounts CountsSoFar(void);

struct ObjectCount
{
    char name[64];  // File name of the shared object, without its directory
    uint64_t calls;
};

// The shared objects that library calls came from, busiest first; fills at most
// capacity entries and returns how many it filled. Allocates nothing
int LibraryObjectCounts(ObjectCount *objects, int capacity);

}  // namespace halvernook_alloc

#endif  // ALLOC_HOOKS_H
