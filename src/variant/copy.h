// Deep copy of an object of any kind, chosen by the object's own kind.
#pragma once

#include "core/object.h"

namespace orvane::variant {

// A new object (count 0) of the kind behind `source`, a deep copy of it. It
// keeps its own work list instead of descending on the native stack, so any
// nesting depth is safe. On an exception nothing it made is left.
PropHandle NewCopyOf(PropHandle source);

// Gives back a copy that could not be stored.
void DiscardCopy(PropHandle copy) noexcept;

} // namespace orvane::variant
