// Sorting 10k records by key 0, read through the exports inside the ordering
// function. "floor/" runs the standard library's sort (std::sort for the
// array, std::list::sort for the list) over the same handles with the same
// ordering function, so the ratio is the cost of the library's own sort.
#include <algorithm>
#include <list>
#include <string>

#include "workload.h"

namespace bench {
namespace {

constexpr size_t kItems = 10000;

// Records made in a random key order, held by the benchmark so that
// refilling a container never destroys one.
class Records {
public:
    explicit Records(Mode m) : handles_(kItems)
    {
        // Same count and seed as in SortPlainKeys, so both start from the same key order.
        const std::vector<int32_t> keys = Shuffled(kItems, 99);
        for (size_t i = 0; i < kItems; ++i) {
            handles_[i] = NewRecord(m, i, keys[i]);
            // The reference taken here is given back in the destructor, after the container under
            // test has been released.
            Property_AddRef(handles_[i]);
        }
    }
    ~Records()
    {
        for (PropHandle h : handles_)
            Property_Release(h);
    }
    // A copy would release the same handles a second time.
    Records(const Records&) = delete;
    Records& operator=(const Records&) = delete;

    const std::vector<PropHandle>& Handles() const { return handles_; }

private:
    std::vector<PropHandle> handles_;
};

// Fails only if second orders strictly before first: keys 0 and 1 pass, 1 and 0 fail, and equal
// keys pass.
void CheckSorted(PropHandle first, PropHandle second)
{
    if (LessByKey0(second, first))
        Fail("sorted order", PROP_E_INVALIDARG, __FILE__, __LINE__);
}

void ReportCompares(benchmark::State& s, uint64_t compares)
{
    // kAvgIterations divides the sum by the iteration count: 360000 compares over 3 iterations
    // show as 120000.
    s.counters["compares/op"] = benchmark::Counter(double(compares), benchmark::Counter::kAvgIterations);
}

void SortArray(benchmark::State& s, Mode m)
{
    Records records(m);
    PropHandle a = nullptr;
    BENCH_OK(PropArray_Create(&a));
    PropArray_AddRef(a);
    for (PropHandle h : records.Handles())
        BENCH_OK(PropArray_PushBack(a, h));
    uint64_t compares = 0;
    for (auto _ : s) {
        // Puts the unsorted order back by overwriting the slots, since from the second iteration
        // on the array would otherwise arrive already sorted. The length stays at kItems from the
        // pushes above.
        for (size_t i = 0; i < kItems; ++i)
            BENCH_OK(PropArray_SetItemAt(a, i, records.Handles()[i]));
        // Compares() is a running total, so the difference is taken for each sort. Both reads lie
        // outside the two clock readings.
        const uint64_t c0 = Compares();
        const auto t0 = Clock::now();
        BENCH_OK(PropArray_Sort(a, LessByKey0));
        const auto t1 = Clock::now();
        compares += Compares() - c0;
        s.SetIterationTime(Seconds(t0, t1));
    }
    PropHandle x = nullptr, y = nullptr;
    BENCH_OK(PropArray_GetItemAt(a, 0, &x));
    BENCH_OK(PropArray_GetItemAt(a, 1, &y));
    CheckSorted(x, y);
    PropArray_Release(a);
    ReportCompares(s, compares);
}

void SortArrayFloor(benchmark::State& s, Mode m)
{
    Records records(m);
    std::vector<PropHandle> a;
    uint64_t compares = 0;
    for (auto _ : s) {
        // Declared outside the loop, the vector keeps its capacity between iterations and still
        // holds the last sorted result for the check below.
        a = records.Handles();
        const uint64_t c0 = Compares();
        const auto t0 = Clock::now();
        // The ordering function returns a number, while std::sort wants a truth value. The lambda
        // only converts, so the compares are counted as in SortArray.
        std::sort(a.begin(), a.end(), [](PropHandle x, PropHandle y) { return LessByKey0(x, y) != 0; });
        const auto t1 = Clock::now();
        compares += Compares() - c0;
        s.SetIterationTime(Seconds(t0, t1));
    }
    CheckSorted(a[0], a[1]);
    ReportCompares(s, compares);
}

void SortList(benchmark::State& s, Mode m)
{
    Records records(m);
    PropHandle l = nullptr;
    BENCH_OK(PropList_Create(&l));
    PropList_AddRef(l);
    uint64_t compares = 0;
    for (auto _ : s) {
        // Without the clear, each iteration would add another kItems entries to the list.
        BENCH_OK(PropList_Clear(l));
        for (PropHandle h : records.Handles())
            BENCH_OK(PropList_PushBack(l, h));
        const uint64_t c0 = Compares();
        const auto t0 = Clock::now();
        BENCH_OK(PropList_Sort(l, LessByKey0));
        const auto t1 = Clock::now();
        compares += Compares() - c0;
        s.SetIterationTime(Seconds(t0, t1));
    }
    PropHandle x = nullptr, y = nullptr;
    BENCH_OK(PropList_GetItemAt(l, 0, &x));
    BENCH_OK(PropList_GetItemAt(l, 1, &y));
    CheckSorted(x, y);
    PropList_Release(l);
    ReportCompares(s, compares);
}

void SortListFloor(benchmark::State& s, Mode m)
{
    Records records(m);
    std::list<PropHandle> l;
    uint64_t compares = 0;
    for (auto _ : s) {
        l.clear();
        // The nodes are allocated here, before the clock starts. The sort then only relinks them,
        // so the floor times no allocation.
        l.insert(l.end(), records.Handles().begin(), records.Handles().end());
        const uint64_t c0 = Compares();
        const auto t0 = Clock::now();
        l.sort([](PropHandle x, PropHandle y) { return LessByKey0(x, y) != 0; });
        const auto t1 = Clock::now();
        compares += Compares() - c0;
        s.SetIterationTime(Seconds(t0, t1));
    }
    CheckSorted(*l.begin(), *std::next(l.begin()));
    ReportCompares(s, compares);
}

// What the same sort costs when the keys are plain integers: the part of the
// above that is the reading of key 0 through the exports.
void SortPlainKeys(benchmark::State& s)
{
    const std::vector<int32_t> keys = Shuffled(kItems, 99);
    std::vector<int32_t> a;
    for (auto _ : s) {
        // Sorting works in place, so each iteration needs a fresh unsorted copy, made before the
        // clock starts.
        a = keys;
        const auto t0 = Clock::now();
        std::sort(a.begin(), a.end());
        const auto t1 = Clock::now();
        s.SetIterationTime(Seconds(t0, t1));
    }
}

// The constant exists for its initializer, which registers the benchmarks during static
// initialization.
const bool registered = [] {
    const std::string n = "/" + std::to_string(kItems);
    for (Mode m : {Mode::Fixed, Mode::Map}) {
        const std::string mode = m == Mode::Fixed ? "fixed" : "map";
        // Gives names such as sort/array/fixed/10000, with the floor under the same name behind
        // "floor/". UseManualTime makes the library report what SetIterationTime was given, which
        // leaves the refilling out of the result.
        Register(benchmark::RegisterBenchmark(("sort/array/" + mode + n).c_str(), SortArray, m))
            ->UseManualTime()
            ->Unit(benchmark::kMicrosecond);
        Register(benchmark::RegisterBenchmark(("floor/sort/array/" + mode + n).c_str(), SortArrayFloor, m))
            ->UseManualTime()
            ->Unit(benchmark::kMicrosecond);
        Register(benchmark::RegisterBenchmark(("sort/list/" + mode + n).c_str(), SortList, m))
            ->UseManualTime()
            ->Unit(benchmark::kMicrosecond);
        Register(benchmark::RegisterBenchmark(("floor/sort/list/" + mode + n).c_str(), SortListFloor, m))
            ->UseManualTime()
            ->Unit(benchmark::kMicrosecond);
    }
    Register(benchmark::RegisterBenchmark(("reference/std::sort of int keys" + n).c_str(), SortPlainKeys))
        ->UseManualTime()
        ->Unit(benchmark::kMicrosecond);
    return true;
}();

} // namespace
} // namespace bench
