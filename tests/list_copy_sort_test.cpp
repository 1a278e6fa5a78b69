// Lists as a whole: the deep copy behind PropList_Assign, and the sort.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <random>
#include <utility>
#include <vector>

#include "proptree.h"
#include "support/fail_alloc.h"
#include "support/test_util.h"

#if defined(__x86_64__) && defined(__ELF__)
// Answers with only the upper bits of the result register set: its low
// byte, the one-byte answer, is 0.
extern "C" PropBool proptest_answer_0x100(PropHandle, PropHandle);
// Written in assembly because C++ gives no control over the upper bits of a one-byte result. 0x100
// is 256: al holds 0 while eax as a whole is not zero, so a caller that tests the full register
// would take this no for a yes.
asm(".text\n"
    ".globl proptest_answer_0x100\n"
    ".type proptest_answer_0x100, @function\n"
    "proptest_answer_0x100:\n"
    "  movl $0x100, %eax\n"
    "  ret\n"
    ".size proptest_answer_0x100, .-proptest_answer_0x100\n");
// Set where the function exists; the test that calls it compiles that part only then.
#define PROPTEST_HAVE_ANSWER_0X100 1
#elif defined(__x86_64__) && defined(_WIN32)
extern "C" PropBool proptest_answer_0x100(PropHandle, PropHandle);
// The same two instructions with the symbol directives of the Windows object format, which has no
// .size and describes a function through .def.
asm(".text\n"
    ".globl proptest_answer_0x100\n"
    ".def proptest_answer_0x100; .scl 2; .type 32; .endef\n"
    "proptest_answer_0x100:\n"
    "  movl $0x100, %eax\n"
    "  ret\n");
#define PROPTEST_HAVE_ANSWER_0X100 1
#endif

namespace {

using proptest::ListItems;
using proptest::ListItemsDownward;
using proptest::ListSize;
using proptest::NewIntRecord;
using proptest::NewList;
using proptest::RecordInt;
using proptest::Ref;
using proptest::RefCount;

// The items as an enumeration gives them (the next links).
std::vector<PropHandle> Walk(PropHandle list)
{
    std::vector<PropHandle> items;
    uint64_t index = 0;
    PropHandle h = nullptr;
    // Ends at the first result other than PROP_S_OK. A null item does not end the walk: it is the
    // result that decides, not the handle.
    for (PropResult r = PropList_EnumItemBegin(list, &index, &h); r == PROP_S_OK;
         r = PropList_EnumItemNext(list, index, &h))
        items.push_back(h);
    // Called on an empty list too. The index starts at 0, so it has a defined value here even if
    // Begin wrote none.
    PropList_EnumItemEnd(list, index);
    return items;
}

// Gives the pointer to the text the record itself holds, not a copy, so it is good only while that
// value stays in place. The tests rely on this to tell two equal texts apart by address. Null when
// no string could be read.
const char* StringAt(PropHandle record, uint64_t key)
{
    char* s = nullptr;
    PropValue_GetAsPSTR(proptest::RecordGet(record, key), &s);
    return s;
}

// The new value has no other holder, so it lives and dies with the record's key.
void SetString(PropHandle record, uint64_t key, const char* text)
{
    Property_SetValue(record, key, proptest::NewStringValue(text));
}

// ---- Assign -----------------------------------------------------------------

// A copied item: a new record of its own, in the source's mode, with equal
// contents.
void ExpectRecordCopy(PropHandle copy, PropHandle original)
{
    // ASSERT leaves just this helper, not the test that called it, but it does keep the calls
    // below from being made on null.
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, original);
    // The list that received the copy is its one holder; a higher count would mean a reference
    // left over from the copying.
    EXPECT_EQ(RefCount(copy), 1);
    EXPECT_EQ(Property_IsFixed(copy), Property_IsFixed(original));
    uint64_t n = 0, m = 0;
    Property_GetSize(copy, &n);
    Property_GetSize(original, &m);
    EXPECT_EQ(n, m);
    EXPECT_EQ(RecordInt(copy), RecordInt(original));
}

