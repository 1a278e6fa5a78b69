// The step that every kind's destruction shares.
#pragma once

#include <cstdint>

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
        v->DeleteLeaf();
        return nullptr;
    }
    default:
        return c;
    }
}

// A value whose object dies with it must stay allocated until that object is
// taken apart (as above), but needs no place of its own on the work list: its
// container keeps it, marked, in the place it had, and deletes it when it
// goes on. Handles are even addresses, so the low bit is the mark.
inline bool IsPendingValue(PropHandle h) noexcept { return (reinterpret_cast<uintptr_t>(h) & 1u) != 0; }

inline void FinishPendingValue(PropHandle& slot) noexcept
{
    auto* marked = reinterpret_cast<PropHandle>(reinterpret_cast<uintptr_t>(slot) & ~uintptr_t(1));
    delete static_cast<PropertyValueInnerObject*>(CounterFromHandle(marked));
    slot = nullptr;
}

// Gives back the handle in a container's `slot` during its destruction, as
// ReleaseForDestroy does. The slot is left as it was, unless it now holds a
// pending value: the container's loop keeps its own place and never reads a
// slot it has passed.
inline ReferenceCounter* ReleaseSlotForDestroy(PropHandle& slot) noexcept
{
    const PropHandle h = slot;
    ReferenceCounter* c = CounterFromHandle(h);
    if (!c || c->GetKind() != Kind::Value)
        return ReleaseForDestroy(h);
    int32_t count;
    if (!c->DropRef(count))
        return nullptr;
    auto* v = static_cast<PropertyValueInnerObject*>(c);
    if (!v->HoldsAnObject()) {
        v->DeleteLeaf();
        return nullptr;
    }
    ReferenceCounter* dying = ReleaseForDestroy(v->TakeHeldObject());
    if (!dying) {
        delete v;
        return nullptr;
    }
    slot = reinterpret_cast<PropHandle>(reinterpret_cast<uintptr_t>(h) | 1u);
    return dying;
}

// Takes apart an object that dies (ReleaseForDestroy answered it): it goes on
// the work list above `top`, then gives back what it holds, taking apart at
// once, `depth` levels further down, what dies with it. Null when it is done
// (deleted, and off the list again); otherwise it stays on the list, under
// whatever of its own stays there too, and the answer is the next object to
// take apart. A bounded depth keeps the native stack bounded while sparing
// the common shallow shapes (a record in an array, a nested record in a
// record) a trip through the work list.
ReferenceCounter* TakeApart(ReferenceCounter* dying, ReferenceCounter*& top, int depth) noexcept;

// The body of each kind's TakeItselfApart, written once; instantiated in
// the kind's own unit, beside its loop and its destructor.
template <class T>
ReferenceCounter* TakeApartHere(T& object, ReferenceCounter*& top, int depth) noexcept
{
    object.SetDyingLink(top);
    top = &object;
    ReferenceCounter* next = object.ReleaseUntilDying(top, depth, true);
    if (!next) {
        top = object.DyingLink();
        delete &object; // empty by now: it gives back nothing
    }
    return next;
}

// ReleaseSlotForDestroy, then what dies with the slot's handle taken apart at
// once if `depth` allows. Null when the slot is done with; otherwise the next
// object to take apart, the slot holding a pending value if its value waits.
inline ReferenceCounter* ReleaseSlotDeep(PropHandle& slot, ReferenceCounter*& top, int depth) noexcept
{
    ReferenceCounter* dying = ReleaseSlotForDestroy(slot);
    if (!dying || depth == 0)
        return dying;
    dying = TakeApart(dying, top, depth - 1);
    if (!dying && IsPendingValue(slot))
        FinishPendingValue(slot);
    return dying;
}

} // namespace orvane::variant
