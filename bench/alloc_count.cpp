#include "alloc_count.h"

#include <cstdlib>
#include <new>

#if defined(__has_feature)
#  if __has_feature(address_sanitizer)
#    define PROPTREE_BENCH_ASAN 1
#  endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#  define PROPTREE_BENCH_ASAN 1
#endif

// glibc's own entry points, so that the malloc replacement below does not
// recurse into itself.
#if defined(__GLIBC__) && !defined(PROPTREE_BENCH_ASAN)
#  define PROPTREE_BENCH_WRAP_MALLOC 1
extern "C" void* __libc_malloc(size_t);
extern "C" void* __libc_calloc(size_t, size_t);
extern "C" void* __libc_realloc(void*, size_t);
extern "C" void __libc_free(void*);
#endif

namespace {

// Plain counters: the benchmarks run on one thread.
uint64_t g_news = 0;
uint64_t g_mallocs = 0;
uint64_t g_bytes = 0;
std::vector<size_t>* g_trace = nullptr;

void* RawAlloc(size_t n)
{
#if defined(PROPTREE_BENCH_WRAP_MALLOC)
    return __libc_malloc(n ? n : 1);
#else
    return std::malloc(n ? n : 1);
#endif
}

void RawFree(void* p) noexcept
{
#if defined(PROPTREE_BENCH_WRAP_MALLOC)
    __libc_free(p);
#else
    std::free(p);
#endif
}

void Trace(size_t n)
{
    // Detach while recording: the vector's own growth goes through here.
    if (std::vector<size_t>* t = g_trace) {
        g_trace = nullptr;
        t->push_back(n);
        g_trace = t;
    }
}

void* CountedNew(size_t n)
{
    ++g_news;
    g_bytes += n;
    Trace(n);
    void* p = RawAlloc(n);
    if (!p)
        throw std::bad_alloc();
    return p;
}

void* CountedNewNoThrow(size_t n) noexcept
{
    ++g_news;
    g_bytes += n;
    return RawAlloc(n);
}

} // namespace

void* operator new(size_t n) { return CountedNew(n); }
void* operator new[](size_t n) { return CountedNew(n); }
void* operator new(size_t n, const std::nothrow_t&) noexcept { return CountedNewNoThrow(n); }
void* operator new[](size_t n, const std::nothrow_t&) noexcept { return CountedNewNoThrow(n); }
void operator delete(void* p) noexcept { RawFree(p); }
void operator delete[](void* p) noexcept { RawFree(p); }
void operator delete(void* p, size_t) noexcept { RawFree(p); }
void operator delete[](void* p, size_t) noexcept { RawFree(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { RawFree(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { RawFree(p); }

#if defined(PROPTREE_BENCH_WRAP_MALLOC)
extern "C" void* malloc(size_t n)
{
    ++g_mallocs;
    g_bytes += n;
    return __libc_malloc(n);
}

// Other libraries in the program (the peers compared with) also allocate
// through these two.
extern "C" void* calloc(size_t n, size_t size)
{
    ++g_mallocs;
    g_bytes += n * size;
    return __libc_calloc(n, size);
}

extern "C" void* realloc(void* p, size_t n)
{
    ++g_mallocs;
    g_bytes += n;
    return __libc_realloc(p, n);
}

extern "C" void free(void* p) { __libc_free(p); }
#endif

namespace bench {

AllocCounts Counts() { return AllocCounts{g_news, g_mallocs, g_bytes}; }

bool MallocCounted()
{
#if defined(PROPTREE_BENCH_WRAP_MALLOC)
    return true;
#else
    return false;
#endif
}

NewSizeTrace::NewSizeTrace() { g_trace = &sizes_; }
NewSizeTrace::~NewSizeTrace() { g_trace = nullptr; }

} // namespace bench
