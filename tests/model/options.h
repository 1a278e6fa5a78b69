// The interpreter's options as this build of the suite and the fuzz target
// use them.
#pragma once

#include "model/interpreter.h"

// Calls on handles of the wrong kind, and changes to a container from inside
// its own sort, which the library answers with PROP_E_INVALIDHANDLE and
// PROP_E_INVALIDARG. On by default; -DPROPTREE_MODEL_SAFETY_CALLS=OFF leaves
// them out, for a library without those answers.
#if !defined(PROPTREE_MODEL_SAFETY_CALLS)
#  define PROPTREE_MODEL_SAFETY_CALLS 1
#endif

namespace ptmodel {

inline Options BuildOptions()
{
    Options o;
    o.wrong_kind_calls = PROPTREE_MODEL_SAFETY_CALLS != 0;
    o.mutate_during_sort = PROPTREE_MODEL_SAFETY_CALLS != 0;
    return o;
}

} // namespace ptmodel