TEST(ListAssign, MakesADeepCopyAndGivesBackTheFormerItems)
{
    // Read before the inner block and again after it, when its Refs are gone. Equal numbers mean
    // that every block the test caused was freed exactly once.
    const int64_t blocks = proptest::LiveNewBlocks();
    {
        Ref fixed(NewIntRecord(1, 1)), mapped(NewIntRecord(2, 0));
        SetString(mapped, 3, "three");
        Ref source(NewList());
        // The casts give all the elements one type, which a braced list in a range-for needs.
        for (PropHandle h : {fixed.get(), PropHandle(nullptr), mapped.get()})
            PropList_PushBack(source, h);

        Ref target(NewList());
        Ref former(NewIntRecord(9));
        PropList_PushBack(target, former);
        PropList_PushBack(target, NewIntRecord(8)); // the target's alone: destroyed
        PropList_PushBack(target, nullptr);
        // The target now holds former, a record of its own, a null and former again. With the
        // test's Ref, former's count is 3, and it must come down to 1.
        PropList_PushBack(target, former);

        EXPECT_EQ(PropList_Assign(target, source), PROP_S_OK);
        EXPECT_EQ(RefCount(former), 1); // each of its two references given back once

        const std::vector<PropHandle> copy = ListItems(target);
        ASSERT_EQ(copy.size(), 3u);
        ExpectRecordCopy(copy[0], fixed);
        EXPECT_EQ(copy[1], nullptr);
        ExpectRecordCopy(copy[2], mapped);
        ASSERT_NE(StringAt(copy[2], 3), nullptr);
        EXPECT_STREQ(StringAt(copy[2], 3), "three");
        // Equal text at another address: the string was copied, not shared.
        EXPECT_NE(StringAt(copy[2], 3), StringAt(mapped, 3));

        // The source is untouched, and the copy shares nothing with it.
        EXPECT_EQ(ListItems(source), (std::vector<PropHandle>{fixed, nullptr, mapped}));
        // One reference from the Ref and one from the source list, as before the copy.
        EXPECT_EQ(RefCount(fixed), 2);
        EXPECT_EQ(RefCount(mapped), 2);
        Property_SetValue(copy[0], 0, proptest::NewIntValue(100));
        EXPECT_EQ(RecordInt(fixed), 1);

        // An empty source empties the target, releasing each item once.
        Ref empty(NewList());
        // Index 1 held the copied null, so this overwrites nothing that needs a release and just
        // raises former's count from 1 to 2.
        PropList_SetItemAt(target, 1, former);
        EXPECT_EQ(RefCount(former), 2);
        EXPECT_EQ(PropList_Assign(target, empty), PROP_S_OK);
        EXPECT_EQ(ListSize(target), 0u);
        EXPECT_EQ(RefCount(former), 1);
    }
    EXPECT_EQ(proptest::LiveNewBlocks(), blocks);
}

