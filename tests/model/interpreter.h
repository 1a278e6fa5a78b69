// Turns bytes into a sequence of calls over a small pool of handles, makes
// each call on the library and on the model (model.h), and compares the
// answers, what the calls wrote out, and then the whole state reachable from
// the pool (value records and contents, record keys and sizes, items, and
// every object's reference count). Used by the model tests with fixed seeds
// and inputs, and by the fuzz target.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace ptmodel {

struct Options {
    // Calls whose first handle names a live object of another kind, and copy
    // sources of another kind: answered PROP_E_INVALIDHANDLE, nothing changed.
    // Also lets containers store handles of any kind.
    bool wrong_kind_calls = true;
    // An ordering function that tries to change the container being sorted:
    // answered PROP_E_INVALIDARG, nothing changed.
    bool mutate_during_sort = true;
    // Bounds that keep one input quick.
    size_t max_calls = 4000;
    size_t max_objects = 300;
};

struct Outcome {
    // Empty when the library and the model agreed throughout.
    std::string difference;
    // The calls made (for reports) and whether every object died at the end.
    size_t calls = 0;
    bool all_released = true;
    // How often each kind of call was made, by the names differences use.
    std::map<std::string, size_t> made;
};

// Runs the calls `size` bytes at `data` encode, then releases the pool.
Outcome Run(const uint8_t* data, size_t size, const Options& options);

// The bytes a seed stands for (a fixed generator, the same everywhere).
std::vector<uint8_t> SeedBytes(uint32_t seed, size_t length);

} // namespace ptmodel
