// Array deep copy (PropArray_Assign) and the in-place sort (PropArray_Sort).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "support/fail_alloc.h"
#include "support/test_util.h"

using namespace proptest;

namespace {

// Checks array assignment and sorting through the handle functions, with arrays built from small
// records whose integer identifies them. The assignment tests compare handles, reference counts
// and contents before and after the copy, then make every allocation fail in turn to pin down the
// state left behind. The sort tests compare the order with a standard sort and watch calls, null
// arguments and allocations. Comparison functions receive two handles and no context, so they
// report through globals, which a test must reset before the sort it measures. Containers are held
// by a Ref because new objects start without a reference.
constexpr uint64_t kTextKey = 3;

std::string Text(PropHandle r)
{
    // Stays null if the getter fails, and the return then yields an empty string, since a
    // std::string must not be built from a null pointer. The text is copied out, so the result
    // does not depend on the record staying alive.
    char* s = nullptr;
    EXPECT_EQ(PropValue_GetAsPSTR(RecordGet(r, kTextKey), &s), PROP_S_OK);
    return s ? s : "";
}

// A record with an integer under key 0 and a string under kTextKey.
PropHandle MakeRecord(int32_t n, PropBool fixed)
{
    // The record comes back without a reference of its own; the array slot it is pushed into
    // supplies the first. MakeRecord(7, 1) holds 7 under key 0 and "item 7" under key 3.
    PropHandle r = NewIntRecord(n, fixed);
    const std::string text = "item " + std::to_string(n);
    EXPECT_EQ(Property_SetValue(r, kTextKey, NewStringValue(text.c_str())), PROP_S_OK);
    return r;
}

// `copy` is a record of its own, held once, equal to `orig` in mode and content.
void ExpectCopyOf(PropHandle copy, PropHandle orig)
{
    // A failing ASSERT leaves this helper only, not the test that called it; it stops the reads
    // below from running on a null copy.
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, orig);
    // One reference means that only the container slot holds the copy, so the copying left no
    // extra count behind.
    EXPECT_EQ(RefCount(copy), 1);
    EXPECT_EQ(Property_IsFixed(copy), Property_IsFixed(orig));
    EXPECT_EQ(RecordSize(copy), RecordSize(orig));
    EXPECT_EQ(RecordInt(copy), RecordInt(orig));
    EXPECT_EQ(Text(copy), Text(orig));
    // Equal contents would also be seen if both records shared their values; different value
    // handles prove that the copy goes below the record level.
    EXPECT_NE(RecordGet(copy, 0), RecordGet(orig, 0));
    EXPECT_NE(RecordGet(copy, kTextKey), RecordGet(orig, kTextKey));
}

void SetInt(PropHandle r, int32_t n)
{
    // Writes into the value the record already holds instead of putting a new value under the key,
    // so a value shared between original and copy would show the change on both sides. Size 0
    // selects the default width of the type.
    ASSERT_EQ(PropValue_SetValue(RecordGet(r, 0), PROP_TYPE_INLINE4_3, &n, 0), PROP_S_OK);
}

TEST(ArrayAssign, MakesDeepCopiesAndReleasesTheFormerItems)
{
    PropHandle src = NewArray();
    Ref keep_src(src);
    PropHandle r0 = MakeRecord(0, 1);
    PropHandle r2 = MakeRecord(2, 0);
    // The cast gives all three entries one type, without which the braced list has no deducible
    // element type. The null in the middle checks that empty slots keep their position.
    for (PropHandle h : {r0, (PropHandle) nullptr, r2})
        ASSERT_EQ(PropArray_PushBack(src, h), PROP_S_OK);

    PropHandle dst = NewArray();
    Ref keep_dst(dst);
    PropHandle old = MakeRecord(9, 1);
    Ref keep_old(old);
    for (int i = 0; i < 4; ++i)
        ASSERT_EQ(PropArray_PushBack(dst, old), PROP_S_OK);
    // One reference from keep_old and one for each of the four slots: the array counts a handle
    // once per slot, even when it is the same handle.
    ASSERT_EQ(RefCount(old), 5);

    ASSERT_EQ(PropArray_Assign(dst, src), PROP_S_OK);
    EXPECT_EQ(RefCount(old), 1); // each former slot released once

    const std::vector<PropHandle> got = ArrayItems(dst);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[1], nullptr);
    ExpectCopyOf(got[0], r0);
    ExpectCopyOf(got[2], r2);
    // The source must still hold the very same handles in the same order, so the items were
    // neither moved out nor swapped for copies.
    EXPECT_EQ(ArrayItems(src), (std::vector<PropHandle>{r0, nullptr, r2}));
    EXPECT_EQ(RefCount(r0), 1);
    EXPECT_EQ(RefCount(r2), 1);

    // Neither side sees changes to the other.
    SetInt(got[0], 100);
    EXPECT_EQ(RecordInt(r0), 0);
    SetInt(r2, 200);
    EXPECT_EQ(RecordInt(got[2]), 2);
}