TEST(ListAssign, ItemsOfOtherKindsAreCopiedAsWhatTheyAre)
{
    const int64_t blocks = proptest::LiveNewBlocks();
    {
        Ref value(proptest::NewIntValue(7));
        Ref inner_list(NewList());
        PropList_PushBack(inner_list, NewIntRecord(5));
        Ref array(proptest::NewArray());
        PropArray_PushBack(array, NewIntRecord(6));

        Ref source(NewList());
        for (PropHandle h : {value.get(), inner_list.get(), array.get()})
            PropList_PushBack(source, h);
        Ref target(NewList());
        ASSERT_EQ(PropList_Assign(target, source), PROP_S_OK);
        const std::vector<PropHandle> copy = ListItems(target);
        ASSERT_EQ(copy.size(), 3u);
        for (size_t i = 0; i < 3; ++i) {
            // A new handle with a count of 1 shows a copy. The checks below go one level further
            // in, where sharing the inner records would otherwise stay unnoticed.
            EXPECT_NE(copy[i], ListItems(source)[i]);
            EXPECT_EQ(RefCount(copy[i]), 1);
        }

        int32_t n = 0;
        EXPECT_EQ(PropValue_GetAsInt(copy[0], &n), PROP_S_OK);
        EXPECT_EQ(n, 7);

        const std::vector<PropHandle> listed = ListItems(copy[1]);
        ASSERT_EQ(listed.size(), 1u);
        EXPECT_NE(listed[0], ListItems(inner_list)[0]);
        EXPECT_EQ(RecordInt(listed[0]), 5);

        uint64_t size = 0;
        PropArray_GetSize(copy[2], &size);
        ASSERT_EQ(size, 1u);
        // GetItemAt hands out the handle without a reference for the caller: neither is released
        // here, and the block count still has to balance.
        PropHandle element = nullptr, original = nullptr;
        PropArray_GetItemAt(copy[2], 0, &element);
        PropArray_GetItemAt(array, 0, &original);
        EXPECT_NE(element, original);
        EXPECT_EQ(RecordInt(element), 6);
    }
    EXPECT_EQ(proptest::LiveNewBlocks(), blocks);
}

TEST(ListAssign, SelfAndNullSourceChangeNothing)
{
    Ref list(NewList());
    Ref a(NewIntRecord(1));
    // Kept as a bare handle on purpose. A self-assignment that cleared the list first would
    // destroy this record, while the record behind a would survive and hide it.
    PropHandle owned = NewIntRecord(2); // the list's only reference
    for (PropHandle h : {a.get(), PropHandle(nullptr), owned})
        PropList_PushBack(list, h);
    const std::vector<PropHandle> before = ListItems(list);

    EXPECT_EQ(PropList_Assign(list, list), PROP_S_OK);
    EXPECT_EQ(PropList_Assign(list, nullptr), PROP_E_INVALIDHANDLE);
    EXPECT_EQ(ListItems(list), before);
    EXPECT_EQ(RefCount(a), 2);
    EXPECT_EQ(RefCount(owned), 1);
    EXPECT_EQ(RecordInt(owned), 2);
}

TEST(ListAssign, SourceKeptAliveOnlyByTheTargetIsCopiedFirst)
{
    const int64_t blocks = proptest::LiveNewBlocks();
    {
        // target -> record -> shared value -> source: the source's only holder
        // is one of the items that the copy gives back.
        PropHandle source = NewList();
        PropList_PushBack(source, NewIntRecord(5));
        PropList_PushBack(source, NewIntRecord(6, 0));
        PropHandle holder = proptest::NewValue();
        // The holder takes the first reference to the source, which no Ref has. That makes the
        // count of 1 asserted below the holder's alone.
        PropValue_SetValue(holder, PROP_TYPE_SHARED_17, &source, 0);
        PropHandle record = proptest::NewRecord(0);
        Property_SetValue(record, 1, holder);
        Ref target(NewList());
        PropList_PushBack(target, record);
        ASSERT_EQ(RefCount(source), 1);

        // Clearing the target first would release the record, then its value, then the source, and
        // the copy would read a destroyed list. The new items must therefore be complete before
        // the old ones are given back.
        EXPECT_EQ(PropList_Assign(target, source), PROP_S_OK);
        const std::vector<PropHandle> copy = ListItems(target);
        ASSERT_EQ(copy.size(), 2u);
        EXPECT_EQ(RecordInt(copy[0]), 5);
        EXPECT_EQ(RecordInt(copy[1]), 6);
        EXPECT_EQ(Property_IsFixed(copy[1]), 0u);
    }
    // The source died with its last holder once the copy was done.
    EXPECT_EQ(proptest::LiveNewBlocks(), blocks);
}

