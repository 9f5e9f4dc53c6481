// Allocation counting: the replaced allocators, and the stack walk that decides
// whose call each one was (method in alloc_hooks.h)

#include "alloc_hooks.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <malloc.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unwind.h>

// glibc's own allocator under its public names, which this file takes over
extern "C"
{
    // Counts heap allocations by taking over the process's allocators and walking the stack at
    // each counted call to find whose code asked. StartCounting builds a sorted function table for
    // the binary and a span table for the shared objects, clears the counters and only then turns
    // counting on. From there the replaced allocators call Count, where WalkStep classifies one
    // return address at a time through OwnerOfAddress until a frame is neither hook nor runtime.
    // The request then goes to glibc under the names declared here. Counters are atomics shared by
    // the threads, while a thread-local flag keeps a walk from starting another.
    void *__libc_malloc(size_t size);
    void *__libc_calloc(size_t count, size_t size);
    void *__libc_realloc(void *pointer, size_t size);
    void *__libc_memalign(size_t alignment, size_t size);
}

namespace halvernook_alloc
{
namespace
{

// What a code address can turn out to be. Hook and Runtime send the walk on to the caller; each of
// the other four ends it and picks the counter.
enum class Owner : unsigned char
{
    Hook,     // This file: walk on
    Runtime,  // libc, libm, libstdc++, libgcc, the loader: walk on
    Program,
    Harness,
    RaylibGlfw,  // C code linked into the binary
    SharedLibrary,
};

// One sized function symbol at its loaded address, from start up to but not including end. The
// vector of these must stay sorted by start, since OwnerOfAddress searches it by halves.
struct FunctionSpan
{
    uintptr_t start;
    uintptr_t end;
    Owner owner;
};

// One executable segment of a shared object. An object with several such segments gets several
// spans, all with the same slot.
struct ObjectSpan
{
    uintptr_t start;
    uintptr_t end;
    bool runtime;
    int slot;  // Index into objectNames and objectCounts
};

// Fixed sizes, because RefreshObjects can run inside an allocation that is being counted, where a
// growing container would allocate again.
constexpr int maxObjects = 128;
constexpr int maxObjectSpans = 512;
// Limit on the hook and runtime frames skipped in one walk. At the limit the walk ends without an
// owner and the call counts as a library's.
constexpr int maxWalkDepth = 64;

// Written before counting starts, read by every thread while it runs
std::vector<FunctionSpan> binaryFunctions;
uintptr_t binaryTextStart = 0;
uintptr_t binaryTextEnd = 0;
// Keeps a later StartCounting from appending the same functions to binaryFunctions again.
bool tablesReady = false;

// Shared objects can be loaded while counting. Readers take no lock, since a thread
// inside the loader holds the loader's lock while it allocates; a refresh fills the
// other table and then publishes it
struct ObjectTable
{
    ObjectSpan spans[maxObjectSpans];
    int count;
};
ObjectTable objectTables[2];
// Never null: until the first refresh it points at the first table, which is still empty.
std::atomic<ObjectTable *> currentObjects{ &objectTables[0] };
// Held while the spare table and the object names are written. The counting path only tries it, so
// it never waits here.
std::mutex refreshLock;
constexpr int maxObjectName = 256;
char objectNames[maxObjects][maxObjectName];
// Names are only ever appended, so a slot keeps meaning the same object across refreshes and its
// count stays with it.
int objectNameCount = 0;
std::atomic<uint64_t> objectCounts[maxObjects];

std::atomic<bool> counting{ false };
std::atomic<uint64_t> programCalls{ 0 };
std::atomic<uint64_t> harnessCalls{ 0 };
std::atomic<uint64_t> libraryCalls{ 0 };
std::atomic<uint64_t> raylibGlfwCalls{ 0 };
// Indexed by Kind, so its size has to grow with that enum.
std::atomic<uint64_t> kindCalls[5];

// Per thread, so that a walk in one thread does not make another thread's allocations look like
// the walk's own.
thread_local bool insideHook = false;

// How an allocation was asked for, counted apart from who asked: each counted call adds one to a
// kind and one to an owner.
enum Kind
{
    MallocKind,
    CallocKind,
    ReallocKind,
    NewKind,
    AlignedKind
};

bool StartsWith(const char *text, const char *prefix)
{
    return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

// C++ names are mangled and raylib and GLFW are C, so the name tells whose a function is
Owner OwnerOfName(const char *name)
{
    // Compared whole, so a C function whose name merely begins with malloc is not taken for a
    // hook.
    static const char *const hookNames[] = { "malloc",        "calloc",   "realloc", "free",        "posix_memalign",
                                             "aligned_alloc", "memalign", "valloc",  "reallocarray" };
    for (const char *hook : hookNames)
    {
        if (std::strcmp(name, hook) == 0) return Owner::Hook;
    }
    // operator new and new[] in all their forms, and this namespace
    if (StartsWith(name, "_Znw") || StartsWith(name, "_Zna")) return Owner::Hook;
    // _ZN covers the namespace's members, _ZZN what is local to its functions, such as lambdas.
    // The 16 is the length of halvernook_alloc as the mangling writes it, so renaming the
    // namespace means changing the number too.
    if (StartsWith(name, "_ZN16halvernook_alloc") || StartsWith(name, "_ZZN16halvernook_alloc")) return Owner::Hook;

    if (StartsWith(name, "_ZN16halvernook_bench") || StartsWith(name, "_ZZN16halvernook_bench")) return Owner::Harness;
    // main is not mangled, so without this test it would pass for C code of raylib.
    if (StartsWith(name, "__wrap_") || (std::strcmp(name, "main") == 0)) return Owner::Harness;

    // Has to come after the other mangled prefixes, since it matches them all and would charge the
    // hooks and the harness to the program. Standard-library templates compiled into the binary
    // end up here too.
    if (StartsWith(name, "_Z")) return Owner::Program;
    return Owner::RaylibGlfw;
}

// A dl_iterate_phdr callback. Returning nonzero stops the iteration, so no shared object
// overwrites the range found for the binary.
int FindBinaryText(struct dl_phdr_info *info, size_t, void *)
{
    // The first object listed is the program itself
    for (int i = 0; i < info->dlpi_phnum; i++)
    {
        const ElfW(Phdr) &header = info->dlpi_phdr[i];
        if ((header.p_type == PT_LOAD) && ((header.p_flags & PF_X) != 0))
        {
            // Segment addresses are relative to the load address: loaded at 0x1000 with p_vaddr
            // 0x200, the text starts at 0x1200.
            binaryTextStart = info->dlpi_addr + header.p_vaddr;
            binaryTextEnd = binaryTextStart + header.p_memsz;
        }
    }
    return 1;
}

// Fills binaryFunctions from the symbol table in the executable file, shifted to where the binary
// was loaded. False when the file cannot be opened or mapped, or when it holds no sized function,
// as after stripping.
bool ReadBinaryFunctions(void)
{
    uintptr_t loadBias = 0;
    // A C callback can capture nothing, so the load address comes back through the data pointer.
    dl_iterate_phdr(
        [](struct dl_phdr_info *info, size_t size, void *data) -> int
        {
            *(uintptr_t *)data = info->dlpi_addr;
            return FindBinaryText(info, size, nullptr);
        },
        &loadBias);

    int fd = open("/proc/self/exe", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat fileStat = {};
    if (fstat(fd, &fileStat) != 0)
    {
        close(fd);
        return false;
    }
    void *mapped = mmap(nullptr, (size_t)fileStat.st_size, PROT_READ, MAP_PRIVATE, fd, 0);
    // The mapping stays valid once the descriptor is closed.
    close(fd);
    if (mapped == MAP_FAILED) return false;

    const auto *bytes = (const unsigned char *)mapped;
    const auto *elfHeader = (const ElfW(Ehdr) *)bytes;
    const auto *sections = (const ElfW(Shdr) *)(bytes + elfHeader->e_shoff);
    for (int i = 0; i < elfHeader->e_shnum; i++)
    {
        // The full symbol table also lists static functions, which the dynamic one leaves out.
        if (sections[i].sh_type != SHT_SYMTAB) continue;
        const auto *symbols = (const ElfW(Sym) *)(bytes + sections[i].sh_offset);
        // For a symbol table, sh_link is the index of the section with its names, and st_name is
        // an offset into that section.
        const char *names = (const char *)(bytes + sections[sections[i].sh_link].sh_offset);
        size_t symbolCount = sections[i].sh_size / sizeof(ElfW(Sym));
        for (size_t j = 0; j < symbolCount; j++)
        {
            const ElfW(Sym) &symbol = symbols[j];
            int type = ELF64_ST_TYPE(symbol.st_info);
            // A function without a size covers no address, so its code falls to the default in
            // OwnerOfAddress.
            if (((type != STT_FUNC) && (type != STT_GNU_IFUNC)) || (symbol.st_size == 0)) continue;
            if (symbol.st_shndx == SHN_UNDEF) continue;
            uintptr_t start = loadBias + symbol.st_value;
            // The owner is settled here, once per function, so a walk compares only addresses and
            // the names can be unmapped below.
            binaryFunctions.push_back({ start, start + symbol.st_size, OwnerOfName(names + symbol.st_name) });
        }
    }
    munmap(mapped, (size_t)fileStat.st_size);

    std::sort(binaryFunctions.begin(), binaryFunctions.end(),
              [](const FunctionSpan &a, const FunctionSpan &b) { return a.start < b.start; });
    return !binaryFunctions.empty() && (binaryTextEnd > binaryTextStart);
}

// Compares the beginning of the file name, so libc.so.6 matches in whatever directory, while
// libcap.so.2 does not.
bool IsRuntimeObject(const char *path)
{
    const char *slash = std::strrchr(path, '/');
    const char *base = (slash != nullptr) ? slash + 1 : path;
    static const char *const runtimes[] = { "libc.so",  "libm.so",       "libstdc++.so", "libgcc_s.so",
                                            "ld-linux", "libpthread.so", "linux-vdso" };
    for (const char *runtime : runtimes)
    {
        if (StartsWith(base, runtime)) return true;
    }
    return false;
}

int SlotOfObject(const char *name)
{
    for (int i = 0; i < objectNameCount; i++)
    {
        if (std::strcmp(objectNames[i], name) == 0) return i;
    }
    // With the slots used up, further objects share the last one: the 129th name gets slot 127 and
    // its calls are added there.
    if (objectNameCount == maxObjects) return maxObjects - 1;
    // A copy, since an object closed again takes its name with it
    std::snprintf(objectNames[objectNameCount], maxObjectName, "%s", name);
    return objectNameCount++;
}

// Called with refreshLock held
void RefreshObjects(void)
{
    ObjectTable *table = (currentObjects.load() == &objectTables[0]) ? &objectTables[1] : &objectTables[0];
    table->count = 0;
    dl_iterate_phdr(
        [](struct dl_phdr_info *info, size_t, void *data) -> int
        {
            ObjectTable *table = (ObjectTable *)data;
            // The program itself has an empty name and is covered by its symbol table
            if ((info->dlpi_name == nullptr) || (info->dlpi_name[0] == '\0')) return 0;
            bool runtime = IsRuntimeObject(info->dlpi_name);
            int slot = SlotOfObject(info->dlpi_name);
            for (int i = 0; i < info->dlpi_phnum; i++)
            {
                const ElfW(Phdr) &header = info->dlpi_phdr[i];
                if ((header.p_type != PT_LOAD) || ((header.p_flags & PF_X) == 0)) continue;
                // Nonzero ends the whole iteration, so the objects after a full table are left
                // out.
                if (table->count == maxObjectSpans) return 1;
                uintptr_t start = info->dlpi_addr + header.p_vaddr;
                table->spans[table->count++] = { start, start + header.p_memsz, runtime, slot };
            }
            return 0;
        },
        table);
    // Published only once filled, so a thread that loads the pointer finds complete spans.
    currentObjects.store(table);
}

// Which owner the code at pc belongs to; for a library object also its slot
Owner OwnerOfAddress(uintptr_t pc, int *slot)
{
    *slot = -1;
    if ((pc >= binaryTextStart) && (pc < binaryTextEnd))
    {
        // Finds the first function that starts after pc; the one before it is the only candidate.
        // With functions at 100-140 and 200-260, pc 210 lands in the second, while pc 150 picks
        // the first, fails its end test and gets the default.
        auto after = std::upper_bound(binaryFunctions.begin(), binaryFunctions.end(), pc,
                                      [](uintptr_t address, const FunctionSpan &span) { return address < span.start; });
        if (after != binaryFunctions.begin())
        {
            const FunctionSpan &span = *(after - 1);
            if (pc < span.end) return span.owner;
        }
        // Start-up code and stubs without a sized symbol
        return Owner::RaylibGlfw;
    }

    // The second pass searches again after a refresh, for an object loaded since the table was
    // filled. An address in no object at all goes through both passes.
    for (int pass = 0; pass < 2; pass++)
    {
        const ObjectTable *table = currentObjects.load();
        for (int i = 0; i < table->count; i++)
        {
            const ObjectSpan &span = table->spans[i];
            if ((pc >= span.start) && (pc < span.end))
            {
                *slot = span.slot;
                return span.runtime ? Owner::Runtime : Owner::SharedLibrary;
            }
        }
        // Loaded since the last look; a thread already refreshing may hold the loader's lock
        if ((pass == 0) && refreshLock.try_lock())
        {
            RefreshObjects();
            refreshLock.unlock();
        }
    }
    // Generated code (llvmpipe's shaders) belongs to no object
    return Owner::SharedLibrary;
}

// State of one walk, handed through the unwinder's data pointer. Count starts it as a shared
// library without a slot, which is what remains when no frame settles the owner.
struct Walk
{
    Owner owner;
    int slot;
    int depth;
};

// Called for one frame after another, innermost first. _URC_NO_REASON asks for the next frame, and
// any other code stops the walk.
_Unwind_Reason_Code WalkStep(struct _Unwind_Context *context, void *data)
{
    Walk *walk = (Walk *)data;
    uintptr_t pc = _Unwind_GetIP(context);
    if (pc == 0) return _URC_END_OF_STACK;

    // A return address points after the call, possibly past the caller's end
    int slot = -1;
    // If a function ends at 140 with a call, the return address is 140 and outside its span, while
    // 139 is inside.
    Owner owner = OwnerOfAddress(pc - 1, &slot);
    if ((owner == Owner::Hook) || (owner == Owner::Runtime))
    {
        walk->depth++;
        return (walk->depth < maxWalkDepth) ? _URC_NO_REASON : _URC_END_OF_STACK;
    }
    walk->owner = owner;
    walk->slot = slot;
    return _URC_END_OF_STACK;
}

// Runs before the allocation itself, so a request that then fails is counted as well. While
// counting is off it costs one relaxed load.
void Count(Kind kind)
{
    if (!counting.load(std::memory_order_relaxed)) return;
    kindCalls[kind].fetch_add(1, std::memory_order_relaxed);

    // An allocation made while walking is the walk's own: a library's
    if (insideHook)
    {
        libraryCalls.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    // Set before the walk, because an allocation by the unwinder comes back into Count and would
    // otherwise start another walk without end.
    insideHook = true;
    Walk walk = { Owner::SharedLibrary, -1, 0 };
    _Unwind_Backtrace(WalkStep, &walk);
    insideHook = false;

    switch (walk.owner)
    {
        case Owner::Program:
            programCalls.fetch_add(1, std::memory_order_relaxed);
            break;
        case Owner::Harness:
            harnessCalls.fetch_add(1, std::memory_order_relaxed);
            break;
        case Owner::RaylibGlfw:
            libraryCalls.fetch_add(1, std::memory_order_relaxed);
            raylibGlfwCalls.fetch_add(1, std::memory_order_relaxed);
            break;
        default:
            libraryCalls.fetch_add(1, std::memory_order_relaxed);
            // Without a slot, as for generated code, the call is in the library total but under no
            // object's name.
            if (walk.slot >= 0) objectCounts[walk.slot].fetch_add(1, std::memory_order_relaxed);
            break;
    }
}

// Goes to glibc's own name and not to a public one, which would count the request a second time.
void *AlignedOrNull(size_t alignment, size_t size)
{
    return __libc_memalign(alignment, size);
}

// Alignment 0 stands for plain new and leads to __libc_malloc. Where max_align_t is aligned to 16,
// a request for 64 goes to memalign and one for 16 does not.
void *NewOrThrow(size_t size, size_t alignment)
{
    // operator new has to give a non-null pointer even for size 0, which malloc need not do.
    if (size == 0) size = 1;
    void *pointer = (alignment > alignof(std::max_align_t)) ? __libc_memalign(alignment, size) : __libc_malloc(size);
    if (pointer == nullptr) throw std::bad_alloc();
    return pointer;
}

}  // namespace

// The order matters: tables, then counters, then the flag, so that walks find filled tables and
// the first start's own set-up is not counted.
bool StartCounting(void)
{
    if (!tablesReady)
    {
        tablesReady = ReadBinaryFunctions();
        if (!tablesReady) return false;
    }
    {
        std::lock_guard<std::mutex> guard(refreshLock);
        RefreshObjects();
    }
    programCalls = 0;
    harnessCalls = 0;
    libraryCalls = 0;
    raylibGlfwCalls = 0;
    for (auto &calls : kindCalls) calls = 0;
    for (auto &calls : objectCounts) calls = 0;
    counting = true;
    return true;
}

// A thread already past the flag test still adds its call after this. The values stay until the
// next start.
void StopCounting(void)
{
    counting = false;
}

// Each counter is read by itself, so while other threads are being counted the kinds and the
// owners may not add up to the same total.
AllocationCounts CountsSoFar(void)
{
    AllocationCounts counts = {};
    counts.program = programCalls.load();
    counts.harness = harnessCalls.load();
    counts.library = libraryCalls.load();
    counts.raylibGlfw = raylibGlfwCalls.load();
    counts.mallocCalls = kindCalls[MallocKind].load();
    counts.callocCalls = kindCalls[CallocKind].load();
    counts.reallocCalls = kindCalls[ReallocKind].load();
    counts.newCalls = kindCalls[NewKind].load();
    counts.alignedCalls = kindCalls[AlignedKind].load();
    return counts;
}

// One insertion pass over the caller's array. The lock keeps names from being added meanwhile.
// Code of raylib and GLFW linked into the binary has no slot, so it does not appear.
int LibraryObjectCounts(ObjectCount *objects, int capacity)
{
    std::lock_guard<std::mutex> guard(refreshLock);
    int filled = 0;
    for (int i = 0; i < objectNameCount; i++)
    {
        uint64_t calls = objectCounts[i].load();
        if (calls == 0) continue;
        const char *slash = std::strrchr(objectNames[i], '/');
        ObjectCount entry = {};
        std::snprintf(entry.name, sizeof(entry.name), "%.63s", (slash != nullptr) ? slash + 1 : objectNames[i]);
        entry.calls = calls;

        // Insertion by count, keeping the busiest capacity entries
        int at = filled;
        while ((at > 0) && (objects[at - 1].calls < calls)) at--;
        // With room for two and 9 and 5 in place, a 7 takes position 1 and pushes out the 5, while
        // a 3 stays at position 2 and is dropped.
        if (at == capacity) continue;
        if (filled < capacity) filled++;
        // Moves from the back, so no entry is overwritten before it has been copied.
        for (int j = filled - 1; j > at; j--) objects[j] = objects[j - 1];
        objects[at] = entry;
    }
    return filled;
}

}  // namespace halvernook_alloc

using halvernook_alloc::Count;

// The replaced allocators: count, then hand over to glibc's own
//--------------------------------------------------------------------------------------
extern "C" void *malloc(size_t size) noexcept
{
    Count(halvernook_alloc::MallocKind);
    return __libc_malloc(size);
}

extern "C" void *calloc(size_t count, size_t size) noexcept
{
    Count(halvernook_alloc::CallocKind);
    return __libc_calloc(count, size);
}

extern "C" void *realloc(void *pointer, size_t size) noexcept
{
    Count(halvernook_alloc::ReallocKind);
    return __libc_realloc(pointer, size);
}

// glibc's realloc takes a single size, so the product is checked here: with a 64-bit size_t, 2^62
// elements of 8 bytes would wrap to 0. On overflow the old block is left as it was.
extern "C" void *reallocarray(void *pointer, size_t count, size_t size) noexcept
{
    Count(halvernook_alloc::ReallocKind);
    size_t bytes = 0;
    if (__builtin_mul_overflow(count, size, &bytes))
    {
        errno = ENOMEM;
        return nullptr;
    }
    return __libc_realloc(pointer, bytes);
}

extern "C" int posix_memalign(void **result, size_t alignment, size_t size) noexcept
{
    Count(halvernook_alloc::AlignedKind);
    // With 8-byte pointers an alignment of 64 passes, 4 fails the first test and 24 the second.
    if ((alignment % sizeof(void *) != 0) || ((alignment & (alignment - 1)) != 0)) return EINVAL;
    void *pointer = halvernook_alloc::AlignedOrNull(alignment, size);
    if (pointer == nullptr) return ENOMEM;
    *result = pointer;
    return 0;
}

extern "C" void *aligned_alloc(size_t alignment, size_t size) noexcept
{
    Count(halvernook_alloc::AlignedKind);
    return halvernook_alloc::AlignedOrNull(alignment, size);
}

extern "C" void *memalign(size_t alignment, size_t size) noexcept
{
    Count(halvernook_alloc::AlignedKind);
    return halvernook_alloc::AlignedOrNull(alignment, size);
}

extern "C" void *valloc(size_t size) noexcept
{
    Count(halvernook_alloc::AlignedKind);
    return halvernook_alloc::AlignedOrNull((size_t)sysconf(_SC_PAGESIZE), size);
}

// Calls NewOrThrow and not malloc, so one new counts once, as a new. The block is glibc's, so the
// standard operator delete can give it back through free.
void *operator new(size_t size)
{
    Count(halvernook_alloc::NewKind);
    return halvernook_alloc::NewOrThrow(size, 0);
}

void *operator new[](size_t size)
{
    Count(halvernook_alloc::NewKind);
    return halvernook_alloc::NewOrThrow(size, 0);
}

void *operator new(size_t size, std::align_val_t alignment)
{
    Count(halvernook_alloc::NewKind);
    return halvernook_alloc::NewOrThrow(size, (size_t)alignment);
}

void *operator new[](size_t size, std::align_val_t alignment)
{
    Count(halvernook_alloc::NewKind);
    return halvernook_alloc::NewOrThrow(size, (size_t)alignment);
}

// Reports failure as null, so it bypasses NewOrThrow and repeats that function's rule for size 0.
void *operator new(size_t size, const std::nothrow_t &) noexcept
{
    Count(halvernook_alloc::NewKind);
    return __libc_malloc((size == 0) ? 1 : size);
}

void *operator new[](size_t size, const std::nothrow_t &) noexcept
{
    Count(halvernook_alloc::NewKind);
    return __libc_malloc((size == 0) ? 1 : size);
}
//--------------------------------------------------------------------------------------