TEST(ArrayAssign, EmptySourceEmptiesTheTargetAndKeepsItsCapacity)
{
    PropHandle src = NewArray();
    Ref keep_src(src);
    PropHandle dst = NewArray();
    Ref keep_dst(dst);
    PropHandle r = MakeRecord(1, 1);
    Ref keep_r(r);
    for (int i = 0; i < 20; ++i)
        ASSERT_EQ(PropArray_PushBack(dst, r), PROP_S_OK);

    ASSERT_EQ(PropArray_Assign(dst, src), PROP_S_OK);
    EXPECT_EQ(ArraySize(dst), 0u);
    EXPECT_EQ(RefCount(r), 1);

    if (NewFailuresSupported()) {
        ScopedDisarm disarm;
        FailNthNew(1); // refilling to the former size must not allocate
        // Nulls are pushed because creating a record would itself allocate and spring the trap;
        // here only growth of the array could.
        for (int i = 0; i < 20; ++i)
            EXPECT_NO_THROW(PropArray_PushBack(dst, nullptr));
    }
}

TEST(ArrayAssign, SelfNullAndOnlyReachableThroughTheTarget)
{
    PropHandle a = NewArray();
    Ref keep_a(a);
    PropHandle r = MakeRecord(1, 1);
    ASSERT_EQ(PropArray_PushBack(a, r), PROP_S_OK);
    ASSERT_EQ(PropArray_PushBack(a, nullptr), PROP_S_OK);

    // Self-assignment must keep the original handles. Emptying the target first would lose the
    // items, and copying them would change the handle compared below.
    EXPECT_EQ(PropArray_Assign(a, a), PROP_S_OK);
    EXPECT_EQ(ArrayItems(a), (std::vector<PropHandle>{r, nullptr}));
    EXPECT_EQ(RefCount(r), 1);
    EXPECT_EQ(RecordInt(r), 1);

    // A null source is refused before the target is touched, so the old items survive with their
    // counts unchanged.
    EXPECT_EQ(PropArray_Assign(a, nullptr), PROP_E_INVALIDHANDLE);
    EXPECT_EQ(ArrayItems(a), (std::vector<PropHandle>{r, nullptr}));
    EXPECT_EQ(RefCount(r), 1);
    EXPECT_EQ(PropArray_Assign(nullptr, a), PROP_E_INVALIDHANDLE);
    EXPECT_EQ(RefCount(a), 1);

    // The source's only reference sits in a record that the target holds:
    // emptying the target first must not destroy the source before the copy.
    const int64_t baseline = LiveNewBlocks();
    {
        PropHandle dst = NewArray();
        Ref keep_dst(dst);
        PropHandle src = NewArray();
        ASSERT_EQ(PropArray_PushBack(src, MakeRecord(7, 1)), PROP_S_OK);
        ASSERT_EQ(PropArray_PushBack(src, MakeRecord(8, 0)), PROP_S_OK);
        PropHandle holder = NewRecord(0);
        PropHandle v = NewValue();
        // A shared type stores a counted reference to src, not a copy. The chain is dst, holder,
        // v, src, and the count of 1 asserted below shows that nothing else keeps src alive.
        ASSERT_EQ(PropValue_SetValue(v, PROP_TYPE_SHARED_17, &src, 0), PROP_S_OK);
        ASSERT_EQ(Property_SetValue(holder, 0, v), PROP_S_OK);
        ASSERT_EQ(PropArray_PushBack(dst, holder), PROP_S_OK);
        ASSERT_EQ(RefCount(src), 1);

        ASSERT_EQ(PropArray_Assign(dst, src), PROP_S_OK);
        const std::vector<PropHandle> got = ArrayItems(dst);
        ASSERT_EQ(got.size(), 2u);
        EXPECT_EQ(RecordInt(got[0]), 7);
        // The two records were made with different modes, so a copy that used one fixed mode for
        // all items would fail one of these two checks.
        EXPECT_EQ(Property_IsFixed(got[0]), PROP_S_OK);
        EXPECT_EQ(RecordInt(got[1]), 8);
        EXPECT_EQ(Property_IsFixed(got[1]), 0u);
        EXPECT_EQ(RefCount(got[0]), 1);
        EXPECT_EQ(RefCount(got[1]), 1);
    }
    // The source died with its last reference, at the end of the copy.
    EXPECT_EQ(LiveNewBlocks(), baseline);
}