TEST(ListAssignMemory, FailedCopyKeepsTheCopiesAppendedSoFar)
{
    REQUIRE_NEW_FAILURES();
    const int64_t blocks = proptest::LiveNewBlocks();
    {
        // Five items: a fixed record, a null, a mapped record with a string, another record and a
        // null. Failures can thus fall on a record, on its contents or on the link for a null.
        Ref source(NewList());
        PropList_PushBack(source, NewIntRecord(1));
        PropList_PushBack(source, nullptr);
        PropHandle mapped = NewIntRecord(2, 0);
        SetString(mapped, 4, "four");
        PropList_PushBack(source, mapped);
        PropList_PushBack(source, NewIntRecord(3));
        PropList_PushBack(source, nullptr);
        const std::vector<PropHandle> originals = ListItems(source);

        Ref target(NewList());
        PropList_PushBack(target, NewIntRecord(9));
        uint64_t appended = 0;
        // The target is not rebuilt between rounds. Each Assign starts from the prefix the last
        // failure left, so giving back partial results is exercised too.
        const uint64_t failures = proptest::ForEachNewFailure(
            [&] { PropList_Assign(target, source); },
            [&](uint64_t n) {
                const std::vector<PropHandle> got = ListItems(target);
                // A failed copy of five items may leave at most four, since a complete list would
                // mean that nothing had failed.
                ASSERT_LT(got.size(), originals.size()) << "failure " << n;
                // The failing allocation moves on, so the prefix only grows.
                EXPECT_GE(got.size(), appended) << "failure " << n;
                appended = got.size();
                for (size_t i = 0; i < got.size(); ++i) {
                    if (originals[i])
                        ExpectRecordCopy(got[i], originals[i]);
                    else
                        EXPECT_EQ(got[i], nullptr);
                }
                EXPECT_EQ(ListItems(source), originals);
                for (PropHandle h : originals) {
                    if (h) {
                        // The source is their one holder. A failed round must not leave a
                        // reference behind on an original.
                        EXPECT_EQ(RefCount(h), 1);
                    }
                }
            });
        EXPECT_GT(failures, 0u);
        // That is 4 of 5: in some round all but the final null had been appended. A null item
        // needs an allocation of its own, so that one can fail as well.
        EXPECT_EQ(appended, originals.size() - 1); // even the last append failed once
        ASSERT_EQ(ListSize(target), originals.size());
        EXPECT_STREQ(StringAt(ListItems(target)[2], 4), "four");
    }
    EXPECT_EQ(proptest::LiveNewBlocks(), blocks);
}

// ---- Sort -------------------------------------------------------------------

std::vector<std::pair<PropHandle, PropHandle>> g_calls;

// Also logs its arguments for the tests that check who is compared with whom. With two nulls the
// answer is 0, so they count as equal and a stable sort leaves them in order.
PropBool ByInt(PropHandle a, PropHandle b)
{
    g_calls.emplace_back(a, b);
    if (!a || !b)
        return !a && b; // nulls first
    return RecordInt(a) < RecordInt(b);
}

// Answers yes with a value other than 1, for a sort that might compare with 1 instead of testing
// for nonzero. It reads both records directly, so it is used on lists without nulls.
PropBool ByIntAnswersTwo(PropHandle a, PropHandle b) { return RecordInt(a) < RecordInt(b) ? 2 : 0; }
PropBool ByIntDescending(PropHandle a, PropHandle b) { return RecordInt(a) > RecordInt(b); }

PropBool Never(PropHandle a, PropHandle b)
{
    g_calls.emplace_back(a, b);
    return 0;
}

PropBool Always(PropHandle, PropHandle) { return 1; }

// The fixed seed makes the answers repeat from run to run, as long as the same questions are asked
// in the same order.
std::mt19937 g_coin(99);
PropBool Coin(PropHandle, PropHandle) { return PropBool(g_coin() & 1); }

