// The interpreter's options as this build of the suite and the fuzz target
// use them.
#pragma once

#include "model/interpreter.h"

// Calls on handles of the wrong kind, and changes to a container from inside
// its own sort, are part of the contract only once the library answers them
// (PROP_E_INVALIDHANDLE and PROP_E_INVALIDARG); until then they are left out.
// Configure with -DPROPTREE_MODEL_SAFETY_CALLS=ON to include them; check
// first that Property_GetSize on a value handle answers PROP_E_INVALIDHANDLE.
#if !defined(PROPTREE_MODEL_SAFETY_CALLS)
#  define PROPTREE_MODEL_SAFETY_CALLS 0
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
