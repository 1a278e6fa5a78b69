// Allocation counting for the benchmarks.
//
// The benchmark executable replaces the global operator new/delete (and, with
// glibc outside the address sanitizer, malloc/free). The library is a shared
// object, so its allocations bind to these definitions too (ELF
// interposition) and every object, node, container and value buffer it makes
// is counted. Where that does not hold, CountsReachLibrary() is false and the
// allocation counters read 0.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace bench {

struct AllocCounts {
    uint64_t news = 0;    // operator new calls
    uint64_t mallocs = 0; // malloc, calloc and realloc calls (value buffers)
    uint64_t bytes = 0;   // bytes asked for by all of them (realloc: the new size)

    uint64_t Total() const { return news + mallocs; }
};

AllocCounts Counts();

inline AllocCounts operator-(const AllocCounts& a, const AllocCounts& b)
{
    return AllocCounts{a.news - b.news, a.mallocs - b.mallocs, a.bytes - b.bytes};
}

// Whether malloc is counted as well as operator new.
bool MallocCounted();

// Records the size of every operator new while alive: used to learn the real
// size of each kind of object and node without looking inside the library.
class NewSizeTrace {
public:
    NewSizeTrace();
    ~NewSizeTrace();
    NewSizeTrace(const NewSizeTrace&) = delete;
    NewSizeTrace& operator=(const NewSizeTrace&) = delete;

    const std::vector<size_t>& Sizes() const { return sizes_; }

private:
    std::vector<size_t> sizes_;
};

// Records every allocation and every release while alive, with the block's
// address: the exact trace a piece of the library's work makes, for a floor
// that replays it. One at a time.
struct AllocEvent {
    enum Op : uint8_t { New, Malloc, Delete, Free, Other };
    Op op;
    size_t size;     // New and Malloc
    const void* ptr; // the block made or given back
};

class EventTrace {
public:
    EventTrace();
    ~EventTrace();
    EventTrace(const EventTrace&) = delete;
    EventTrace& operator=(const EventTrace&) = delete;

    const std::vector<AllocEvent>& Events() const { return events_; }

private:
    std::vector<AllocEvent> events_;
};

} // namespace bench