TEST(ArrayAssign, ItemsOfOtherKindsAreCopiedAsWhatTheyAre)
{
    PropHandle src = NewArray();
    Ref keep_src(src);
    PropHandle value = NewIntValue(7);
    PropHandle inner_array = NewArray();
    PropHandle inner_record = MakeRecord(3, 0);
    ASSERT_EQ(PropArray_PushBack(inner_array, inner_record), PROP_S_OK);
    PropHandle inner_list = NewList();
    PropHandle list_record = MakeRecord(4, 1);
    ASSERT_EQ(PropList_PushBack(inner_list, list_record), PROP_S_OK);
    for (PropHandle h : {value, inner_array, inner_list})
        ASSERT_EQ(PropArray_PushBack(src, h), PROP_S_OK);

    PropHandle dst = NewArray();
    Ref keep_dst(dst);
    ASSERT_EQ(PropArray_Assign(dst, src), PROP_S_OK);
    const std::vector<PropHandle> got = ArrayItems(dst);
    ASSERT_EQ(got.size(), 3u);

    ASSERT_NE(got[0], value);
    EXPECT_EQ(RefCount(got[0]), 1);
    // Both start at values other than the expected ones, so a getter that reports success without
    // writing is noticed.
    int32_t type = -1;
    int32_t n = 0;
    EXPECT_EQ(PropValue_GetType(got[0], &type), PROP_S_OK);
    EXPECT_EQ(type, PROP_TYPE_INLINE4_3);
    EXPECT_EQ(PropValue_GetAsInt(got[0], &n), PROP_S_OK);
    EXPECT_EQ(n, 7);

    ASSERT_NE(got[1], inner_array);
    EXPECT_EQ(RefCount(got[1]), 1);
    const std::vector<PropHandle> copied = ArrayItems(got[1]);
    ASSERT_EQ(copied.size(), 1u);
    // The record inside the inner array must be a new one too; copying only the inner array and
    // sharing its items would fail here.
    ExpectCopyOf(copied[0], inner_record);

    ASSERT_NE(got[2], inner_list);
    EXPECT_EQ(RefCount(got[2]), 1);
    uint64_t list_size = 0;
    PropHandle first = nullptr;
    EXPECT_EQ(PropList_GetSize(got[2], &list_size), PROP_S_OK);
    EXPECT_EQ(list_size, 1u);
    ASSERT_EQ(PropList_GetFirstItem(got[2], &first), PROP_S_OK);
    ExpectCopyOf(first, list_record);
}

