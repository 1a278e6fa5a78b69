// How the costs grow with size, fitted by Google Benchmark (the "_BigO" and
// "_RMS" lines): deep copies are linear in the records, sorts n log n, and a
// step of a key enumeration is constant. Each also counts its allocations:
// the sorts and the enumeration steps must make none (allocs/op 0).
// Positional list access and key lookups are fitted in bench_ops.cpp.
#include <string>

#include "workload.h"

namespace bench {
namespace {

void ReportAllocsPerOp(benchmark::State& s, uint64_t allocs)
{
    s.counters["allocs/op"] = benchmark::Counter(double(allocs), benchmark::Counter::kAvgIterations);
}

// PropArray_Assign of an array of n records into a fresh, empty array.
void CopyArray(benchmark::State& s, Mode m)
{
    const size_t n = size_t(s.range(0));
    PropHandle source = BuildContainer(Container::Array, m, n, {});
    for (auto _ : s) {
        PropHandle target = nullptr;
        BENCH_OK(PropArray_Create(&target));
        PropArray_AddRef(target);
        const auto t0 = Clock::now();
        BENCH_OK(PropArray_Assign(target, source));
        const auto t1 = Clock::now();
        s.SetIterationTime(Seconds(t0, t1));
        PropArray_Release(target);
        ConsolidateHeap();
    }
    s.SetComplexityN(int64_t(n));
    PropArray_Release(source);
}

// PropArray_Sort / PropList_Sort of n records in a random key order, the
// ordering function reading key 0 through the exports.
void Sort(benchmark::State& s, Container c, Mode m)
{
    const size_t n = size_t(s.range(0));
    const std::vector<int32_t> keys = Shuffled(n, 17);
    std::vector<PropHandle> records(n);
    for (size_t i = 0; i < n; ++i) {
        records[i] = NewRecord(m, i, keys[i]);
        Property_AddRef(records[i]);
    }
    PropHandle h = nullptr;
    if (c == Container::Array)
        BENCH_OK(PropArray_Create(&h));
    else
        BENCH_OK(PropList_Create(&h));
    PropList_AddRef(h);
    for (PropHandle r : records)
        BENCH_OK(c == Container::Array ? PropArray_PushBack(h, r) : PropList_PushBack(h, r));
    uint64_t allocs = 0;
    for (auto _ : s) {
        // Back to the unsorted order: the list is refilled, the array reset
        // slot by slot (neither is timed).
        if (c == Container::Array) {
            for (size_t i = 0; i < n; ++i)
                BENCH_OK(PropArray_SetItemAt(h, i, records[i]));
        } else {
            BENCH_OK(PropList_Clear(h));
            for (PropHandle r : records)
                BENCH_OK(PropList_PushBack(h, r));
        }
        const AllocCounts a0 = Counts();
        const auto t0 = Clock::now();
        BENCH_OK(c == Container::Array ? PropArray_Sort(h, LessByKey0) : PropList_Sort(h, LessByKey0));
        const auto t1 = Clock::now();
        allocs += (Counts() - a0).Total();
        s.SetIterationTime(Seconds(t0, t1));
    }
    ReportAllocsPerOp(s, allocs);
    s.SetComplexityN(int64_t(n));
    PropList_Release(h);
    for (PropHandle r : records)
        Property_Release(r);
}

// Property_EnumKeysNext over a record of n keys, one step per iteration;
// past the last key the enumeration is ended and begun again, and what that
// allocates is left out of the count.
void EnumKeys(benchmark::State& s, Mode m)
{
    const uint64_t n = uint64_t(s.range(0));
    PropHandle r = nullptr;
    BENCH_OK(Property_Create(&r, FixedByte(m)));
    Property_AddRef(r);
    PropHandle v = nullptr;
    BENCH_OK(PropValue_Create(&v));
    for (uint64_t k = 0; k < n; ++k)
        BENCH_OK(Property_SetValue(r, m == Mode::Map ? k * 977 : k, v));
    uint64_t index = 0;
    uint64_t key = 0;
    BENCH_OK(Property_EnumKeysBegin(r, &index, &key));
    uint64_t excluded = 0;
    const AllocCounts before = Counts();
    for (auto _ : s) {
        const PropResult res = Property_EnumKeysNext(r, index, &key);
        benchmark::DoNotOptimize(key);
        if (res != PROP_S_OK) {
            const AllocCounts a = Counts();
            BENCH_OK(Property_EnumKeysEnd(r, index));
            BENCH_OK(Property_EnumKeysBegin(r, &index, &key));
            excluded += (Counts() - a).Total();
        }
    }
    ReportAllocsPerOp(s, (Counts() - before).Total() - excluded);
    s.SetComplexityN(int64_t(n));
    BENCH_OK(Property_EnumKeysEnd(r, index));
    Property_Release(r);
}

const bool registered = [] {
    for (Mode m : {Mode::Fixed, Mode::Map}) {
        const std::string mode = m == Mode::Fixed ? "fixed" : "map";
        Register(benchmark::RegisterBenchmark(("scaling/PropArray_Assign/" + mode).c_str(), CopyArray, m))
            ->RangeMultiplier(10)
            ->Range(1000, 100000)
            ->UseManualTime()
            ->Unit(benchmark::kMicrosecond)
            ->Complexity(benchmark::oN);
        for (Container c : {Container::Array, Container::List})
            Register(benchmark::RegisterBenchmark(
                         ("scaling/" + std::string(c == Container::Array ? "PropArray_Sort/" : "PropList_Sort/") + mode)
                             .c_str(),
                         Sort, c, m))
                ->RangeMultiplier(10)
                ->Range(1000, 100000)
                ->UseManualTime()
                ->Unit(benchmark::kMicrosecond)
                ->Complexity(benchmark::oNLogN);
        Register(benchmark::RegisterBenchmark(("scaling/Property_EnumKeysNext/" + mode).c_str(), EnumKeys, m))
            ->RangeMultiplier(8)
            ->Range(8, 4096)
            ->Complexity(benchmark::o1);
    }
    return true;
}();

} // namespace
} // namespace bench