// Records keyed by small integers (so many are equal), each also held by the
// test, with some nulls between them.
struct Keyed {
    std::vector<PropHandle> records;
    Ref list{NewList()};
    Keyed(size_t n, uint32_t seed, bool nulls)
    {
        std::mt19937 rng(seed);
        for (size_t i = 0; i < n; ++i) {
            // Draws once for the null, about one in seven, and a second time for the key only if
            // it isn't one. Ten possible keys make ties certain in any list with more than ten
            // records.
            PropHandle h = nulls && rng() % 7 == 0 ? nullptr : NewIntRecord(int32_t(rng() % 10));
            if (h) {
                // The test's own reference, which keeps the record alive even if a sort should
                // lose it. With the list's reference the count is 2.
                Property_AddRef(h);
                records.push_back(h);
            }
            PropList_PushBack(list, h);
        }
    }
    ~Keyed()
    {
        // Runs before the list member is destroyed, so the counts drop to 1 here and the records
        // go with the list.
        for (PropHandle h : records)
            Property_Release(h);
    }
    void ExpectCountsUnchanged() const
    {
        for (PropHandle h : records)
            ASSERT_EQ(RefCount(h), 2);
    }
};

// Gives items.size() if the handle is absent. Nulls are not distinct, so a null would find the
// first of them; callers leave them out.
size_t PositionIn(const std::vector<PropHandle>& items, PropHandle h)
{
    return size_t(std::find(items.begin(), items.end(), h) - items.begin());
}

TEST(ListSort, StableAndAsksWhetherTheLaterItemGoesFirst)
{
    Keyed k(200, 7, true);
    const std::vector<PropHandle> before = ListItems(k.list);
    std::vector<PropHandle> expected = before;
    // The reference result comes from the standard library's stable sort with the same function.
    // It fills g_calls too, which is why that is cleared before the list is sorted.
    std::stable_sort(expected.begin(), expected.end(),
                     [](PropHandle a, PropHandle b) { return ByInt(a, b) != 0; });
    PropHandle middle = nullptr;
    PropList_GetItemAt(k.list, 100, &middle); // leaves the cache in the middle

    g_calls.clear();
    EXPECT_EQ(PropList_Sort(k.list, ByInt), PROP_S_OK);
    PropHandle next_to_middle = nullptr; // where a stale cache would mislead
    // Must be the first read after the sort. Going from index 100 to 101 is a single step from the
    // cached place, and any other read before it could move the cache.
    PropList_GetItemAt(k.list, 101, &next_to_middle);
    EXPECT_EQ(next_to_middle, expected[101]);
    EXPECT_EQ(ListItems(k.list), expected);
    // Read upward, downward and by enumeration: a sort that relinks one direction and forgets the
    // other would pass some of these and fail another.
    EXPECT_EQ(ListItemsDownward(k.list), expected);
    EXPECT_EQ(Walk(k.list), expected);
    k.ExpectCountsUnchanged();

    // Every question pairs an item with one that stood before it; nulls are
    // passed as they are.
    bool saw_null = false;
    ASSERT_FALSE(g_calls.empty());
    for (const auto& call : g_calls) {
        saw_null |= !call.first || !call.second;
        if (call.first && call.second) {
            // The first argument stood later in the list, so a yes moves it ahead. Equal items get
            // a no and keep their order, which is what makes the sort stable. If the arguments
            // were swapped, ties would have to be told apart in some other way.
            EXPECT_GT(PositionIn(before, call.first), PositionIn(before, call.second));
        }
    }
    EXPECT_TRUE(saw_null);
}

TEST(ListSort, NothingMovesWhenNoItemGoesBeforeAnother)
{
    Keyed k(40, 8, false);
    const std::vector<PropHandle> before = ListItems(k.list);
    g_calls.clear();
    EXPECT_EQ(PropList_Sort(k.list, Never), PROP_S_OK);
    EXPECT_EQ(ListItems(k.list), before);
    // Without this, a sort that asked nothing would pass the loop below with nothing checked.
    ASSERT_FALSE(g_calls.empty());
    for (const auto& call : g_calls)
        EXPECT_GT(PositionIn(before, call.first), PositionIn(before, call.second));
}

