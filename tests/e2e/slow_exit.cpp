// Loaded into Wine's processes with LD_PRELOAD by one Wine test: holds up the
// Unix exit of the program's process for a second, as slow exit handlers of its
// host libraries would, after wineserver has seen the Windows process end

#include <sys/prctl.h>

#include <cstring>
#include <ctime>

__attribute__((destructor)) static void HoldUpExit(void)
{
    char name[16] = {};
    prctl(PR_GET_NAME, name);
    if (std::strcmp(name, "halvernook.exe") != 0) return;
    struct timespec second = { 1, 0 };
    nanosleep(&second, nullptr);
}
