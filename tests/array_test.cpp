// Array storage and element operations: sizes, slots, ownership of the
// stored handles, capacity, and failures at the size limit and out of memory.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <new>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "support/fail_alloc.h"
#include "support/probe.h"
#include "support/test_util.h"

using namespace proptest;

namespace {

constexpr uint64_t kMaxItems = (uint64_t(1) << 61) - 1;

std::vector<int32_t> Counts(const std::vector<PropHandle>& hs)
{
    std::vector<int32_t> out;
    for (PropHandle h : hs)
        out.push_back(h ? RefCount(h) : 0);
    return out;
}

// True when `op` asked operator new for memory: its first allocation is made
// to fail, so an op that allocates throws and leaves its state as before.
template <class Op>
bool Allocates(Op op)
{
    ScopedDisarm disarm;
    FailNthNew(1);
    try {
        op();
    } catch (const std::bad_alloc&) {
        return true;
    }
    return false;
}

// A probe that logs its id at every release. The array counts references
// through the library's bases whatever the kind, so this shows the order in
// which it gives its references back.
PropHandle NewReleaseLoggingProbe(int id, std::vector<int>* log)
{
    Probe::Hooks hooks;
    hooks.on_release = [id, log] { log->push_back(id); };
    return NewProbe(std::move(hooks));
}

TEST(Array, ResizeGrowsWithNullsAndShrinksReleasingInIndexOrder)
{
    PropHandle a = NewArray();
    Ref keep(a);
    EXPECT_EQ(ArraySize(a), 0u);
    EXPECT_EQ(PropArray_Clear(a), PROP_S_OK);

    ASSERT_EQ(PropArray_Resize(a, 3), PROP_S_OK);
    EXPECT_EQ(ArrayItems(a), std::vector<PropHandle>(3, nullptr));

    std::vector<int> log;
    std::vector<PropHandle> probes;
    for (int i = 0; i < 6; ++i) {
        probes.push_back(NewReleaseLoggingProbe(i, &log));
        if (i < 3)
            ASSERT_EQ(PropArray_SetItemAt(a, uint64_t(i), probes[i]), PROP_S_OK);
        else
            ASSERT_EQ(PropArray_PushBack(a, probes[i]), PROP_S_OK);
    }
    ASSERT_EQ(PropArray_SetItemAt(a, 4, nullptr), PROP_S_OK); // probe 4 dies here
    log.clear();

    ASSERT_EQ(PropArray_Resize(a, 6), PROP_S_OK); // same size: nothing happens
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(ArraySize(a), 6u);

    ASSERT_EQ(PropArray_Resize(a, 2), PROP_S_OK); // drops 2, 3, null, 5
    EXPECT_EQ(log, (std::vector<int>{2, 3, 5}));
    EXPECT_EQ(ArrayItems(a), (std::vector<PropHandle>{probes[0], probes[1]}));
    EXPECT_EQ(RefCount(probes[0]), 1);

    log.clear();
    ASSERT_EQ(PropArray_Resize(a, 4), PROP_S_OK); // regrown slots are null, not the old items
    EXPECT_EQ(ArrayItems(a), (std::vector<PropHandle>{probes[0], probes[1], nullptr, nullptr}));
    ASSERT_EQ(PropArray_Resize(a, 0), PROP_S_OK);
    EXPECT_EQ(log, (std::vector<int>{0, 1}));
    EXPECT_EQ(ArraySize(a), 0u);
}

TEST(Array, ClearAndDestructionReleaseEveryItemOnceInIndexOrder)
{
    std::vector<int> log;
    PropHandle p[3];
    for (int i = 0; i < 3; ++i) {
        p[i] = NewReleaseLoggingProbe(i, &log);
        PropArray_AddRef(p[i]); // the test's own, so the probes outlive the arrays
    }
    for (bool destroy : {false, true}) {
        SCOPED_TRACE(destroy ? "destruction" : "Clear");
        PropHandle a = NewArray();
        PropArray_AddRef(a);
        for (PropHandle h : {p[0], p[1], (PropHandle) nullptr, p[2], p[1]})
            ASSERT_EQ(PropArray_PushBack(a, h), PROP_S_OK);
        log.clear();
        if (destroy) {
            EXPECT_EQ(PropArray_Release(a), 0);
        } else {
            EXPECT_EQ(PropArray_Clear(a), PROP_S_OK);
            EXPECT_EQ(ArraySize(a), 0u);
        }
        EXPECT_EQ(log, (std::vector<int>{0, 1, 2, 1}));
        for (PropHandle h : p)
            EXPECT_EQ(RefCount(h), 1);
        if (!destroy)
            PropArray_Release(a);
    }
    for (PropHandle h : p)
        PropArray_Release(h);
}

TEST(Array, PushBackAndEraseAtKeepOrderAndOwnership)
{
    PropHandle a = NewArray();
    Ref keep(a);
    PropHandle r[3] = {NewIntRecord(0), NewIntRecord(1), NewIntRecord(2)};
    Ref keep1(r[1]);
    for (PropHandle h : {r[0], r[1], (PropHandle) nullptr, r[2]})
        ASSERT_EQ(PropArray_PushBack(a, h), PROP_S_OK);
    EXPECT_EQ(Counts(ArrayItems(a)), (std::vector<int32_t>{1, 2, 0, 1}));

    ASSERT_EQ(PropArray_EraseAt(a, 1), PROP_S_OK);
    EXPECT_EQ(ArrayItems(a), (std::vector<PropHandle>{r[0], nullptr, r[2]}));
    EXPECT_EQ(RefCount(r[1]), 1);

    ASSERT_EQ(PropArray_EraseAt(a, 1), PROP_S_OK); // a null slot: nothing released
    EXPECT_EQ(ArrayItems(a), (std::vector<PropHandle>{r[0], r[2]}));
    EXPECT_EQ(Counts(ArrayItems(a)), (std::vector<int32_t>{1, 1}));

    ASSERT_EQ(PropArray_EraseAt(a, 1), PROP_S_OK); // the last slot
    EXPECT_EQ(ArrayItems(a), (std::vector<PropHandle>{r[0]}));
    EXPECT_EQ(RecordInt(r[0]), 0);
}

TEST(Array, StoredRecordsAreCountedPerSlot)
{
    PropHandle a = NewArray();
    Ref keep(a);
    PropHandle x = NewIntRecord(10);
    ASSERT_EQ(PropArray_PushBack(a, x), PROP_S_OK);
    ASSERT_EQ(PropArray_PushBack(a, x), PROP_S_OK);
    EXPECT_EQ(RefCount(x), 2);

    PropHandle got = nullptr;
    ASSERT_EQ(PropArray_GetItemAt(a, 1, &got), PROP_S_OK);
    EXPECT_EQ(got, x);
    EXPECT_EQ(RefCount(x), 2); // borrowed

    ASSERT_EQ(PropArray_EraseAt(a, 0), PROP_S_OK);
    EXPECT_EQ(RefCount(x), 1); // alive in the other slot
    EXPECT_EQ(RecordInt(x), 10);

    // Storing what the slot already holds, when the array holds the only
    // reference, must not destroy it on the way.
    ASSERT_EQ(PropArray_SetItemAt(a, 0, x), PROP_S_OK);
    EXPECT_EQ(RefCount(x), 1);
    EXPECT_EQ(RecordInt(x), 10);

    // A new item whose only owner is the item it replaces survives: here the
    // old record holds the only reference to the new one, through a value.
    PropHandle q = NewIntRecord(20);
    PropHandle holder = NewRecord(0);
    PropHandle shared = NewValue();
    ASSERT_EQ(PropValue_SetValue(shared, PROP_TYPE_SHARED_17, &q, 0), PROP_S_OK);
    ASSERT_EQ(Property_SetValue(holder, 0, shared), PROP_S_OK);
    ASSERT_EQ(PropArray_PushBack(a, holder), PROP_S_OK);
    ASSERT_EQ(RefCount(q), 1);
    ASSERT_EQ(PropArray_SetItemAt(a, 1, q), PROP_S_OK); // holder dies, q stays
    EXPECT_EQ(RefCount(q), 1);
    EXPECT_EQ(RecordInt(q), 20);

    // With another record, the new one gains one reference, the old one loses one.
    {
        Ref keep_x(x);
        Ref keep_q(q);
        ASSERT_EQ(PropArray_SetItemAt(a, 1, x), PROP_S_OK);
        EXPECT_EQ(RefCount(x), 3);
        EXPECT_EQ(RefCount(q), 1);
        ASSERT_EQ(PropArray_SetItemAt(a, 0, nullptr), PROP_S_OK); // null over a record
        EXPECT_EQ(RefCount(x), 2);
        EXPECT_EQ(ArrayItems(a), (std::vector<PropHandle>{nullptr, x}));
    }
    EXPECT_EQ(RefCount(x), 1);
    EXPECT_EQ(RecordInt(x), 10);

    // The counts go back to 0 with the last slot, which destroys the record
    // (the address sanitizer would see a later use).
    PropHandle z = NewIntRecord(30);
    ASSERT_EQ(PropArray_SetItemAt(a, 0, z), PROP_S_OK);
    EXPECT_EQ(RefCount(z), 1);
    PropHandle v = nullptr;
    Property_GetValue(z, 0, &v);
    Ref keep_v(v); // the record's value outlives it and shows its release
    EXPECT_EQ(RefCount(v), 2);
    ASSERT_EQ(PropArray_SetItemAt(a, 0, nullptr), PROP_S_OK);
    EXPECT_EQ(RefCount(v), 1);
}

// The array's only reference sits in a value inside its own first item: the
// operations that give references back must keep it alive until they are
// done with it, and it dies at the end of the call, leaking nothing.
TEST(Array, OperationsSurviveACycleThroughTheirOwnItems)
{
    PropHandle empty = NewArray();
    Ref keep_empty(empty);
    struct Case {
        const char* what;
        std::function<void(PropHandle)> op;
    };
    const Case cases[] = {
        {"Clear", [](PropHandle a) { PropArray_Clear(a); }},
        {"Resize", [](PropHandle a) { PropArray_Resize(a, 0); }},
        {"EraseAt", [](PropHandle a) { PropArray_EraseAt(a, 0); }},
        {"SetItemAt", [](PropHandle a) { PropArray_SetItemAt(a, 0, nullptr); }},
        {"Assign", [&](PropHandle a) { PropArray_Assign(a, empty); }},
    };
    for (const Case& c : cases) {
        const int64_t baseline = LiveNewBlocks();
        PropHandle a = NewArray();
        PropHandle holder = NewRecord(0);
        PropHandle v = NewValue();
        ASSERT_EQ(PropValue_SetValue(v, PROP_TYPE_SHARED_17, &a, 0), PROP_S_OK);
        ASSERT_EQ(Property_SetValue(holder, 0, v), PROP_S_OK);
        ASSERT_EQ(PropArray_PushBack(a, holder), PROP_S_OK);
        ASSERT_EQ(PropArray_PushBack(a, NewIntRecord(1)), PROP_S_OK);
        ASSERT_EQ(RefCount(a), 1) << c.what;
        c.op(a);
        EXPECT_EQ(LiveNewBlocks(), baseline) << c.what;
    }
}

// A read by position that is a step of a walk looks ahead at the items the
// walk comes to next (their records, tables, map nodes and values, and the
// memory between two items further on), in either direction and by any
// stride: whatever those items are, and whatever the order of the reads,
// each read answers exactly its own item, borrowed, and changes no count
// and no content. The array holds no room beyond its items, so that under
// the sanitizers this also shows that nothing is read outside the array or
// an object, at either end.
TEST(Array, ReadsByPositionAnswerTheirItemWhateverFollowsIt)
{
    bool probe_died = false;
    Probe::Hooks hooks;
    hooks.on_death = [&] { probe_died = true; };
    PropHandle probe = NewProbe(hooks);
    PropHandle wide = NewRecord(1); // keys 0..18, the odd ones null
    for (uint64_t k = 0; k < 20; k += 2)
        ASSERT_EQ(Property_SetValue(wide, k, NewIntValue(int32_t(k))), PROP_S_OK);
    PropHandle nested = NewIntRecord(7);
    PropHandle deep = NewRecord(1); // a string, an empty value and a held record
    ASSERT_EQ(Property_SetValue(deep, 0, NewStringValue("text")), PROP_S_OK);
    ASSERT_EQ(Property_SetValue(deep, 1, NewValue()), PROP_S_OK);
    ASSERT_EQ(Property_SetValue(deep, 2, NewSharedValue(nested)), PROP_S_OK);
    // Map-mode records whose nodes lie far apart (a large string made
    // between each two), were stored in falling key order, or had every key
    // deleted again.
    PropHandle spread = NewRecord(0);
    const std::string filler(20000, 'x');
    for (uint64_t k = 0; k < 6; ++k) {
        ASSERT_EQ(Property_SetValue(spread, k * 1000, NewStringValue(filler.c_str())), PROP_S_OK);
        ASSERT_EQ(Property_SetValue(spread, k * 1000 + 1, NewIntValue(int32_t(k))), PROP_S_OK);
    }
    PropHandle falling = NewRecord(0);
    for (uint64_t k = 12; k-- > 0;)
        ASSERT_EQ(Property_SetValue(falling, k, NewIntValue(int32_t(k))), PROP_S_OK);
    PropHandle emptied = NewRecord(0);
    for (uint64_t k = 0; k < 5; ++k)
        ASSERT_EQ(Property_SetValue(emptied, k, NewIntValue(int32_t(k))), PROP_S_OK);
    for (uint64_t k = 0; k < 5; ++k)
        ASSERT_EQ(Property_DeleteKey(emptied, k), PROP_S_OK);
    const std::vector<PropHandle> items = {
        NewIntRecord(1), NewRecord(1), nullptr, probe,   NewIntValue(5),  NewList(),  NewIntRecord(2, 0),
        NewRecord(0),    wide,         deep,    nullptr, NewIntRecord(3), NewArray(), NewIntRecord(4),
        spread,          falling,      emptied, NewIntRecord(6, 0),
    };

    PropHandle keeper = NewArray(); // holds every item over the walks below
    Ref keep_items(keeper);
    for (PropHandle h : items)
        ASSERT_EQ(PropArray_PushBack(keeper, h), PROP_S_OK);

    // The item at each position in turn, items of each kind one to seven
    // places after items of the others, in ascending and descending address
    // order, behind a first item of each kind.
    for (PropHandle first : {items[0], items[6], items[2], items[3], items[4], items[14]}) {
        SCOPED_TRACE(::testing::Message() << "first item " << first);
        PropHandle a = NewArray();
        Ref keep(a);
        ASSERT_EQ(PropArray_Reserve(a, 1 + 3 * items.size()), PROP_S_OK);
        ASSERT_EQ(PropArray_PushBack(a, first), PROP_S_OK);
        for (size_t round = 0; round < 3; ++round)
            for (size_t i = 0; i < items.size(); ++i)
                ASSERT_EQ(PropArray_PushBack(a, items[(i * (round + 1)) % items.size()]), PROP_S_OK);
        const std::vector<int32_t> counts = Counts(items);

        // Walks by each stride, from each start it leaves a position to (a
        // negative stride from the end), then the same positions with each
        // walk's reads interleaved with the reads of another walk, and an
        // order that is no walk.
        const uint64_t n = ArraySize(a);
        std::vector<std::pair<std::string, std::vector<uint64_t>>> orders;
        for (const int64_t stride : {1, -1, 2, -2, 3, -6, 7, -7, 16, -41}) {
            std::vector<uint64_t> order;
            const uint64_t by = uint64_t(stride < 0 ? -stride : stride);
            for (uint64_t start = 0; start < by && start < n; ++start)
                for (uint64_t at = start; at < n; at += by)
                    order.push_back(stride > 0 ? at : n - 1 - at);
            orders.emplace_back("stride " + std::to_string(stride), order);
        }
        for (const uint64_t split : {uint64_t(7), n / 2}) {
            std::vector<uint64_t> order;
            for (uint64_t k = 0; k < n; ++k)
                order.push_back(k % 2 ? split + k / 2 : (split - 1 - k / 2 + n) % n);
            orders.emplace_back("two walks apart from " + std::to_string(split), order);
        }
        std::vector<uint64_t> scattered;
        for (uint64_t k = 0; k < n; ++k)
            scattered.push_back((k * 17 + 5) % n);
        orders.emplace_back("scattered", scattered);

        for (const auto& [what, order] : orders) {
            SCOPED_TRACE(what);
            for (const uint64_t i : order) {
                PropHandle out = kUntouched;
                ASSERT_EQ(PropArray_GetItemAt(a, i, &out), PROP_S_OK) << "index " << i;
                if (i == 0) {
                    EXPECT_EQ(out, first);
                    continue;
                }
                const size_t round = (i - 1) / items.size();
                EXPECT_EQ(out, items[(((i - 1) % items.size()) * (round + 1)) % items.size()]) << "index " << i;
            }
            EXPECT_EQ(Counts(items), counts);
        }
    }
    EXPECT_EQ(RecordInt(items[0]), 1);
    EXPECT_EQ(RecordSize(wide), 19u);
    for (uint64_t k = 0; k < 19; ++k) {
        PropHandle v = RecordGet(wide, k);
        int32_t x = -1;
        if (k % 2 == 0) {
            ASSERT_EQ(PropValue_GetAsInt(v, &x), PROP_S_OK);
            EXPECT_EQ(x, int32_t(k));
        } else {
            EXPECT_EQ(v, nullptr);
        }
    }
    EXPECT_EQ(HeldHandle(RecordGet(deep, 2)), nested);
    EXPECT_EQ(RecordInt(nested), 7);
    EXPECT_EQ(RecordSize(spread), 12u);
    for (uint64_t k = 0; k < 6; ++k) {
        int32_t x = -1;
        ASSERT_EQ(PropValue_GetAsInt(RecordGet(spread, k * 1000 + 1), &x), PROP_S_OK);
        EXPECT_EQ(x, int32_t(k));
        PropValueRecord text{};
        ASSERT_EQ(PropValue_GetValue(RecordGet(spread, k * 1000), &text), PROP_S_OK);
        EXPECT_EQ(text.size, filler.size() + 1);
    }
    EXPECT_EQ(RecordSize(falling), 12u);
    for (uint64_t k = 0; k < 12; ++k) {
        int32_t x = -1;
        ASSERT_EQ(PropValue_GetAsInt(RecordGet(falling, k), &x), PROP_S_OK);
        EXPECT_EQ(x, int32_t(k));
    }
    EXPECT_EQ(RecordSize(emptied), 0u);
    EXPECT_EQ(RecordInt(items[17]), 6);
    EXPECT_FALSE(probe_died);
}

TEST(Array, IndexAtOrBeyondSizeAndNullOutPlacesAreRefused)
{
    PropHandle a = NewArray();
    Ref keep(a);
    PropHandle r = NewIntRecord(1);
    PropHandle other = NewIntRecord(2);
    Ref keep_other(other);
    ASSERT_EQ(PropArray_PushBack(a, r), PROP_S_OK);
    ASSERT_EQ(PropArray_PushBack(a, nullptr), PROP_S_OK);
    const std::vector<PropHandle> before = ArrayItems(a);

    for (uint64_t index : {uint64_t(2), uint64_t(3), ~uint64_t(0)}) {
        SCOPED_TRACE(index);
        PropHandle out = other;
        EXPECT_EQ(PropArray_GetItemAt(a, index, &out), PROP_E_INVALIDARG);
        EXPECT_EQ(out, other);
        EXPECT_EQ(PropArray_SetItemAt(a, index, other), PROP_E_INVALIDARG);
        EXPECT_EQ(PropArray_EraseAt(a, index), PROP_E_INVALIDARG);
        EXPECT_EQ(ArrayItems(a), before);
        EXPECT_EQ(RefCount(r), 1);
        EXPECT_EQ(RefCount(other), 1);
    }

    EXPECT_EQ(PropArray_GetSize(a, nullptr), PROP_E_INVALIDARG);
    EXPECT_EQ(PropArray_GetItemAt(a, 0, nullptr), PROP_E_INVALIDARG);
    EXPECT_EQ(ArrayItems(a), before);

    // An empty array has no index at all.
    PropHandle e = NewArray();
    Ref keep_e(e);
    PropHandle out = other;
    EXPECT_EQ(PropArray_GetItemAt(e, 0, &out), PROP_E_INVALIDARG);
    EXPECT_EQ(out, other);
    EXPECT_EQ(PropArray_SetItemAt(e, 0, other), PROP_E_INVALIDARG);
    EXPECT_EQ(PropArray_EraseAt(e, 0), PROP_E_INVALIDARG);
    EXPECT_EQ(RefCount(other), 1);
    EXPECT_EQ(ArraySize(e), 0u);
}

TEST(Array, SizesPastTheLimitRaiseAndChangeNothing)
{
    struct Case {
        const char* what;
        bool reserve; // else Resize
        uint64_t n;
        bool length_error; // else bad_alloc: within the limit, but no memory has it
    };
    const Case cases[] = {
        {"Reserve 2^61", true, kMaxItems + 1, true},
        {"Reserve 2^64-1", true, ~uint64_t(0), true},
        {"Resize 2^61", false, kMaxItems + 1, true},
        {"Resize 2^64-1", false, ~uint64_t(0), true},
        {"Reserve 2^61-1", true, kMaxItems, false},
        {"Resize 2^61-1", false, kMaxItems, false},
    };
    PropHandle a = NewArray();
    Ref keep(a);
    PropHandle r = NewIntRecord(1);
    ASSERT_EQ(PropArray_PushBack(a, r), PROP_S_OK);
    ASSERT_EQ(PropArray_PushBack(a, nullptr), PROP_S_OK);
    ASSERT_EQ(PropArray_PushBack(a, r), PROP_S_OK);
    const std::vector<PropHandle> before = ArrayItems(a);

    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto op = [&] { return c.reserve ? PropArray_Reserve(a, c.n) : PropArray_Resize(a, c.n); };
        if (c.length_error) {
            try {
                op();
                ADD_FAILURE() << "no exception";
            } catch (const std::length_error& e) {
                EXPECT_STREQ(e.what(), "vector<T> too long");
            }
        } else {
            EXPECT_THROW(op(), std::bad_alloc);
        }
        EXPECT_EQ(ArrayItems(a), before);
        EXPECT_EQ(RefCount(r), 2);
    }
}