TEST(ListSort, OnlyTheLowByteOfTheAnswerCounts)
{
    Keyed k(30, 9, false);
    std::vector<PropHandle> expected = ListItems(k.list);
    std::stable_sort(expected.begin(), expected.end(),
                     [](PropHandle a, PropHandle b) { return RecordInt(a) < RecordInt(b); });
    EXPECT_EQ(PropList_Sort(k.list, ByIntAnswersTwo), PROP_S_OK); // 2 is a yes
    EXPECT_EQ(ListItems(k.list), expected);

#if defined(PROPTEST_HAVE_ANSWER_0X100)
    PropList_Sort(k.list, ByIntDescending);
    // These handles are the baseline for the next sort. Were 0x100 taken for a yes, later items
    // would be moved ahead of earlier ones.
    const std::vector<PropHandle> descending = ListItems(k.list);
    EXPECT_EQ(PropList_Sort(k.list, proptest_answer_0x100), PROP_S_OK); // a no
    EXPECT_EQ(ListItems(k.list), descending);
#endif
}

TEST(ListSort, NullFunctionIsRefusedAndShortListsAskNothing)
{
    for (size_t n : {0u, 1u, 3u}) {
        Keyed k(n, 10, false);
        const std::vector<PropHandle> before = ListItems(k.list);
        EXPECT_EQ(PropList_Sort(k.list, nullptr), PROP_E_INVALIDARG) << n;
        EXPECT_EQ(ListItems(k.list), before);
        g_calls.clear();
        EXPECT_EQ(PropList_Sort(k.list, Never), PROP_S_OK);
        // With 0 or 1 items there is no pair to ask about; with 3 there must be at least one
        // question. The null function is refused at all three sizes, even where it would not be
        // needed.
        EXPECT_EQ(g_calls.empty(), n < 2) << n;
        EXPECT_EQ(ListItems(k.list), before);
    }
    Ref single(NewList());
    PropList_PushBack(single, nullptr);
    // A function that says yes to everything, on a single null: there is nothing to pair it with,
    // so the list stays as it is.
    EXPECT_EQ(PropList_Sort(single, Always), PROP_S_OK);
    EXPECT_EQ(ListItems(single), std::vector<PropHandle>{nullptr});
}

// Functions that are no ordering at all may leave any order, but never lose,
// duplicate or corrupt an item.
TEST(ListSort, BadOrderingFunctionsKeepEveryItemExactlyOnce)
{
    const PropCompareFn functions[] = {Always, Never, Coin};
    for (PropCompareFn fn : functions) {
        // Sizes on both sides of powers of two, such as 16 and 17, and odd ones, so that a sort
        // working in halves or runs meets uneven and leftover parts.
        for (size_t n : {0u, 1u, 2u, 3u, 5u, 16u, 17u, 64u, 100u, 255u, 300u}) {
            Keyed k(n, uint32_t(n), true);
            std::vector<PropHandle> before = ListItems(k.list);
            ASSERT_EQ(PropList_Sort(k.list, fn), PROP_S_OK);
            const std::vector<PropHandle> after = ListItems(k.list);
            ASSERT_EQ(after.size(), n);
            ASSERT_EQ(ListItemsDownward(k.list), after) << n;
            ASSERT_EQ(Walk(k.list), after) << n;
            std::vector<PropHandle> sorted_after = after;
            // Ordering both by handle makes the comparison independent of where the sort put
            // things. The vectors are equal only if each record is there once and the number of
            // nulls is the same.
            std::sort(before.begin(), before.end());
            std::sort(sorted_after.begin(), sorted_after.end());
            ASSERT_EQ(sorted_after, before) << n;
            k.ExpectCountsUnchanged();
        }
    }
}

} // namespace
