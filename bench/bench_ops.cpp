// Single operations in tight loops: reference counting, inline values,
// record growth, key lookups and positional list access.
#include <cstring>
#include <utility>
#include <vector>

#include "workload.h"

namespace bench {
namespace {

// One operation per iteration throughout: the time column is the time per
// call, and the loop itself costs about a nanosecond.

void ReportAllocs(benchmark::State& s, const AllocCounts& before)
{
    const AllocCounts d = Counts() - before;
    s.counters["allocs/op"] = benchmark::Counter(double(d.Total()), benchmark::Counter::kAvgIterations);
}

// ---- Reference counting ---------------------------------------------------------

void AddRefRelease(benchmark::State& s)
{
    // Many objects, so that the counts are not all in one cache line.
    const size_t n = size_t(s.range(0));
    std::vector<PropHandle> values(n);
    for (PropHandle& v : values) {
        BENCH_OK(PropValue_Create(&v));
        PropValue_AddRef(v);
    }
    size_t i = 0;
    for (auto _ : s) {
        PropHandle v = values[i];
        benchmark::DoNotOptimize(PropValue_AddRef(v));
        benchmark::DoNotOptimize(PropValue_Release(v));
        i = i + 1 == n ? 0 : i + 1;
    }
    for (PropHandle v : values)
        PropValue_Release(v);
}

// ---- Inline values ----------------------------------------------------------------
// Content of up to 16 bytes lives in the value: setting and reading it must
// allocate nothing. A string is shown for contrast (one buffer per set).

void SetInline(benchmark::State& s, int32_t type, uint64_t size)
{
    PropHandle v = nullptr;
    BENCH_OK(PropValue_Create(&v));
    PropValue_AddRef(v);
    unsigned char bytes[16];
    std::memset(bytes, 0x5a, sizeof bytes);
    const AllocCounts before = Counts();
    for (auto _ : s) {
        ++bytes[0];
        BENCH_OK(PropValue_SetValue(v, type, bytes, size));
        benchmark::ClobberMemory();
    }
    ReportAllocs(s, before);
    PropValue_Release(v);
}

void SetString(benchmark::State& s)
{
    PropHandle v = nullptr;
    BENCH_OK(PropValue_Create(&v));
    PropValue_AddRef(v);
    const char* text = "a string of 23 chars...";
    const AllocCounts before = Counts();
    for (auto _ : s) {
        BENCH_OK(PropValue_SetValue(v, PROP_TYPE_STRING, &text, 0));
    }
    ReportAllocs(s, before);
    PropValue_Release(v);
}

enum class Getter { Int, Int64, Record, Buffer };

void Get(benchmark::State& s, Getter g)
{
    PropHandle v = nullptr;
    BENCH_OK(PropValue_Create(&v));
    PropValue_AddRef(v);
    unsigned char bytes[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    BENCH_OK(PropValue_SetValue(v, PROP_TYPE_INLINE_18, bytes, 16));
    int32_t i32 = 0;
    int64_t i64 = 0;
    PropValueRecord rec;
    void* buffer = nullptr;
    const AllocCounts before = Counts();
    for (auto _ : s) {
        switch (g) {
        case Getter::Int:
            BENCH_OK(PropValue_GetAsInt(v, &i32));
            benchmark::DoNotOptimize(i32);
            break;
        case Getter::Int64:
            BENCH_OK(PropValue_GetAsInt64(v, &i64));
            benchmark::DoNotOptimize(i64);
            break;
        case Getter::Record:
            BENCH_OK(PropValue_GetValue(v, &rec));
            benchmark::DoNotOptimize(rec);
            break;
        case Getter::Buffer:
            BENCH_OK(PropValue_GetBuffer(v, &buffer));
            benchmark::DoNotOptimize(buffer);
            break;
        }
    }
    ReportAllocs(s, before);
    PropValue_Release(v);
}

// The value copy of a 16-byte inline value.
void AssignInline(benchmark::State& s)
{
    PropHandle from = nullptr, to = nullptr;
    BENCH_OK(PropValue_Create(&from));
    BENCH_OK(PropValue_Create(&to));
    PropValue_AddRef(from);
    PropValue_AddRef(to);
    unsigned char bytes[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    BENCH_OK(PropValue_SetValue(from, PROP_TYPE_INLINE_18, bytes, 16));
    const AllocCounts before = Counts();
    for (auto _ : s) {
        BENCH_OK(PropValue_Assign(to, from));
    }
    ReportAllocs(s, before);
    PropValue_Release(from);
    PropValue_Release(to);
}

// ---- Record growth ------------------------------------------------------------------
// A new record filled with keys 0..7 and destroyed. The object model forces
// one allocation for the record and, in fixed mode, one slot array (in map
// mode, one node per key): 2 and 9 per record.

void RecordGrowth(benchmark::State& s, Mode m)
{
    PropHandle v = nullptr;
    BENCH_OK(PropValue_Create(&v));
    PropValue_AddRef(v);
    const AllocCounts before = Counts();
    for (auto _ : s) {
        PropHandle r = nullptr;
        BENCH_OK(Property_Create(&r, FixedByte(m)));
        Property_AddRef(r);
        for (uint64_t key = 0; key < kFields; ++key)
            BENCH_OK(Property_SetValue(r, key, v));
        Property_Release(r);
    }
    const AllocCounts d = Counts() - before;
    s.counters["allocs/record"] = benchmark::Counter(double(d.Total()), benchmark::Counter::kAvgIterations);
    PropValue_Release(v);
}

// ---- Key lookups -------------------------------------------------------------------
// Property_GetValue of present keys in a scattered order, in a map-mode
// record of n random 64-bit keys; fixed mode with dense keys for contrast.

void Lookup(benchmark::State& s, Mode m)
{
    const size_t n = size_t(s.range(0));
    PropHandle r = nullptr;
    BENCH_OK(Property_Create(&r, FixedByte(m)));
    Property_AddRef(r);
    PropHandle v = nullptr;
    BENCH_OK(PropValue_Create(&v));
    std::vector<uint64_t> keys(n);
    uint64_t state = 7;
    for (size_t i = 0; i < n; ++i) {
        if (m == Mode::Map) {
            state = state * 6364136223846793005ull + 1442695040888963407ull;
            keys[i] = state;
        } else {
            keys[i] = i;
        }
        BENCH_OK(Property_SetValue(r, keys[i], v));
    }
    const std::vector<int32_t> order = Shuffled(n, 3);
    std::vector<uint64_t> probe(n);
    for (size_t i = 0; i < n; ++i)
        probe[i] = keys[size_t(order[i])];
    size_t i = 0;
    PropHandle out = nullptr;
    const AllocCounts before = Counts();
    for (auto _ : s) {
        BENCH_OK(Property_GetValue(r, probe[i], &out));
        benchmark::DoNotOptimize(out);
        i = i + 1 == n ? 0 : i + 1;
    }
    ReportAllocs(s, before);
    s.SetComplexityN(int64_t(n));
    Property_Release(r);
}

// ---- Neighbouring list positions ---------------------------------------------------
// GetItemAt(i), then i + 1 (or i - 1), across a list of n items: each call
// after the first walks a constant number of links, so the time per call
// must not grow with n. The cursor walk is shown beside it.

enum class Walk { Up, Down, Cursor };

void ListWalk(benchmark::State& s, Walk w)
{
    const uint64_t n = uint64_t(s.range(0));
    PropHandle l = nullptr;
    BENCH_OK(PropList_Create(&l));
    PropList_AddRef(l);
    PropHandle r = nullptr;
    BENCH_OK(Property_Create(&r, 1));
    for (uint64_t i = 0; i < n; ++i)
        BENCH_OK(PropList_PushBack(l, r));
    uint64_t pos = w == Walk::Down ? n - 1 : 0;
    uint64_t cursor = 0;
    PropHandle item = nullptr;
    if (w == Walk::Cursor)
        BENCH_OK(PropList_EnumItemBegin(l, &cursor, &item));
    const AllocCounts before = Counts();
    for (auto _ : s) {
        switch (w) {
        case Walk::Up:
            BENCH_OK(PropList_GetItemAt(l, pos, &item));
            pos = pos + 1 == n ? 0 : pos + 1;
            break;
        case Walk::Down:
            BENCH_OK(PropList_GetItemAt(l, pos, &item));
            pos = pos == 0 ? n - 1 : pos - 1;
            break;
        case Walk::Cursor:
            // Past the last item the walk starts again at the first.
            PropList_EnumItemNext(l, cursor, &item);
            break;
        }
        benchmark::DoNotOptimize(item);
    }
    ReportAllocs(s, before);
    s.SetComplexityN(int64_t(n));
    if (w == Walk::Cursor)
        BENCH_OK(PropList_EnumItemEnd(l, cursor));
    PropList_Release(l);
}

const bool registered = [] {
    Register(benchmark::RegisterBenchmark("refcount/AddRef+Release", AddRefRelease))->Arg(1)->Arg(4096);

    Register(benchmark::RegisterBenchmark("value/set/int32 (id 3)", SetInline, PROP_TYPE_INLINE4_3, uint64_t(0)));
    Register(benchmark::RegisterBenchmark("value/set/int64 (id 5)", SetInline, PROP_TYPE_INLINE8_5, uint64_t(0)));
    Register(benchmark::RegisterBenchmark("value/set/16 bytes (id 18)", SetInline, PROP_TYPE_INLINE_18, uint64_t(16)));
    Register(benchmark::RegisterBenchmark("value/set/string 23 chars (id 12)", SetString));
    Register(benchmark::RegisterBenchmark("value/get/GetAsInt", Get, Getter::Int));
    Register(benchmark::RegisterBenchmark("value/get/GetAsInt64", Get, Getter::Int64));
    Register(benchmark::RegisterBenchmark("value/get/GetValue", Get, Getter::Record));
    Register(benchmark::RegisterBenchmark("value/get/GetBuffer", Get, Getter::Buffer));
    Register(benchmark::RegisterBenchmark("value/Assign/16 bytes", AssignInline));

    Register(benchmark::RegisterBenchmark("record/grow keys 0..7/fixed", RecordGrowth, Mode::Fixed));
    Register(benchmark::RegisterBenchmark("record/grow keys 0..7/map", RecordGrowth, Mode::Map));

    // Growth with the keys per record, fitted: an ordered map's descent in
    // map mode (log n, and the cache misses that come with size), the slot
    // index in fixed mode (constant).
    Register(benchmark::RegisterBenchmark("record/GetValue/map", Lookup, Mode::Map))
        ->RangeMultiplier(8)
        ->Range(8, 65536)
        ->Complexity(benchmark::oLogN);
    Register(benchmark::RegisterBenchmark("record/GetValue/fixed", Lookup, Mode::Fixed))
        ->RangeMultiplier(8)
        ->Range(8, 65536)
        ->Complexity(benchmark::o1);

    for (auto [name, w] : {std::pair<const char*, Walk>{"list/GetItemAt i+1", Walk::Up},
                           std::pair<const char*, Walk>{"list/GetItemAt i-1", Walk::Down},
                           std::pair<const char*, Walk>{"list/EnumItemNext", Walk::Cursor}})
        Register(benchmark::RegisterBenchmark(name, ListWalk, w))
            ->Arg(1000)
            ->Arg(10000)
            ->Arg(100000)
            ->Arg(1000000)
            ->Complexity(benchmark::o1);
    return true;
}();

} // namespace
} // namespace bench
