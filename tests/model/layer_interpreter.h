// The C++ layer (proptree.hpp) against the same reference model: bytes turn
// into a sequence of the layer's calls over a small pool of owning handles
// (made, copied, moved, swapped, detached and adopted, dropped), each mirrored
// on the model, with sorts whose callable throws, sorts another container or
// tries to change its own, numbers of every arithmetic type stored and read
// back against the layer's conversion table, at/[] and key/value walks that
// must insert nothing, equal() against a deep comparison on the model, dump()
// and operator<<, error texts, and the whole reachable state compared after
// every call, reference counts included. Used by the layer's model tests and
// by its fuzz target.
#pragma once

#include <cstddef>
#include <cstdint>

#include "model/interpreter.h"

namespace ptmodel {

// Runs the layer's calls `size` bytes at `data` encode, then drops the pool.
// Of the options, max_calls and max_objects apply.
Outcome RunLayer(const uint8_t* data, size_t size, const Options& options);

} // namespace ptmodel
