// Building, deep copying and destroying whole trees, each beside its
// allocation floor: "floor/<name>" does only the allocations that <name>'s
// objects force, so the ratio of the two is the library's own overhead.
#include <string>

#include "workload.h"

namespace bench {
namespace {

constexpr size_t kRecords = 10000;

const char* Name(Mode m) { return m == Mode::Fixed ? "fixed" : "map"; }
const char* Name(Container c) { return c == Container::List ? "list" : "array"; }
const char* Name(Heap h) { return h == Heap::Warm ? "warm" : "cold"; }

// ---- Building -----------------------------------------------------------------
// The tree is released and the heap consolidated outside the timing: left
// alone, the merging of the freed blocks would land in the next build.

void Build(benchmark::State& s, Container c, Mode m, Heap heap)
{
    Meter meter;
    for (auto _ : s) {
        if (heap == Heap::Cold)
            MakeHeapCold();
        meter.Start();
        const auto t0 = Clock::now();
        PropHandle h = BuildContainer(c, m, kRecords, {});
        const auto t1 = Clock::now();
        meter.Stop();
        s.SetIterationTime(Seconds(t0, t1));
        ReleaseContainer(c, h);
        ConsolidateHeap();
    }
    meter.Report(s);
}

// Times the floor's allocations alone; freeing them (in allocation order)
// and consolidating the heap stay outside the timing.
void AllocateFloor(benchmark::State& s, const FloorPlan& plan, Heap heap)
{
    const std::vector<uint32_t> order = FreeSequence(plan, {});
    FloorHeap floor(plan);
    Meter meter;
    for (auto _ : s) {
        if (heap == Heap::Cold)
            MakeHeapCold();
        meter.Start();
        const auto t0 = Clock::now();
        floor.AllocateAll();
        const auto t1 = Clock::now();
        meter.Stop();
        s.SetIterationTime(Seconds(t0, t1));
        floor.PrepareFree(order);
        floor.FreeAll();
        ConsolidateHeap();
    }
    meter.Report(s);
}

void BuildFloor(benchmark::State& s, Container c, Mode m, Heap heap)
{
    AllocateFloor(s, ContainerPlan(c, m, kRecords, Shape::Build), heap);
}

// ---- Deep copy ------------------------------------------------------------------
// Each copy goes into a fresh, empty target, so the copy pays for every block
// it needs; the target is destroyed outside the timing.

enum class CopyOf { Root, List, Array };

const char* Name(CopyOf k)
{
    switch (k) {
    case CopyOf::Root:
        return "Property_Assign";
    case CopyOf::List:
        return "PropList_Assign";
    default:
        return "PropArray_Assign";
    }
}

PropHandle BuildSource(CopyOf kind, Mode m)
{
    switch (kind) {
    case CopyOf::Root:
        return BuildRoot(m, kRecords);
    case CopyOf::List:
        return BuildContainer(Container::List, m, kRecords, {});
    default:
        return BuildContainer(Container::Array, m, kRecords, {});
    }
}

void Copy(benchmark::State& s, CopyOf kind, Mode m, Heap heap)
{
    PropHandle source = BuildSource(kind, m);
    Meter meter;
    for (auto _ : s) {
        PropHandle target = nullptr;
        if (kind == CopyOf::Root)
            BENCH_OK(Property_Create(&target, 0));
        else if (kind == CopyOf::List)
            BENCH_OK(PropList_Create(&target));
        else
            BENCH_OK(PropArray_Create(&target));
        Property_AddRef(target); // the eight counting functions accept any kind
        if (heap == Heap::Cold)
            MakeHeapCold();
        meter.Start();
        const auto t0 = Clock::now();
        if (kind == CopyOf::Root)
            BENCH_OK(Property_Assign(target, source));
        else if (kind == CopyOf::List)
            BENCH_OK(PropList_Assign(target, source));
        else
            BENCH_OK(PropArray_Assign(target, source));
        const auto t1 = Clock::now();
        meter.Stop();
        s.SetIterationTime(Seconds(t0, t1));
        Property_Release(target);
        ConsolidateHeap();
    }
    Property_Release(source);
    meter.Report(s);
}

void CopyFloor(benchmark::State& s, CopyOf kind, Mode m, Heap heap)
{
    // The same source lies below, so that the floor starts from the heap the
    // copy starts from.
    PropHandle source = BuildSource(kind, m);
    const FloorPlan plan = kind == CopyOf::Root   ? RootCopyPlan(m, kRecords)
                           : kind == CopyOf::List ? ContainerPlan(Container::List, m, kRecords, Shape::Copy)
                                                  : ContainerPlan(Container::Array, m, kRecords, Shape::Copy);
    AllocateFloor(s, plan, heap);
    Property_Release(source);
}

// ---- Destroying -----------------------------------------------------------------
// The last Release of a container frees the whole tree. The heap is
// consolidated before the clock starts and again before it stops, so the
// merging that glibc defers is inside the timing. "sorted" frees the records
// in the order of a sort by a random key instead of the order they were made.

enum class FreeOrder { Allocation, Sorted };

const char* Name(FreeOrder o) { return o == FreeOrder::Allocation ? "alloc_order" : "sorted_order"; }

void Destroy(benchmark::State& s, Container c, Mode m, FreeOrder order)
{
    const std::vector<int32_t> keys = Shuffled(kRecords, 42);
    for (auto _ : s) {
        PropHandle h = BuildContainer(c, m, kRecords, keys);
        if (order == FreeOrder::Sorted) {
            if (c == Container::List)
                BENCH_OK(PropList_Sort(h, LessByKey0));
            else
                BENCH_OK(PropArray_Sort(h, LessByKey0));
        }
        ConsolidateHeap();
        const auto t0 = Clock::now();
        ReleaseContainer(c, h);
        ConsolidateHeap();
        const auto t1 = Clock::now();
        s.SetIterationTime(Seconds(t0, t1));
    }
}

void DestroyFloor(benchmark::State& s, Container c, Mode m, FreeOrder order)
{
    const FloorPlan plan = ContainerPlan(c, m, kRecords, Shape::Build);
    // Sorting by key k puts the record made with key k at position k: the
    // records are visited in the inverse of the key permutation.
    std::vector<int32_t> visit;
    if (order == FreeOrder::Sorted) {
        const std::vector<int32_t> keys = Shuffled(kRecords, 42);
        visit.resize(kRecords);
        for (size_t i = 0; i < kRecords; ++i)
            visit[size_t(keys[i])] = int32_t(i);
    }
    const std::vector<uint32_t> sequence = FreeSequence(plan, visit);
    FloorHeap floor(plan);
    for (auto _ : s) {
        floor.AllocateAll();
        floor.PrepareFree(sequence);
        ConsolidateHeap();
        const auto t0 = Clock::now();
        floor.FreeAll();
        ConsolidateHeap();
        const auto t1 = Clock::now();
        s.SetIterationTime(Seconds(t0, t1));
    }
}

template <class Fn, class... Args>
void Pair(const std::string& name, Fn lib, Fn floor, Args... args)
{
    Register(benchmark::RegisterBenchmark(name.c_str(), lib, args...))->UseManualTime()->Unit(benchmark::kMicrosecond);
    Register(benchmark::RegisterBenchmark(("floor/" + name).c_str(), floor, args...))
        ->UseManualTime()
        ->Unit(benchmark::kMicrosecond);
}

const bool registered = [] {
    const std::string n = "/" + std::to_string(kRecords);
    for (Heap heap : {Heap::Warm, Heap::Cold})
        for (Container c : {Container::List, Container::Array})
            for (Mode m : {Mode::Fixed, Mode::Map})
                Pair(std::string("build/") + Name(c) + "/" + Name(m) + "/" + Name(heap) + n, Build, BuildFloor, c, m,
                     heap);
    for (CopyOf k : {CopyOf::Root, CopyOf::List, CopyOf::Array})
        for (Mode m : {Mode::Fixed, Mode::Map})
            Pair(std::string("copy/") + Name(k) + "/" + Name(m) + "/warm" + n, Copy, CopyFloor, k, m, Heap::Warm);
    for (Mode m : {Mode::Fixed, Mode::Map})
        Pair(std::string("copy/") + Name(CopyOf::Root) + "/" + Name(m) + "/cold" + n, Copy, CopyFloor, CopyOf::Root,
             m, Heap::Cold);
    for (Container c : {Container::List, Container::Array})
        for (Mode m : {Mode::Fixed, Mode::Map})
            for (FreeOrder o : {FreeOrder::Allocation, FreeOrder::Sorted})
                Pair(std::string("destroy/") + Name(c) + "/" + Name(m) + "/" + Name(o) + n, Destroy, DestroyFloor, c,
                     m, o);
    return true;
}();

} // namespace
} // namespace bench
