#include "platform/Processors.h"

#include <sched.h>

#include <thread>

int UsableProcessorCount()
{
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (::sched_getaffinity(0, sizeof allowed, &allowed) == 0) {
        const int count = CPU_COUNT(&allowed);
        if (count > 0)
            return count;
    }
    // No mask to read (a kernel without affinity support): the machine's count, or 1.
    const unsigned machine = std::thread::hardware_concurrency();
    return machine > 0 ? int(machine) : 1;
}
