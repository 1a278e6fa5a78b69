/*
 * Builds record trees through the C interface for the benchmarks and predicts, as a list of sized
 * blocks, the bare allocations that building or copying them needs. The builders store new objects
 * at count 0, so the tree owns them and releasing its root handle frees the lot. The plan
 * functions replay the same construction on paper, using object sizes probed once from the
 * library, and record blocks by index. FreeSequence then turns a plan into a free order. FloorHeap
 * runs it in the sequence AllocateAll, PrepareFree, FreeAll.
 */
#include "workload.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#if defined(__GLIBC__)
#  include <malloc.h>
#endif
#if defined(__unix__)
#  include <sys/resource.h>
#endif

namespace bench {

void Fail(const char* what, PropResult r, const char* file, int line)
{
    std::fprintf(stderr, "%s:%d: %s answered 0x%08x\n", file, line, what, unsigned(r));
    std::abort();
}

namespace {

// Field strings of 8 to 23 characters, so that their buffers fall into
// several allocator size classes.
struct StringPool {
    static constexpr size_t kCount = 64;
    std::string text[kCount];

    StringPool()
    {
        for (size_t i = 0; i < kCount; ++i) {
            // The length cycles with period 16, and resize either pads or cuts: entry 1 gets 13
            // characters, "field-7919xxx", while entry 13 gets 9, which cuts "field-102947" to
            // "field-102".
            const size_t length = 8 + (i * 5) % 16;
            std::string s = "field-" + std::to_string(i * 7919);
            s.resize(length, 'x');
            text[i] = s;
        }
    }
};

const StringPool& Pool()
{
    static const StringPool pool;
    return pool;
}

// Only ever grows, so the count for a single sort is the difference of two Compares() readings.
uint64_t g_compares = 0;

// One SplitMix64 step. The state is advanced in place, so repeated calls on one variable give a
// stream that depends only on the seed.
uint64_t SplitMix(uint64_t& state)
{
    uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

PropHandle NewIntValue(int32_t x)
{
    PropHandle v = nullptr;
    BENCH_OK(PropValue_Create(&v));
    BENCH_OK(PropValue_SetValue(v, PROP_TYPE_INLINE4_3, &x, 0));
    return v;
}

PropHandle NewStringValue(const char* s)
{
    PropHandle v = nullptr;
    BENCH_OK(PropValue_Create(&v));
    // A string type takes the address of the pointer, not the pointer itself. Size 0 copies the
    // terminator too, which is why the plans count strlen + 1.
    BENCH_OK(PropValue_SetValue(v, PROP_TYPE_STRING, &s, 0));
    return v;
}

} // namespace

// Record i uses pool entries 4i+4 to 4i+7 modulo 64, so strings repeat every 16 records: record 15
// wraps to entries 0 to 3. The pointer stays valid because the pool is static and const.
const char* FieldString(size_t i, uint64_t key)
{
    return Pool().text[(i * 4 + key) % StringPool::kCount].c_str();
}

PropHandle NewRecord(Mode m, size_t i, int32_t sort_key)
{
    PropHandle r = nullptr;
    BENCH_OK(Property_Create(&r, FixedByte(m)));
    for (uint64_t key = 0; key < kIntFields; ++key) {
        // Apart from the sort key, integers are distinct across records while they fit 32 bits:
        // record 2, key 3 holds 2 * 8 + 3 = 19.
        const int32_t x = key == 0 ? sort_key : int32_t(i * kFields + key);
        BENCH_OK(Property_SetValue(r, key, NewIntValue(x)));
    }
    for (uint64_t key = kIntFields; key < kFields; ++key)
        BENCH_OK(Property_SetValue(r, key, NewStringValue(FieldString(i, key))));
    return r;
}

// A non-empty `keys` must have at least n entries, since it is indexed without a check.
PropHandle BuildContainer(Container c, Mode m, size_t n, const std::vector<int32_t>& keys)
{
    PropHandle h = nullptr;
    if (c == Container::List) {
        BENCH_OK(PropList_Create(&h));
        PropList_AddRef(h);
        for (size_t i = 0; i < n; ++i)
            BENCH_OK(PropList_PushBack(h, NewRecord(m, i, keys.empty() ? int32_t(i) : keys[i])));
    } else {
        BENCH_OK(PropArray_Create(&h));
        PropArray_AddRef(h);
        for (size_t i = 0; i < n; ++i)
            BENCH_OK(PropArray_PushBack(h, NewRecord(m, i, keys.empty() ? int32_t(i) : keys[i])));
    }
    return h;
}

void ReleaseContainer(Container c, PropHandle h)
{
    if (c == Container::List)
        PropList_Release(h);
    else
        PropArray_Release(h);
}

PropHandle BuildRoot(Mode m, size_t n)
{
    PropHandle root = nullptr;
    BENCH_OK(Property_Create(&root, 0));
    Property_AddRef(root);
    BENCH_OK(Property_SetValue(root, 1, NewStringValue("inventory")));

    PropHandle list = BuildContainer(Container::List, m, n, {});
    PropHandle holder = nullptr;
    BENCH_OK(PropValue_Create(&holder));
    // This type has no default size, so passing 0 here would be refused.
    BENCH_OK(PropValue_SetValue(holder, PROP_TYPE_LIST_COPY, &list, sizeof list));
    BENCH_OK(Property_SetValue(root, 2, holder));
    PropList_Release(list); // the value keeps its own copy
    return root;
}

// A failed read leaves its zero in place, so a null record or a missing key orders as 0.
PropBool LessByKey0(PropHandle a, PropHandle b)
{
    ++g_compares;
    PropHandle va = nullptr;
    PropHandle vb = nullptr;
    Property_GetValue(a, 0, &va);
    Property_GetValue(b, 0, &vb);
    int32_t x = 0;
    int32_t y = 0;
    PropValue_GetAsInt(va, &x);
    PropValue_GetAsInt(vb, &y);
    return x < y;
}

uint64_t Compares() { return g_compares; }

std::vector<int32_t> Shuffled(size_t n, uint64_t seed)
{
    std::vector<int32_t> v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = int32_t(i);
    uint64_t state = seed;
    // Fisher-Yates from the back: position i - 1 swaps with one of the first i places, itself
    // included. Stopping at i > 1 means that sizes 0 and 1 draw nothing.
    for (size_t i = n; i > 1; --i)
        std::swap(v[i - 1], v[SplitMix(state) % i]);
    return v;
}

double Smallest(const std::vector<double>& v)
{
    double m = v.empty() ? 0.0 : v.front();
    for (double x : v)
        m = x < m ? x : m;
    return m;
}

benchmark::internal::Benchmark* Register(benchmark::internal::Benchmark* b)
{
    return b->ComputeStatistics("min", Smallest);
}

void ConsolidateHeap()
{
    void* p = std::malloc(4096);
    // Without this the compiler may drop the unused malloc and free pair, and the heap would not
    // be touched.
    benchmark::DoNotOptimize(p);
    std::free(p);
}

void KeepHeapWarm()
{
#if defined(__GLIBC__)
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    mallopt(M_TOP_PAD, 0);
#endif
}

void MakeHeapCold()
{
#if defined(__GLIBC__)
    // An explicit trim is not held back by the threshold set in KeepHeapWarm.
    malloc_trim(0);
#endif
}

// A running total for the whole process; Meter subtracts two readings. Where it is unavailable the
// constant 0 makes those differences 0.
uint64_t MinorFaults()
{
#if defined(__unix__)
    struct rusage u;
    getrusage(RUSAGE_SELF, &u);
    return uint64_t(u.ru_minflt);
#else
    return 0;
#endif
}

namespace {

// The size of the one operator new that `op` makes; 0 (with a note) when it
// makes another number of them.
template <class Op>
size_t OneNewOf(const char* what, Op op)
{
    NewSizeTrace trace;
    op();
    if (trace.Sizes().size() != 1) {
        std::fprintf(stderr, "note: %s made %zu allocations, expected 1\n", what, trace.Sizes().size());
        // With several allocations the first size is used; 0 is returned only when there were
        // none.
        return trace.Sizes().empty() ? 0 : trace.Sizes().front();
    }
    return trace.Sizes().front();
}

ObjectSizes ProbeSizes()
{
    ObjectSizes s;
    PropHandle v = nullptr, r = nullptr, m = nullptr, l = nullptr, a = nullptr;
    s.value = OneNewOf("PropValue_Create", [&] { PropValue_Create(&v); });
    s.record = OneNewOf("Property_Create", [&] { Property_Create(&r, 1); });
    s.list = OneNewOf("PropList_Create", [&] { PropList_Create(&l); });
    s.array = OneNewOf("PropArray_Create", [&] { PropArray_Create(&a); });
    Property_Create(&m, 0);
    // Storing a null handle creates the map entry without a value object, so the node is the only
    // allocation expected. The record was created outside the trace for the same reason.
    s.map_node = OneNewOf("map-mode Property_SetValue", [&] { Property_SetValue(m, 1, nullptr); });
    s.list_node = OneNewOf("PropList_PushBack", [&] { PropList_PushBack(l, nullptr); });
    // The objects still have count 0, so taking one reference and dropping it destroys them. The
    // PropValue pair accepts handles of any kind.
    for (PropHandle h : {v, r, m, l, a}) {
        PropValue_AddRef(h);
        PropValue_Release(h);
    }
    return s;
}

// Returns an index rather than an address because the vector may move as it grows; FloorHeap uses
// the same index for the block's pointer.
uint32_t Add(FloorPlan& plan, size_t size, bool c_heap)
{
    plan.allocs.push_back(FloorAlloc{uint32_t(size), c_heap});
    return uint32_t(plan.allocs.size() - 1);
}

// One record of the workload, in the library's order: when building, each
// value is made and set before it is stored (a stored key then costs a map
// node, or in fixed mode the first one costs the slot array); a copy sizes
// the slot array first and stores each value after copying it. Destruction
// frees each value's buffer and then the value, in key order, then the map
// nodes or the slot array, then the record.
void AddRecord(FloorPlan& plan, Container c, Mode m, size_t i, Shape shape)
{
    const ObjectSizes& s = Sizes();
    std::vector<uint32_t> frees;
    std::vector<uint32_t> nodes;
    uint32_t slots = 0;
    const uint32_t record = Add(plan, s.record, false);
    if (m == Mode::Fixed && shape == Shape::Copy)
        slots = Add(plan, kFields * sizeof(PropHandle), false);
    for (uint64_t key = 0; key < kFields; ++key) {
        const uint32_t value = Add(plan, s.value, false);
        if (key >= kIntFields)
            frees.push_back(Add(plan, std::strlen(FieldString(i, key)) + 1, true));
        frees.push_back(value);
        if (m == Mode::Map)
            nodes.push_back(Add(plan, s.map_node, false));
        else if (key == 0 && shape == Shape::Build)
            slots = Add(plan, kFields * sizeof(PropHandle), false); // one slot array for keys 0..7
    }
    if (m == Mode::Map)
        frees.insert(frees.end(), nodes.begin(), nodes.end());
    else
        frees.push_back(slots);
    frees.push_back(record);
    plan.record_frees.push_back(frees);
    // Added for arrays too, though it stays empty, because FreeSequence indexes node_frees by
    // record number.
    plan.node_frees.emplace_back();
    if (c == Container::List)
        plan.node_frees.back().push_back(Add(plan, s.list_node, false));
}

} // namespace

// The first call runs the probe, with its allocations; later calls return the stored result.
const ObjectSizes& Sizes()
{
    static const ObjectSizes sizes = ProbeSizes();
    return sizes;
}

FloorPlan ContainerPlan(Container c, Mode m, size_t n, Shape shape)
{
    FloorPlan plan;
    if (shape == Shape::Build)
        plan.container_frees.push_back(
            Add(plan, c == Container::List ? Sizes().list : Sizes().array, false));
    // An array copy allocates its handle buffer once, for the whole size;
    // building one grows it as it goes, which the floor leaves out.
    if (c == Container::Array)
        plan.container_frees.insert(plan.container_frees.begin(), Add(plan, n * sizeof(PropHandle), false));
    for (size_t i = 0; i < n; ++i)
        AddRecord(plan, c, m, i, shape);
    return plan;
}

FloorPlan RootCopyPlan(Mode m, size_t n)
{
    // Key 1: the name, copied and stored; key 2: the value, its private list
    // and the list's records, then its map node.
    const ObjectSizes& s = Sizes();
    FloorPlan plan;
    const uint32_t name_value = Add(plan, s.value, false);
    // Must be the same text that BuildRoot stores under key 1, here 10 bytes with the terminator.
    const uint32_t name = Add(plan, std::strlen("inventory") + 1, true);
    const uint32_t node1 = Add(plan, s.map_node, false);
    const uint32_t holder = Add(plan, s.value, false);
    const uint32_t list = Add(plan, s.list, false);
    for (size_t i = 0; i < n; ++i)
        AddRecord(plan, Container::List, m, i, Shape::Copy);
    const uint32_t node2 = Add(plan, s.map_node, false);
    plan.container_frees = {name, name_value, list, holder, node1, node2};
    return plan;
}

// A non-empty order must name each record exactly once; a gap would leave blocks unfreed and a
// repeat would free them twice. For order {1, 0} the result is record 1's blocks, record 0's, node
// 1, node 0, then the container's blocks.
std::vector<uint32_t> FreeSequence(const FloorPlan& plan, const std::vector<int32_t>& record_order)
{
    std::vector<int32_t> order = record_order;
    if (order.empty())
        for (size_t i = 0; i < plan.record_frees.size(); ++i)
            order.push_back(int32_t(i));
    std::vector<uint32_t> seq;
    seq.reserve(plan.allocs.size());
    for (int32_t r : order)
        seq.insert(seq.end(), plan.record_frees[size_t(r)].begin(), plan.record_frees[size_t(r)].end());
    for (int32_t r : order)
        seq.insert(seq.end(), plan.node_frees[size_t(r)].begin(), plan.node_frees[size_t(r)].end());
    seq.insert(seq.end(), plan.container_frees.begin(), plan.container_frees.end());
    return seq;
}

// Overwrites the pointers of the previous round, so those blocks must have been freed by then. The
// plan is held by reference and must outlive this object, unchanged in length.
void FloorHeap::AllocateAll()
{
    const FloorAlloc* a = plan_.allocs.data();
    void** out = ptrs_.data();
    for (size_t i = 0, n = plan_.allocs.size(); i < n; ++i)
        out[i] = a[i].c_heap ? std::malloc(a[i].size) : ::operator new(a[i].size);
    benchmark::DoNotOptimize(out);
    benchmark::ClobberMemory();
}

// Copies the current addresses, so it has to run again after every AllocateAll. Repeating a
// sequence of the same length reuses the vector's storage and adds no heap traffic.
void FloorHeap::PrepareFree(const std::vector<uint32_t>& sequence)
{
    to_free_.resize(sequence.size());
    for (size_t k = 0; k < sequence.size(); ++k)
        to_free_[k] = Block{ptrs_[sequence[k]], plan_.allocs[sequence[k]].c_heap};
}

// The list is not emptied here, so a second call without a new AllocateAll and PrepareFree would
// free the same blocks again.
void FloorHeap::FreeAll()
{
    for (const Block& b : to_free_) {
        if (b.c_heap)
            std::free(b.p);
        else
            ::operator delete(b.p);
    }
    benchmark::ClobberMemory();
}

} // namespace bench