// Every allocation of the copy failing in turn: the growth leaves the target
// empty; a copy failing at slot i leaves the source's size, the copies before
// i held once, and nulls from i on. Nothing leaks.
TEST(ArrayAssign, OutOfMemoryLeavesTheDocumentedState)
{
    REQUIRE_NEW_FAILURES();
    const int64_t baseline = LiveNewBlocks();
    {
        PropHandle src = NewArray();
        Ref keep_src(src);
        // Slots 1 and 4 are null and need no allocation, so a failure can stop the copy only at
        // slots 0, 2, 3 and 5. The last slot holds a record, so a failed copy always leaves at
        // least one visible gap.
        const std::vector<PropHandle> orig = {MakeRecord(0, 1), nullptr, MakeRecord(2, 0),
                                              MakeRecord(3, 1), nullptr, MakeRecord(5, 0)};
        for (PropHandle h : orig)
            ASSERT_EQ(PropArray_PushBack(src, h), PROP_S_OK);

        PropHandle dst = NewArray();
        Ref keep_dst(dst);
        PropHandle old = MakeRecord(9, 1);
        Ref keep_old(old);
        ASSERT_EQ(PropArray_PushBack(dst, old), PROP_S_OK);
        ASSERT_EQ(PropArray_PushBack(dst, old), PROP_S_OK); // capacity 2: the copy must grow it

        // Kept outside the callback because they gather results across all the failing runs.
        std::set<uint64_t> failed_slots;
        uint64_t last_slot = 0;
        const uint64_t failures = ForEachNewFailure(
            [&] { PropArray_Assign(dst, src); },
            [&](uint64_t n) { // no SCOPED_TRACE: its first use keeps memory for good
                EXPECT_EQ(ArrayItems(src), orig);
                for (PropHandle h : orig) {
                    if (h) {
                        EXPECT_EQ(RefCount(h), 1);
                    }
                }
                EXPECT_EQ(RefCount(old), 1);
                const std::vector<PropHandle> got = ArrayItems(dst);
                if (n == 1) { // the growth comes first
                    EXPECT_TRUE(got.empty()) << got.size();
                    return;
                }
                ASSERT_EQ(got.size(), orig.size()) << "allocation " << n;
                uint64_t i = 0;
                // Finds the slot where the copy stopped: a null counts as a gap only where the
                // source has a record. If slot 2 fails, slot 0 is filled, slot 1 is null on both
                // sides, and the walk ends with i at 2.
                while (i < got.size() && (got[i] != nullptr || orig[i] == nullptr)) {
                    if (orig[i])
                        ExpectCopyOf(got[i], orig[i]);
                    else
                        EXPECT_EQ(got[i], nullptr);
                    ++i;
                }
                ASSERT_LT(i, got.size()) << "allocation " << n << ": every slot filled";
                for (uint64_t j = i; j < got.size(); ++j)
                    EXPECT_EQ(got[j], nullptr) << "allocation " << n << ", slot " << j;
                // A later failing allocation belongs to the same record or a later one, so i never
                // moves back. It may repeat, because copying one record takes several allocations
                // for the record and its values.
                EXPECT_GE(i, last_slot) << "allocation " << n;
                last_slot = i;
                failed_slots.insert(i);
            });
        // The growth and at least one allocation for each of the four records make five failures
        // the minimum.
        EXPECT_GT(failures, 4u);
        EXPECT_EQ(failed_slots, (std::set<uint64_t>{0, 2, 3, 5}));

        // The last run met no failure, so the target must now be a full copy despite all the
        // partial states it went through.
        const std::vector<PropHandle> got = ArrayItems(dst);
        ASSERT_EQ(got.size(), orig.size());
        for (uint64_t i = 0; i < got.size(); ++i) {
            if (orig[i])
                ExpectCopyOf(got[i], orig[i]);
            else
                EXPECT_EQ(got[i], nullptr);
        }
    }
    EXPECT_EQ(LiveNewBlocks(), baseline);
}

// ---- Sort -------------------------------------------------------------------

uint64_t g_calls = 0;
uint64_t g_null_args = 0;

// Null maps to -1, the same mark ArrayOfKeys turns into a null slot, so keys read back from an
// array compare directly with the input keys.
int32_t KeyOf(PropHandle h) { return h ? RecordInt(h) : -1; }

// Nulls first, then records by their integer.
PropBool ByKey(PropHandle a, PropHandle b)
{
    ++g_calls;
    g_null_args += (a == nullptr) + (b == nullptr);
    // Strictly less, so equal keys and two nulls answer false both ways, as a strict weak ordering
    // requires.
    return KeyOf(a) < KeyOf(b);
}

// An array holding one new record per key (null for a negative key), and
// whose capacity is exactly its size.
PropHandle ArrayOfKeys(const std::vector<int32_t>& keys)
{
    PropHandle a = NewArray();
    // Resizing leaves null slots, and negative keys simply leave theirs unfilled.
    EXPECT_EQ(PropArray_Resize(a, keys.size()), PROP_S_OK);
    for (uint64_t i = 0; i < keys.size(); ++i) {
        if (keys[i] >= 0) {
            EXPECT_EQ(PropArray_SetItemAt(a, i, NewIntRecord(keys[i])), PROP_S_OK);
        }
    }
    return a;
}

std::vector<int32_t> Keys(PropHandle a)
{
    std::vector<int32_t> out;
    for (PropHandle h : ArrayItems(a))
        out.push_back(KeyOf(h));
    return out;
}

std::vector<PropHandle> Sorted(std::vector<PropHandle> v)
{
    // Ordering by handle discards positions, so two lists compare equal exactly when they hold the
    // same handles equally often. The parameter is a copy, leaving the caller's order alone.
    std::sort(v.begin(), v.end());
    return v;
}