TEST(Array, ReserveKeepsSizeAndItems)
{
    PropHandle a = NewArray();
    Ref keep(a);
    PropHandle r = NewIntRecord(1);
    ASSERT_EQ(PropArray_PushBack(a, nullptr), PROP_S_OK);
    ASSERT_EQ(PropArray_PushBack(a, r), PROP_S_OK);
    ASSERT_EQ(PropArray_Reserve(a, 100), PROP_S_OK);
    EXPECT_EQ(ArrayItems(a), (std::vector<PropHandle>{nullptr, r}));
    EXPECT_EQ(RefCount(r), 1);
    ASSERT_EQ(PropArray_Reserve(a, 0), PROP_S_OK);
    ASSERT_EQ(PropArray_Reserve(a, 1), PROP_S_OK);
    EXPECT_EQ(ArrayItems(a), (std::vector<PropHandle>{nullptr, r}));
}

// Where the storage grows, seen through which calls ask for memory: by half
// of the capacity, to exactly what is needed when that is more, to exactly
// what Reserve asks, and never down (Clear and shrinking keep it).
TEST(Array, CapacityGrowsByHalfAndIsKept)
{
    REQUIRE_NEW_FAILURES();
    PropHandle a = NewArray();
    Ref keep(a);

    uint64_t capacity = 0;
    auto push = [&] {
        const bool needs = ArraySize(a) == capacity;
        const uint64_t size = ArraySize(a);
        EXPECT_EQ(Allocates([&] { PropArray_PushBack(a, nullptr); }), needs) << "at size " << size;
        if (needs) {
            EXPECT_EQ(ArraySize(a), size); // the failed push changed nothing
            ASSERT_EQ(PropArray_PushBack(a, nullptr), PROP_S_OK);
            capacity = std::max(capacity + capacity / 2, capacity + 1);
        }
    };
    for (int i = 0; i < 300; ++i)
        push();
    EXPECT_EQ(ArraySize(a), 300u);
    while (ArraySize(a) < capacity)
        push();

    // A growing resize from a full array grows by half as well...
    EXPECT_TRUE(Allocates([&] { PropArray_Resize(a, capacity + 1); }));
    ASSERT_EQ(PropArray_Resize(a, capacity + 1), PROP_S_OK);
    capacity += capacity / 2;
    const uint64_t full = capacity;
    while (ArraySize(a) <= full) // the last push finds it full again
        push();

    // ...and one past half as much again takes exactly what it needs.
    const uint64_t big = capacity * 2;
    EXPECT_TRUE(Allocates([&] { PropArray_Resize(a, big); }));
    ASSERT_EQ(PropArray_Resize(a, big), PROP_S_OK);
    capacity = big;
    push(); // full again: grows by half
    for (uint64_t i = ArraySize(a); i < capacity; ++i)
        push();
    push();

    // A growing resize within the capacity, and all of it after a shrink or a
    // Clear, asks for nothing.
    EXPECT_FALSE(Allocates([&] { PropArray_Resize(a, 0); }));
    EXPECT_FALSE(Allocates([&] { PropArray_Resize(a, capacity); }));
    ASSERT_EQ(ArraySize(a), capacity);
    ASSERT_EQ(PropArray_Clear(a), PROP_S_OK);
    EXPECT_FALSE(Allocates([&] {
        for (uint64_t i = 0; i < capacity; ++i)
            PropArray_PushBack(a, nullptr);
    }));
    ASSERT_EQ(ArraySize(a), capacity);
    EXPECT_TRUE(Allocates([&] { PropArray_PushBack(a, nullptr); }));

    // Reserve takes exactly the count asked for; a smaller one changes nothing.
    PropHandle b = NewArray();
    Ref keep_b(b);
    ASSERT_EQ(PropArray_Reserve(b, 50), PROP_S_OK);
    EXPECT_FALSE(Allocates([&] { PropArray_Reserve(b, 10); }));
    EXPECT_FALSE(Allocates([&] {
        for (int i = 0; i < 50; ++i)
            PropArray_PushBack(b, nullptr);
    }));
    EXPECT_TRUE(Allocates([&] { PropArray_PushBack(b, nullptr); }));
    EXPECT_EQ(ArraySize(b), 50u);
}

