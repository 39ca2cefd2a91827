#include "platform/ThreadPriority.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

namespace {

// On Linux, PRIO_PROCESS with a thread id addresses that single thread.
id_t CurrentThread()
{
    return static_cast<id_t>(::syscall(SYS_gettid));
}

}  // namespace

TPriorityOutcome RaiseThreadPriorityAboveNormal()
{
    const id_t thread = CurrentThread();
    errno = 0;
    const int current = ::getpriority(PRIO_PROCESS, thread);
    if (current == -1 && errno != 0)
        return TPriorityOutcome::Failed;

    // "Above normal" is one fixed step above the nice value the thread had when it was first
    // raised, not one step above wherever it is now: a second Benchmark All must set the same
    // priority again, not climb another step each time.
    static const int kNormal = current;
    const int aboveNormal = kNormal - 1;
    if (current == aboveNormal)
        return TPriorityOutcome::Raised;
    if (::setpriority(PRIO_PROCESS, thread, aboveNormal) == 0)
        return TPriorityOutcome::Raised;
    return errno == EACCES || errno == EPERM ? TPriorityOutcome::NotPermitted : TPriorityOutcome::Failed;
}