TEST(ArraySort, OrdersRandomDataOfManySizes)
{
    // A constant seed gives the same inputs on every run, so a failure can be repeated.
    std::mt19937 rng(20240611);
    for (uint64_t n : {2, 3, 4, 5, 7, 8, 15, 16, 17, 31, 32, 33, 64, 100, 255, 256, 1000, 4099}) {
        SCOPED_TRACE(n);
        std::vector<int32_t> keys(n);
        bool any_null = false;
        for (int32_t& k : keys) {
            // About one key in nine is null; the rest fall in 0 to n / 3. For n = 100 that is 0 to
            // 33, roughly three items per key, so equal keys are common.
            k = rng() % 9 == 0 ? -1 : int32_t(rng() % (n / 3 + 1));
            any_null |= k < 0;
        }
        PropHandle a = ArrayOfKeys(keys);
        Ref keep(a);
        const std::vector<PropHandle> before = ArrayItems(a);

        g_null_args = 0;
        ASSERT_EQ(PropArray_Sort(a, ByKey), PROP_S_OK);
        std::vector<int32_t> expected = keys;
        std::stable_sort(expected.begin(), expected.end());
        EXPECT_EQ(Keys(a), expected);

        const std::vector<PropHandle> after = ArrayItems(a);
        EXPECT_EQ(Sorted(after), Sorted(before)); // each handle still there once
        for (PropHandle h : after) {
            if (h) {
                EXPECT_EQ(RefCount(h), 1);
            }
        }
        if (any_null) {
            // With two or more items, each one must be compared at least once for its place to be
            // known, so a null in the array has to reach the function.
            EXPECT_GT(g_null_args, 0u); // nulls reach the function as they are
        }
    }
}

TEST(ArraySort, EdgeArgumentsAndShortArrays)
{
    EXPECT_EQ(PropArray_Sort(nullptr, ByKey), PROP_E_INVALIDHANDLE);
    const std::vector<std::vector<int32_t>> inputs = {{}, {5}, {-1}, {3, -1, 1}};
    for (const auto& keys : inputs) {
        SCOPED_TRACE(keys.size());
        PropHandle a = ArrayOfKeys(keys);
        Ref keep(a);
        // The missing function is refused even for arrays too short to need a comparison, and the
        // order stays as it was.
        EXPECT_EQ(PropArray_Sort(a, nullptr), PROP_E_INVALIDARG);
        EXPECT_EQ(Keys(a), keys);
        g_calls = 0;
        ASSERT_EQ(PropArray_Sort(a, ByKey), PROP_S_OK);
        if (keys.size() < 2) {
            EXPECT_EQ(g_calls, 0u);
        } else {
            // Only the last input has two or more items, which is why one literal result is enough
            // here.
            EXPECT_EQ(Keys(a), (std::vector<int32_t>{-1, 1, 3}));
        }
    }
}

// A trap armed for the very next allocation is still armed after the sort:
// the sort never reached operator new (had it, the bad_alloc would have ended
// the process inside a call that cannot throw). Likewise for malloc where it
// can be trapped.
TEST(ArraySort, AllocatesNothing)
{
    REQUIRE_NEW_FAILURES();
    std::mt19937 rng(7);
    std::vector<int32_t> keys(1000);
    for (int32_t& k : keys)
        k = int32_t(rng() % 500);
    // Built before the trap is armed, since creating the records allocates.
    PropHandle a = ArrayOfKeys(keys);
    Ref keep(a);

    // Carried out of the block so that the check on it runs after the guard's scope has ended.
    bool new_trap_left = false;
    {
        ScopedDisarm disarm;
        FailNthNew(1);
        ASSERT_EQ(PropArray_Sort(a, ByKey), PROP_S_OK);
        try {
            ::operator delete(::operator new(1));
        } catch (const std::bad_alloc&) {
            new_trap_left = true;
        }
    }
    EXPECT_TRUE(new_trap_left);

    if (MallocFailuresSupported()) {
        std::shuffle(keys.begin(), keys.end(), rng);
        PropHandle b = ArrayOfKeys(keys);
        Ref keep_b(b);
        {
            ScopedDisarm disarm;
            FailNthMalloc(1);
            ASSERT_EQ(PropArray_Sort(b, ByKey), PROP_S_OK);
            // Asked of the trap itself: with the test seam, the test's own
            // malloc does not pass through it.
            EXPECT_FALSE(AllocFailureFired());
        }
    }
    // The shuffle above only reordered the keys, so once sorted they are still what the first
    // array must contain.
    std::sort(keys.begin(), keys.end());
    EXPECT_EQ(Keys(a), keys);
}

