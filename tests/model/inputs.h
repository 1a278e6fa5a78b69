// The stored fuzz inputs (fuzz/corpus, fuzz/regressions), built into the
// test program.
#pragma once

#include <cstddef>

namespace ptmodel {

struct StoredInput {
    const char* name; // "corpus/<file>" or "regressions/<file>"
    const unsigned char* bytes;
    size_t size;
};

// Ends with an entry whose name is null.
extern const StoredInput kStoredInputs[];

} // namespace ptmodel
