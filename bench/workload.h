// The trees the benchmarks build, copy and destroy through the public
// interface, and the allocation floor each one is compared with.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "proptree.h"

#include "alloc_count.h"

namespace bench {

[[noreturn]] void Fail(const char* what, PropResult r, const char* file, int line);

// A refused call would time the refusal instead of the work: stop the run.
#define BENCH_OK(expr) \
    do { \
        const PropResult bench_r_ = (expr); \
        if (!PROP_SUCCEEDED(bench_r_)) \
            ::bench::Fail(#expr, bench_r_, __FILE__, __LINE__); \
    } while (0)

enum class Mode { Fixed, Map };
enum class Container { List, Array };
enum class Heap { Warm, Cold };

inline PropBool FixedByte(Mode m) { return m == Mode::Fixed ? 1 : 0; }

// ---- Records --------------------------------------------------------------
// Every record has keys 0..7: integers (type id 3) under 0..3, key 0 being the
// sort key, and strings (type id 12, 8 to 23 characters) under 4..7.
constexpr uint64_t kFields = 8;
constexpr uint64_t kIntFields = 4;

// The string stored under `key` (4..7) of record `i`.
const char* FieldString(size_t i, uint64_t key);

// A new record (count 0) filled with the eight fields; `sort_key` goes under 0.
PropHandle NewRecord(Mode m, size_t i, int32_t sort_key);

// A list or array of `n` such records, held by the caller (count 1). Record
// i gets sort key keys[i], or i when `keys` is empty.
PropHandle BuildContainer(Container c, Mode m, size_t n, const std::vector<int32_t>& keys);
void ReleaseContainer(Container c, PropHandle h);

// A map-mode record with a name (type id 12) under key 1 and, under key 2, a
// value of type id 11 holding a private copy of a list of `n` records: the
// shape of a typical request. Held by the caller.
PropHandle BuildRoot(Mode m, size_t n);

// The ordering the sorts use, read through the exports: key 0 as an int.
PropBool LessByKey0(PropHandle a, PropHandle b);
// Number of LessByKey0 calls so far.
uint64_t Compares();

// A permutation of 0..n-1, the same for the same seed.
std::vector<int32_t> Shuffled(size_t n, uint64_t seed);

// ---- Heap helpers -----------------------------------------------------------

// glibc keeps small freed blocks unmerged until the next large request; make
// that request, so freeing work is paid where it was caused.
void ConsolidateHeap();
// Keeps freed pages mapped (glibc would otherwise hand the top of the heap
// back after every large free, so that no heap ever stayed warm). Called
// once, before any benchmark runs.
void KeepHeapWarm();
// Gives free pages back to the system, so that the next build starts on a
// cold heap and pays the page faults.
void MakeHeapCold();
uint64_t MinorFaults();

// ---- The allocation floor --------------------------------------------------
// The bare allocations the object model forces for a workload: each object,
// each list or map node, one slot array per fixed-mode record, one buffer per
// string and one handle buffer per array, with the sizes the library really
// uses for each (learned once by tracing single operations). They are made in
// the order the library makes them and freed in the order its destruction
// frees them, because glibc's cost per call depends on what the previous
// frees left behind: an order of its own would give the floor another heap.
struct ObjectSizes {
    size_t value = 0;
    size_t record = 0;
    size_t list = 0;
    size_t array = 0;
    size_t list_node = 0;
    size_t map_node = 0;
};
const ObjectSizes& Sizes();

struct FloorAlloc {
    uint32_t size;
    bool c_heap; // malloc (a value buffer) rather than operator new
};

struct FloorPlan {
    std::vector<FloorAlloc> allocs;
    // Per record, what its destruction frees (values with their buffers, the
    // slot array or map nodes, the record), then what its container frees
    // once every record is gone (the list node).
    std::vector<std::vector<uint32_t>> record_frees;
    std::vector<std::vector<uint32_t>> node_frees;
    std::vector<uint32_t> container_frees; // last of all
};

enum class Shape { Build, Copy };

// What BuildContainer allocates (Shape::Build), or what a copy of such a
// container into an existing empty one allocates (Shape::Copy).
FloorPlan ContainerPlan(Container c, Mode m, size_t n, Shape shape);
// What a copy of BuildRoot's record into an existing record allocates.
FloorPlan RootCopyPlan(Mode m, size_t n);

// The order of the frees: the records in `record_order` (empty: the order
// they were made), as the destruction of their container visits them.
std::vector<uint32_t> FreeSequence(const FloorPlan& plan, const std::vector<int32_t>& record_order);

// Carries out a plan with nothing but allocation calls. The blocks to free
// are lined up in their order first (outside the timing), so that freeing in
// a scattered order does not also pay for scattered reads of the plan.
class FloorHeap {
public:
    explicit FloorHeap(const FloorPlan& plan) : plan_(plan), ptrs_(plan.allocs.size()) {}
    void AllocateAll();
    void PrepareFree(const std::vector<uint32_t>& sequence);
    void FreeAll();

private:
    struct Block {
        void* p;
        bool c_heap;
    };
    const FloorPlan& plan_;
    std::vector<void*> ptrs_;
    std::vector<Block> to_free_;
};

// ---- Measuring ---------------------------------------------------------------

using Clock = std::chrono::steady_clock;

// Every benchmark reports the smallest of its repetitions as well: on a
// shared or virtual machine the slow repetitions measure the neighbours.
double Smallest(const std::vector<double>& v);
benchmark::internal::Benchmark* Register(benchmark::internal::Benchmark* b);

inline double Seconds(Clock::time_point a, Clock::time_point b)
{
    return std::chrono::duration<double>(b - a).count();
}

// Sums allocations and page faults over the timed parts of a benchmark and
// reports them per iteration.
class Meter {
public:
    void Start()
    {
        faults_at_ = MinorFaults();
        allocs_at_ = Counts();
    }
    void Stop()
    {
        allocs_ += (Counts() - allocs_at_).Total();
        faults_ += MinorFaults() - faults_at_;
    }
    void Report(benchmark::State& s) const
    {
        s.counters["allocs/op"] = benchmark::Counter(double(allocs_), benchmark::Counter::kAvgIterations);
        s.counters["faults/op"] = benchmark::Counter(double(faults_), benchmark::Counter::kAvgIterations);
    }

private:
    uint64_t faults_at_ = 0;
    AllocCounts allocs_at_;
    uint64_t allocs_ = 0;
    uint64_t faults_ = 0;
};

} // namespace bench