// McIlroy's adversary: it fixes the items' order only as the sort asks,
// steering a quicksort to its worst case. The answers stay a strict weak
// ordering throughout.
struct Adversary {
    // Rank of each item, indexed by the item's integer. An item still at gas is undecided; gas
    // lies above every rank handed out, and solid is the next rank to give.
    std::vector<int32_t> val;
    int32_t gas = 0;
    int32_t solid = 0;
    int32_t candidate = -1;
};
Adversary* g_adv = nullptr;

PropBool AdversaryLess(PropHandle a, PropHandle b)
{
    ++g_calls;
    Adversary& s = *g_adv;
    const int32_t x = RecordInt(a);
    const int32_t y = RecordInt(b);
    // When both items are undecided, one gets the next rank: x if it is the candidate, else y.
    // With n = 10000, comparing 0 and 1 first gives item 1 rank 0 and makes 0 the candidate;
    // comparing 0 and 2 then gives item 0 rank 1. A new rank is above all earlier ones and below
    // gas, so answers already given remain true.
    if (s.val[x] == s.gas && s.val[y] == s.gas)
        s.val[x == s.candidate ? x : y] = s.solid++;
    if (s.val[x] == s.gas)
        s.candidate = x;
    else if (s.val[y] == s.gas)
        s.candidate = y;
    // Two different items are never both undecided here, because the step above has just ranked
    // one of them.
    return s.val[x] < s.val[y];
}

PropBool CountingByKey(PropHandle a, PropHandle b)
{
    ++g_calls;
    // Reads both records without a null check, which holds because no pattern below yields a
    // negative key and so no slot is null.
    return RecordInt(a) < RecordInt(b);
}

TEST(ArraySort, ComparisonsStayWithinNLogNOnAdversarialInputs)
{
    const int32_t n = 10000;
    // About 531,500 calls for 10,000 items, whereas a quadratic sort would need around 50 million.
    const double bound = 4.0 * n * std::log2(double(n));
    struct Pattern {
        const char* name;
        int32_t (*key)(int32_t i, int32_t n);
    };
    const Pattern patterns[] = {
        {"sorted", [](int32_t i, int32_t) { return i; }},
        {"reversed", [](int32_t i, int32_t n) { return n - i; }},
        {"organ pipe", [](int32_t i, int32_t n) { return i < n / 2 ? i : n - i; }},
        {"all equal", [](int32_t, int32_t) { return 42; }},
        {"sawtooth", [](int32_t i, int32_t) { return i % 97; }},
        {"two values", [](int32_t i, int32_t) { return i % 2; }},
        {"adversary", [](int32_t i, int32_t) { return i; }}, // keys name the items
    };
    for (const Pattern& p : patterns) {
        SCOPED_TRACE(p.name);
        std::vector<int32_t> keys(n);
        for (int32_t i = 0; i < n; ++i)
            keys[i] = p.key(i, n);
        PropHandle a = ArrayOfKeys(keys);
        Ref keep(a);
        // The name selects the comparison function, so the string here and in the table must
        // match.
        const bool adversary = std::strcmp(p.name, "adversary") == 0;
        Adversary adv;
        // All items start undecided at n. The adversary's keys run from 0 to n - 1 and index this
        // vector; the reversed pattern contains the key n, which would not fit.
        adv.val.assign(n, n);
        adv.gas = n;
        g_adv = &adv;

        g_calls = 0;
        ASSERT_EQ(PropArray_Sort(a, adversary ? AdversaryLess : CountingByKey), PROP_S_OK);
        EXPECT_LE(double(g_calls), bound) << g_calls << " calls";

        std::vector<int32_t> order;
        // The adversary's items are judged by the ranks given during the sort, not by their
        // integers; one left undecided counts as n and must come last.
        for (PropHandle h : ArrayItems(a))
            order.push_back(adversary ? adv.val[RecordInt(h)] : RecordInt(h));
        EXPECT_TRUE(std::is_sorted(order.begin(), order.end()));
        g_adv = nullptr;
    }
}

} // namespace