// A copy sizes its target as a growing Resize does: a fresh target gets
// exactly the source's size, a smaller one half again as much as it had.
TEST(Array, CopyGrowsTheTargetAsResizeDoes)
{
    REQUIRE_NEW_FAILURES();
    Ref source(NewArray());
    ASSERT_EQ(PropArray_Resize(source, 11), PROP_S_OK);
    const struct {
        uint64_t reserved;
        uint64_t capacity;
    } kCases[] = {{0, 11}, {10, 15}, {6, 11}, {20, 20}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.reserved);
        Ref target(NewArray());
        ASSERT_EQ(PropArray_Reserve(target, c.reserved), PROP_S_OK);
        ASSERT_EQ(PropArray_Assign(target, source), PROP_S_OK);
        ASSERT_EQ(ArraySize(target), 11u);
        EXPECT_FALSE(Allocates([&] {
            while (ArraySize(target) < c.capacity)
                PropArray_PushBack(target, nullptr);
        }));
        EXPECT_EQ(ArraySize(target), c.capacity);
        EXPECT_TRUE(Allocates([&] { PropArray_PushBack(target, nullptr); }));
    }
}

TEST(Array, OutOfMemoryWhileGrowingChangesNothing)
{
    REQUIRE_NEW_FAILURES();
    const int64_t baseline = LiveNewBlocks();
    {
        PropHandle a = NewArray();
        Ref keep(a);
        PropHandle r = NewIntRecord(1);
        PropHandle fresh = NewIntRecord(2);
        ASSERT_EQ(PropArray_PushBack(a, r), PROP_S_OK); // capacity 1: full
        const std::vector<PropHandle> before = ArrayItems(a);

        struct Case {
            const char* what;
            std::function<void()> op;
        };
        const Case cases[] = {
            {"PushBack", [&] { PropArray_PushBack(a, fresh); }},
            {"Resize", [&] { PropArray_Resize(a, 40); }},
            {"Reserve", [&] { PropArray_Reserve(a, 40); }},
        };
        // No SCOPED_TRACE here: its first use keeps memory for good.
        for (const Case& c : cases) {
            {
                ScopedDisarm disarm;
                FailNthNew(1);
                EXPECT_THROW(c.op(), std::bad_alloc) << c.what;
            }
            EXPECT_EQ(ArrayItems(a), before) << c.what;
            EXPECT_EQ(RefCount(r), 1) << c.what;
            EXPECT_EQ(RefCount(fresh), 0) << c.what; // no reference taken
        }
        ASSERT_EQ(PropArray_PushBack(a, fresh), PROP_S_OK); // the array owns it now
        EXPECT_EQ(RefCount(fresh), 1);
    }
    EXPECT_EQ(LiveNewBlocks(), baseline);
}

} // namespace
