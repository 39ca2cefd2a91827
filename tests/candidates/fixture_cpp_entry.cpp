// A candidate written in C++ by someone who declared the entry function themselves instead of
// taking the header's declaration: without the header's extern "C" its symbol is the C++ name
// _Z25scaledown_candidate_entryv, which the loader never finds under the entry's own name.
#define scaledown_candidate_entry scaledown_candidate_entry_as_the_header_declares_it
#include <scaledown/candidate.h>
#undef scaledown_candidate_entry

namespace {

int Scale(const scaledown_source*, float, const scaledown_result*, char*, size_t)
{
    return SCALEDOWN_FAILED;
}

const scaledown_candidate kCandidate = {SCALEDOWN_CANDIDATE_INTERFACE_VERSION, "FixtureCppEntry", "A test candidate",
                                        &Scale};

}  // namespace

__attribute__((visibility("default"))) const scaledown_candidate* scaledown_candidate_entry()
{
    return &kCandidate;
}
