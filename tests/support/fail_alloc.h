// Test-only allocation control: make a chosen allocation fail, and count the
// blocks obtained with operator new that are still live.
//
// Works by replacing the global operator new/delete in the test executable,
// and for malloc either by replacing malloc/free too (glibc, no address
// sanitizer) or, when the suite is linked with the library's test-seam build
// (PROPTREE_TEST_SEAM, see src/core/alloc.h), through the hooks that build
// calls for its own malloc and free. A replacement reaches a shared library
// only where its allocations bind to the executable's definitions (ELF
// interposition); elsewhere Supported() is false and tests that need it skip
// with that reason.
#pragma once

#include <cstdint>
#include <functional>

namespace proptest {

// True where a failure armed here reaches the library's operator new.
bool NewFailuresSupported();
// True where a failure armed here reaches the library's malloc.
bool MallocFailuresSupported();

// The nth operator new from now (1 = the next) throws std::bad_alloc.
void FailNthNew(uint64_t n);
// The nth malloc from now (1 = the next) returns null.
void FailNthMalloc(uint64_t n);
// Cancels both.
void DisarmAllocFailures();
// True when an armed failure has been handed out since the last arming.
bool AllocFailureFired();

// True where LiveNewBlocks() sees the library's own allocations.
bool NewCountsSupported();
// operator new blocks allocated and not yet deleted: the executable's, and
// the library's where NewCountsSupported().
int64_t LiveNewBlocks();

// Runs `op` once with each operator new it makes failing in turn, the first,
// then the second, and so on, until a run completes. After every failed run
// `check` is called (with the number of the failing allocation) to inspect
// the state the failure left. Returns how many runs failed.
uint64_t ForEachNewFailure(const std::function<void()>& op,
                           const std::function<void(uint64_t)>& check);

// True where LiveMallocBlocks() counts exactly the library's own malloc
// blocks (the test-seam build).
bool MallocCountsSupported();
// Blocks the library obtained with malloc and has not freed, where
// MallocCountsSupported(); 0 elsewhere.
int64_t LiveMallocBlocks();

// Disarms on scope exit, so a failing assertion cannot leave a trap armed.
struct ScopedDisarm {
    ScopedDisarm() = default;
    ScopedDisarm(const ScopedDisarm&) = delete;
    ScopedDisarm& operator=(const ScopedDisarm&) = delete;
    ~ScopedDisarm() { DisarmAllocFailures(); }
};

} // namespace proptest
