#include "ThreadPriority.h"

#include <cerrno>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

TPriorityOutcome RaiseThreadPriorityAboveNormal()
{
    // On Linux, PRIO_PROCESS with a thread id addresses that single thread.
    const id_t thread = static_cast<id_t>(::syscall(SYS_gettid));
    errno = 0;
    const int current = ::getpriority(PRIO_PROCESS, thread);
    if (current == -1 && errno != 0)
        return TPriorityOutcome::Failed;
    if (::setpriority(PRIO_PROCESS, thread, current - 1) == 0)
        return TPriorityOutcome::Raised;
    return errno == EACCES || errno == EPERM ? TPriorityOutcome::NotPermitted : TPriorityOutcome::Failed;
}
