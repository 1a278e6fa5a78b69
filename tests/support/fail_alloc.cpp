/*
 * Makes a chosen allocation fail and counts the blocks still held, so that tests can look at what
 * a failed allocation leaves behind. The replaced operator new and delete go through counted
 * helpers, while malloc has a countdown of its own, run by the replaced malloc or by the seam
 * hooks. A test arms a countdown, runs the code and asks whether the failure fired before it arms
 * again, because arming clears that flag. ForEachNewFailure turns this into a loop that moves the
 * failing allocation one further on each run.
 */
#include "fail_alloc.h"

#include <cstdlib>
#include <new>

#if defined(__has_feature)
#  if __has_feature(address_sanitizer)
#    define PROPTEST_ASAN 1
#  endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#  define PROPTEST_ASAN 1
#endif

// glibc's own allocator entry points, so that replacing malloc below does not
// recurse. Under the address sanitizer the runtime owns malloc and nothing
// here replaces it.
// With the test seam the library's mallocs arrive through the hooks below,
// and nothing else needs replacing (doing both would count each twice).
#if defined(__GLIBC__) && !defined(PROPTEST_ASAN) && !defined(PROPTREE_TEST_SEAM)
#  define PROPTEST_WRAP_MALLOC 1
extern "C" void* __libc_malloc(size_t);
extern "C" void __libc_free(void*);
#endif

namespace {

// Plain globals: the tests run on one thread.
uint64_t g_new_countdown = 0;
uint64_t g_malloc_countdown = 0;
int64_t g_live_new = 0;
int64_t g_live_malloc = 0;
bool g_fired = false;

// Size 0 is raised to 1 so that null means failure and nothing else. With malloc replaced, this
// goes straight to glibc, so an operator new does not also use up a step of the malloc countdown.
void* RawAlloc(size_t n)
{
#if defined(PROPTEST_WRAP_MALLOC)
    return __libc_malloc(n ? n : 1);
#else
    return std::malloc(n ? n : 1);
#endif
}

void RawFree(void* p)
{
#if defined(PROPTEST_WRAP_MALLOC)
    __libc_free(p);
#else
    std::free(p);
#endif
}

// Armed with 3, the countdown passes two calls at 2 and 1 and trips on the third at 0. As 0 also
// means disarmed, one arming fails one allocation.
bool Trips(uint64_t& countdown)
{
    if (countdown == 0)
        return false;
    if (--countdown != 0)
        return false;
    g_fired = true;
    return true;
}

void* CountedNew(size_t n)
{
    // Tested before allocating, so an injected failure leaves no block behind and the live count
    // as it was.
    if (Trips(g_new_countdown))
        throw std::bad_alloc();
    void* p = RawAlloc(n);
    if (!p)
        throw std::bad_alloc();
    ++g_live_new;
    return p;
}

void* CountedNewNoThrow(size_t n) noexcept
{
    if (Trips(g_new_countdown))
        return nullptr;
    void* p = RawAlloc(n);
    if (p)
        ++g_live_new;
    return p;
}

void CountedDelete(void* p) noexcept
{
    if (!p)
        return;
    --g_live_new;
    RawFree(p);
}

} // namespace

void* operator new(size_t n) { return CountedNew(n); }
void* operator new[](size_t n) { return CountedNew(n); }
void* operator new(size_t n, const std::nothrow_t&) noexcept { return CountedNewNoThrow(n); }
void* operator new[](size_t n, const std::nothrow_t&) noexcept { return CountedNewNoThrow(n); }
void operator delete(void* p) noexcept { CountedDelete(p); }
void operator delete[](void* p) noexcept { CountedDelete(p); }
void operator delete(void* p, size_t) noexcept { CountedDelete(p); }
void operator delete[](void* p, size_t) noexcept { CountedDelete(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { CountedDelete(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { CountedDelete(p); }

#if defined(PROPTREE_TEST_SEAM)
namespace orvane::test_seam {

void* Malloc(size_t n) noexcept
{
    if (Trips(g_malloc_countdown))
        return nullptr;
    void* p = std::malloc(n);
    if (p)
        ++g_live_malloc;
    return p;
}

void Free(void* p) noexcept
{
    if (p)
        --g_live_malloc;
    std::free(p);
}

} // namespace orvane::test_seam
#endif

#if defined(PROPTEST_WRAP_MALLOC)
extern "C" void* malloc(size_t n)
{
    if (Trips(g_malloc_countdown))
        return nullptr;
    return __libc_malloc(n);
}

extern "C" void free(void* p) { __libc_free(p); }
#endif

namespace proptest {

bool NewFailuresSupported()
{
#if defined(_WIN32) && !defined(PROPTREE_TEST_SEAM)
    return false; // the DLL carries its own C++ runtime and its own operator new
#else
    return true;
#endif
}

bool NewCountsSupported() { return NewFailuresSupported(); }

bool MallocFailuresSupported()
{
#if defined(PROPTEST_WRAP_MALLOC) || defined(PROPTREE_TEST_SEAM)
    return true;
#else
    return false;
#endif
}

void FailNthNew(uint64_t n)
{
    g_new_countdown = n;
    g_fired = false;
}

void FailNthMalloc(uint64_t n)
{
    g_malloc_countdown = n;
    g_fired = false;
}

bool AllocFailureFired() { return g_fired; }

bool MallocCountsSupported()
{
#if defined(PROPTREE_TEST_SEAM)
    return true;
#else
    return false;
#endif
}

int64_t LiveMallocBlocks() { return g_live_malloc; }

void DisarmAllocFailures()
{
    // The fired flag is left alone, so AllocFailureFired can still be asked after disarming.
    g_new_countdown = 0;
    g_malloc_countdown = 0;
}

int64_t LiveNewBlocks() { return g_live_new; }

uint64_t ForEachNewFailure(const std::function<void()>& op, const std::function<void(uint64_t)>& check)
{
    // Covers the ways out that the loop does not handle, such as another exception from op or
    // check.
    ScopedDisarm disarm;
    for (uint64_t n = 1;; ++n) {
        FailNthNew(n);
        try {
            op();
        } catch (const std::bad_alloc&) {
            DisarmAllocFailures();
            check(n);
            continue;
        }
        DisarmAllocFailures();
        // Run n completed, so n - 1 failed: an op with three allocations fails at 1, 2 and 3,
        // completes at 4 and gives 3. A run counts as failed when bad_alloc leaves op.
        return n - 1;
    }
}

} // namespace proptest
