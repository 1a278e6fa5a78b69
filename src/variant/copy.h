// Deep copy of an object of any kind, chosen by the object's own kind.
#pragma once

#include "core/object.h"

namespace orvane::variant {

// A new object (count 0) of the kind behind `source`, a deep copy of it.
PropHandle NewCopyOf(PropHandle source);

} // namespace orvane::variant
