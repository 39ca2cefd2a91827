#pragma once

// Raising the calling thread's scheduling priority one step, as far as Linux allows it.
//
// On Linux a thread's priority is its nice value, and lowering the nice value (raising the
// priority) needs CAP_SYS_NICE or an RLIMIT_NICE allowance that ordinary users rarely have.
// So a refusal for lack of privilege is an expected outcome, told apart from a real failure.
enum class TPriorityOutcome {
    Raised,        // the thread now runs one nice step higher
    NotPermitted,  // the system refused for lack of privilege; the priority is unchanged
    Failed,        // any other failure
};

TPriorityOutcome RaiseThreadPriorityAboveNormal();
