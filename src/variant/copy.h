// Deep copy of an object of any kind, chosen by the object's own kind.
#pragma once

#include "core/object.h"
#include "variant/value.h"

namespace orvane::variant {

// A new object (count 0) of the kind behind `source`, a deep copy of it. It
// keeps its own work list instead of descending on the native stack, so any
// nesting depth is safe. On an exception nothing it made is left. A value
// at any depth whose heap buffer could not be had is stored empty and the
// copy goes on; `lost` is then set (never cleared), so that the call the
// copy serves can answer PROP_E_OUTOFMEMORY instead of a false success.
PropHandle NewCopyOf(PropHandle source, bool& lost);

// The copy of `source` when it has no nested object to copy (a value whose
// content is not a copied object), made at once; null otherwise. Containers
// use it for their common items, so that only nested objects take the work
// list's path; inline, as it runs once per copied item. Sets `lost` when
// the copy's buffer could not be had.
inline PropHandle NewLeafCopy(PropHandle source, bool& lost)
{
    const ReferenceCounter& from = *CounterFromHandle(source);
    if (from.GetKind() != Kind::Value)
        return nullptr;
    auto* copy = PropertyValueInnerObject::NewPlainCopy(static_cast<const PropertyValueInnerObject&>(from), lost);
    return copy ? copy->GetHandle() : nullptr;
}

// The step the container copies share: null entries and plain values are
// stored at once; the answer is the next stored handle that holds nested
// objects, or null when the source is done. A lost buffer is noted in the
// cursor.
template <class T>
PropHandle CopyNextNested(T& target, const T& source, typename T::CopyCursor& cursor)
{
    for (;;) {
        PropHandle from = target.NextToCopy(source, cursor);
        if (!from)
            return nullptr;
        PropHandle leaf = NewLeafCopy(from, cursor.lost);
        if (!leaf)
            return from;
        target.CopyAttach(leaf, cursor);
    }
}

// Gives back a copy that could not be stored.
void DiscardCopy(PropHandle copy) noexcept;

} // namespace orvane::variant
