#include "alloc_count.h"

#include <cstdint>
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

// The malloc replacement below hands every call on to the allocator the
// program would have used without it: glibc's, or one preloaded with
// LD_PRELOAD (jemalloc, tcmalloc, mimalloc), found as the next definition of
// each name after this program's own.
#if defined(__GLIBC__) && !defined(PROPTREE_BENCH_ASAN)
#  define PROPTREE_BENCH_WRAP_MALLOC 1
#  include <dlfcn.h>
#endif

namespace {

#if defined(PROPTREE_BENCH_WRAP_MALLOC)
using MallocFn = void* (*)(size_t);
using CallocFn = void* (*)(size_t, size_t);
using ReallocFn = void* (*)(void*, size_t);
using FreeFn = void (*)(void*);

void* FindThenMalloc(size_t n);
void* FindThenCalloc(size_t n, size_t size);
void* FindThenRealloc(void* p, size_t n);
void FindThenFree(void* p);

// Filled in at the first call, which is made before main, before any block
// exists.
MallocFn g_next_malloc = FindThenMalloc;
CallocFn g_next_calloc = FindThenCalloc;
ReallocFn g_next_realloc = FindThenRealloc;
FreeFn g_next_free = FindThenFree;

// What the lookup itself allocates, if dlsym allocates at all, comes from
// here and is never given back; only then do free and realloc check for it.
alignas(64) unsigned char g_boot[4096];
size_t g_boot_used = 0;
bool g_finding = false;
FreeFn g_real_free = nullptr;
ReallocFn g_real_realloc = nullptr;

bool FromBoot(const void* p)
{
    return uintptr_t(p) - uintptr_t(g_boot) < sizeof g_boot;
}

void* BootAlloc(size_t n)
{
    const size_t at = (g_boot_used + 15) & ~size_t(15);
    if (n > sizeof g_boot - at)
        return nullptr;
    g_boot_used = at + n;
    return g_boot + at;
}

void CheckedFree(void* p)
{
    if (!FromBoot(p))
        g_real_free(p);
}

void* CheckedRealloc(void* p, size_t n)
{
    return FromBoot(p) ? nullptr : g_real_realloc(p, n);
}

void FindNext()
{
    g_finding = true;
    auto m = reinterpret_cast<MallocFn>(dlsym(RTLD_NEXT, "malloc"));
    auto c = reinterpret_cast<CallocFn>(dlsym(RTLD_NEXT, "calloc"));
    auto r = reinterpret_cast<ReallocFn>(dlsym(RTLD_NEXT, "realloc"));
    auto f = reinterpret_cast<FreeFn>(dlsym(RTLD_NEXT, "free"));
    g_finding = false;
    if (!m || !c || !r || !f)
        __builtin_trap();
    g_real_free = f;
    g_real_realloc = r;
    g_next_malloc = m;
    g_next_calloc = c;
    g_next_realloc = g_boot_used ? CheckedRealloc : r;
    g_next_free = g_boot_used ? CheckedFree : f;
}

void* FindThenMalloc(size_t n)
{
    if (g_finding)
        return BootAlloc(n);
    FindNext();
    return g_next_malloc(n);
}

void* FindThenCalloc(size_t n, size_t size)
{
    if (g_finding)
        return size && n > sizeof g_boot / size ? nullptr : BootAlloc(n * size); // static: already zero
    FindNext();
    return g_next_calloc(n, size);
}

void* FindThenRealloc(void* p, size_t n)
{
    if (g_finding)
        return nullptr;
    FindNext();
    return g_next_realloc(p, n);
}

void FindThenFree(void* p)
{
    if (!p || g_finding)
        return;
    FindNext();
    g_next_free(p);
}
#endif

// Plain counters: the benchmarks run on one thread.
uint64_t g_news = 0;
uint64_t g_mallocs = 0;
uint64_t g_bytes = 0;
std::vector<size_t>* g_trace = nullptr;
std::vector<bench::AllocEvent>* g_events = nullptr;

// Out of line: while no trace records, each call pays one load and one
// test for it, and no register saves.
[[gnu::noinline, gnu::cold]] void RecordEvent(bench::AllocEvent::Op op, size_t n, const void* p)
{
    // Releasing null is no event.
    if (!p && (op == bench::AllocEvent::Delete || op == bench::AllocEvent::Free))
        return;
    // Detached while recording, as Trace below.
    std::vector<bench::AllocEvent>* e = g_events;
    g_events = nullptr;
    e->push_back(bench::AllocEvent{op, n, p});
    g_events = e;
}

inline void Event(bench::AllocEvent::Op op, size_t n, const void* p)
{
    if (__builtin_expect(g_events != nullptr, 0))
        RecordEvent(op, n, p);
}

void* RawAlloc(size_t n)
{
#if defined(PROPTREE_BENCH_WRAP_MALLOC)
    return g_next_malloc(n ? n : 1);
#else
    return std::malloc(n ? n : 1);
#endif
}

void RawFree(void* p) noexcept
{
#if defined(PROPTREE_BENCH_WRAP_MALLOC)
    g_next_free(p);
#else
    std::free(p);
#endif
}

void Trace(size_t n)
{
    // Detach while recording: the vector's own growth goes through here.
    if (std::vector<size_t>* t = g_trace) {
        g_trace = nullptr;
        // If this grows the vector, CountedNew runs again and finds g_trace null: the growth is
        // counted in g_news but not recorded.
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
    Event(bench::AllocEvent::New, n, p);
    return p;
}

void* CountedNewNoThrow(size_t n) noexcept
{
    ++g_news;
    g_bytes += n;
    void* p = RawAlloc(n);
    Event(bench::AllocEvent::New, n, p);
    return p;
}

void CountedDelete(void* p) noexcept
{
    Event(bench::AllocEvent::Delete, 0, p);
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

#if defined(PROPTREE_BENCH_WRAP_MALLOC)
extern "C" void* malloc(size_t n)
{
    ++g_mallocs;
    g_bytes += n;
    void* p = g_next_malloc(n);
    Event(bench::AllocEvent::Malloc, n, p);
    return p;
}

// Other libraries in the program (the peers compared with) also allocate
// through these two.
extern "C" void* calloc(size_t n, size_t size)
{
    ++g_mallocs;
    g_bytes += n * size;
    Event(bench::AllocEvent::Other, n * size, nullptr);
    return g_next_calloc(n, size);
}

extern "C" void* realloc(void* p, size_t n)
{
    ++g_mallocs;
    g_bytes += n;
    Event(bench::AllocEvent::Other, n, p);
    return g_next_realloc(p, n);
}

extern "C" void free(void* p)
{
    Event(bench::AllocEvent::Free, 0, p);
    g_next_free(p);
}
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

// Traces do not nest: a second one takes over the pointer, and the end of either stops the
// recording.
NewSizeTrace::NewSizeTrace() { g_trace = &sizes_; }
NewSizeTrace::~NewSizeTrace() { g_trace = nullptr; }

EventTrace::EventTrace()
{
    events_.reserve(1024);
    g_events = &events_;
}
EventTrace::~EventTrace() { g_events = nullptr; }

} // namespace bench
