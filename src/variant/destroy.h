// The step that every kind's destruction shares.
#pragma once

#include "variant/value.h"

namespace orvane::variant {

// Gives back one reference held by an object being destroyed. An object
// whose count reaches 0 is answered, to be taken apart on the work list,
// unless it has nothing to give back that could die with it (a value whose
// content is not an object, the common leaf, or a foreign object, whose
// contents are not ours): those are destroyed at once.
//
// An object that holds something stays allocated until what it held is given
// back: a cycle can lead back to it and give it one more release, which must
// find it still there (at a count below 0, so it is not destroyed twice).
inline ReferenceCounter* ReleaseForDestroy(PropHandle h) noexcept
{
    ReferenceCounter* c = CounterFromHandle(h);
    int32_t count;
    if (!c || !c->DropRef(count))
        return nullptr;
    switch (c->GetKind()) {
    case Kind::Foreign:
        delete c;
        return nullptr;
    case Kind::Value: {
        auto* v = static_cast<PropertyValueInnerObject*>(c);
        if (v->HoldsAnObject())
            return c;
        delete v;
        return nullptr;
    }
    default:
        return c;
    }
}

} // namespace orvane::variant
