// List enumeration cursors: the walk, indices, erasing at a cursor, and
// cursors of nodes that other calls free.
#include <gtest/gtest.h>

#include <cstdint>
#include <new>
#include <utility>
#include <vector>

#include "proptree.h"
#include "support/fail_alloc.h"
#include "support/test_util.h"

namespace {

using proptest::kUntouched;
using proptest::ListItems;
using proptest::ListSize;
using proptest::NewIntRecord;
using proptest::NewList;
using proptest::Ref;
using proptest::RefCount;

constexpr uint64_t kNoIndex = 0xdeadbeef;

struct Step {
    PropResult result;
    PropHandle item;
};

bool operator==(const Step& a, const Step& b) { return a.result == b.result && a.item == b.item; }

std::ostream& operator<<(std::ostream& os, const Step& s)
{
    return os << "{" << std::hex << s.result << ", " << s.item << "}";
}

Step Begin(PropHandle list, uint64_t* index)
{
    Step s{0, kUntouched};
    s.result = PropList_EnumItemBegin(list, index, &s.item);
    return s;
}

Step Next(PropHandle list, uint64_t index)
{
    Step s{0, kUntouched};
    s.result = PropList_EnumItemNext(list, index, &s.item);
    return s;
}

Step Ok(PropHandle h) { return Step{PROP_S_OK, h}; }
const Step kEnd{PROP_E_NOMOREITEMS, kUntouched};

// The index the next Begin hands out, with that enumeration ended again.
uint64_t NextIndex(PropHandle list)
{
    uint64_t index = kNoIndex;
    Begin(list, &index);
    PropList_EnumItemEnd(list, index);
    return index;
}

// A list of four records the caller also holds.
struct ListCursors : ::testing::Test {
    Ref list{NewList()};
    Ref a{NewIntRecord(1)}, b{NewIntRecord(2)}, c{NewIntRecord(3)}, d{NewIntRecord(4)};
    void SetUp() override
    {
        for (PropHandle h : {a.get(), b.get(), c.get(), d.get()})
            PropList_PushBack(list, h);
    }
};

TEST_F(ListCursors, WalkEndsThenStartsAgain)
{
    uint64_t index = kNoIndex;
    EXPECT_EQ(Begin(list, &index), Ok(a));
    EXPECT_EQ(index, 0u);
    EXPECT_EQ(Next(list, 0), Ok(b));
    EXPECT_EQ(Next(list, 0), Ok(c));
    EXPECT_EQ(Next(list, 0), Ok(d));
    EXPECT_EQ(Next(list, 0), kEnd);
    EXPECT_EQ(Next(list, 0), Ok(a));
    EXPECT_EQ(PropList_EnumItemEnd(list, 0), PROP_S_OK);
}

TEST(ListEnum, EmptyListBeginsOpenAndSeesLaterPushes)
{
    Ref list(NewList());
    Ref x(NewIntRecord(1)), y(NewIntRecord(2));
    uint64_t index = kNoIndex;
    EXPECT_EQ(Begin(list, &index), kEnd);
    EXPECT_EQ(index, 0u);
    EXPECT_EQ(Next(list, 0), kEnd);
    EXPECT_EQ(Next(list, 0), kEnd);
    PropList_PushBack(list, x);
    EXPECT_EQ(Next(list, 0), Ok(x));
    // A cursor on the last item reaches an item appended after it.
    PropList_PushBack(list, y);
    EXPECT_EQ(Next(list, 0), Ok(y));
    EXPECT_EQ(PropList_EnumItemEnd(list, 0), PROP_S_OK);
    EXPECT_EQ(NextIndex(list), 0u); // none open any more
}

TEST_F(ListCursors, NullItemsAreHandedOutAsNull)
{
    PropList_SetItemAt(list, 0, nullptr);
    PropList_SetItemAt(list, 2, nullptr);
    uint64_t index = kNoIndex;
    EXPECT_EQ(Begin(list, &index), Ok(nullptr));
    EXPECT_EQ(Next(list, index), Ok(b));
    EXPECT_EQ(Next(list, index), Ok(nullptr));
    PropList_EnumItemEnd(list, index);
}

TEST_F(ListCursors, IndicesAreHandedOutInOrderAndResetWhenAllEnd)
{
    uint64_t i0 = kNoIndex, i1 = kNoIndex, i2 = kNoIndex, i3 = kNoIndex;
    Begin(list, &i0);
    Begin(list, &i1);
    Begin(list, &i2);
    EXPECT_EQ(i0, 0u);
    EXPECT_EQ(i1, 1u);
    EXPECT_EQ(i2, 2u);

    // Overlapping enumerations advance independently.
    EXPECT_EQ(Next(list, i0), Ok(b));
    EXPECT_EQ(Next(list, i0), Ok(c));
    EXPECT_EQ(Next(list, i2), Ok(b));
    EXPECT_EQ(Next(list, i1), Ok(b));

    // An ended slot is parked, not reused, while others are open.
    EXPECT_EQ(PropList_EnumItemEnd(list, i1), PROP_S_OK);
    Begin(list, &i3);
    EXPECT_EQ(i3, 3u);
    // The parked cursor stands past the end: nothing to erase there.
    EXPECT_EQ(PropList_Erase(list, i1), PROP_E_NOMOREITEMS);
    EXPECT_EQ(ListSize(list), 4u);

    EXPECT_EQ(Next(list, i0), Ok(d)); // untouched by the others
    for (uint64_t i : {i0, i2, i3})
        EXPECT_EQ(PropList_EnumItemEnd(list, i), PROP_S_OK);
    EXPECT_EQ(NextIndex(list), 0u);
}

TEST_F(ListCursors, EndIsCountedWhateverTheIndexAndNeverGoesBelowZero)
{
    for (uint64_t stray : {uint64_t(0), uint64_t(5)}) {
        // With none open an end changes nothing. Had it been counted, ending
        // i0 below would empty the table under the still open i1.
        EXPECT_EQ(PropList_EnumItemEnd(list, stray), PROP_S_OK);
        uint64_t i0 = kNoIndex, i1 = kNoIndex, i2 = kNoIndex;
        Begin(list, &i0);
        Begin(list, &i1);
        PropList_EnumItemEnd(list, i0);
        Begin(list, &i2);
        EXPECT_EQ(i2, 2u) << stray;
        PropList_EnumItemEnd(list, i1);
        PropList_EnumItemEnd(list, i2);
        EXPECT_EQ(NextIndex(list), 0u) << stray;
    }

    // An index beyond the table is counted as an end and touches no cursor.
    uint64_t i0 = kNoIndex, i1 = kNoIndex;
    Begin(list, &i0);
    Begin(list, &i1);
    EXPECT_EQ(PropList_EnumItemEnd(list, 1000), PROP_S_OK);
    EXPECT_EQ(Next(list, i0), Ok(b));
    EXPECT_EQ(PropList_EnumItemEnd(list, i1), PROP_S_OK); // the last one counted
    EXPECT_EQ(NextIndex(list), 0u);
}

TEST_F(ListCursors, IndicesBeyondTheTableAreRefused)
{
    EXPECT_EQ(Next(list, 0).result, PROP_E_INVALIDARG); // no table yet
    EXPECT_EQ(PropList_Erase(list, 0), PROP_E_INVALIDARG);
    uint64_t index = kNoIndex;
    Begin(list, &index);
    for (uint64_t bad : {uint64_t(1), ~uint64_t(0)}) {
        EXPECT_EQ(Next(list, bad), (Step{PROP_E_INVALIDARG, kUntouched}));
        EXPECT_EQ(PropList_Erase(list, bad), PROP_E_INVALIDARG);
    }
    EXPECT_EQ(ListSize(list), 4u);
    EXPECT_EQ(Next(list, index), Ok(b));
    PropList_EnumItemEnd(list, index);
}

TEST_F(ListCursors, NullOutPlacesAreRefusedWithoutOpening)
{
    uint64_t index = kNoIndex;
    PropHandle item = kUntouched;
    EXPECT_EQ(PropList_EnumItemBegin(list, nullptr, &item), PROP_E_INVALIDARG);
    EXPECT_EQ(PropList_EnumItemBegin(list, &index, nullptr), PROP_E_INVALIDARG);
    EXPECT_EQ(index, kNoIndex);
    EXPECT_EQ(item, kUntouched);
    EXPECT_EQ(Begin(list, &index), Ok(a));
    EXPECT_EQ(index, 0u); // nothing was opened before
    EXPECT_EQ(PropList_EnumItemNext(list, index, nullptr), PROP_E_INVALIDARG);
    EXPECT_EQ(Next(list, index), Ok(b)); // the refused step did not move it
    PropList_EnumItemEnd(list, index);
}

TEST_F(ListCursors, EraseAtCursorRemovesConsecutiveItems)
{
    uint64_t index = kNoIndex;
    Begin(list, &index); // on a
    EXPECT_EQ(PropList_Erase(list, index), PROP_S_OK);
    EXPECT_EQ(RefCount(a), 1);
    EXPECT_EQ(ListItems(list), (std::vector<PropHandle>{b, c, d}));
    EXPECT_EQ(PropList_Erase(list, index), PROP_S_OK); // now b
    EXPECT_EQ(RefCount(b), 1);
    EXPECT_EQ(ListItems(list), (std::vector<PropHandle>{c, d}));
    // The cursor stands on c, which this pass does not hand out.
    EXPECT_EQ(Next(list, index), Ok(d));
    // Erasing the last item leaves the cursor past the end.
    EXPECT_EQ(PropList_Erase(list, index), PROP_S_OK);
    EXPECT_EQ(ListItems(list), (std::vector<PropHandle>{c}));
    EXPECT_EQ(PropList_Erase(list, index), PROP_E_NOMOREITEMS);
    EXPECT_EQ(Next(list, index), Ok(c));
    PropList_EnumItemEnd(list, index);
}

TEST_F(ListCursors, EraseAtCursorSkipsTheFollowingItem)
{
    uint64_t index = kNoIndex;
    Begin(list, &index);
    PropList_Erase(list, index);
    EXPECT_EQ(ListSize(list), 3u);
    EXPECT_EQ(Next(list, index), Ok(c));
    PropList_EnumItemEnd(list, index);
}

TEST_F(ListCursors, EraseAtCursorRefusalsChangeNothing)
{
    PropList_SetItemAt(list, 1, nullptr);
    uint64_t index = kNoIndex;
    Begin(list, &index);
    EXPECT_EQ(Next(list, index), Ok(nullptr));
    EXPECT_EQ(PropList_Erase(list, index), PROP_E_INVALIDHANDLE);
    EXPECT_EQ(ListItems(list), (std::vector<PropHandle>{a, nullptr, c, d}));
    EXPECT_EQ(Next(list, index), Ok(c)); // the cursor stayed on the null item

    Next(list, index);
    EXPECT_EQ(Next(list, index), kEnd);
    EXPECT_EQ(PropList_Erase(list, index), PROP_E_NOMOREITEMS);
    EXPECT_EQ(ListSize(list), 4u);
    EXPECT_EQ(Next(list, index), Ok(a)); // still past the end, so it starts again
    PropList_EnumItemEnd(list, index);

    Ref empty(NewList());
    Begin(empty, &index);
    EXPECT_EQ(PropList_Erase(empty, index), PROP_E_NOMOREITEMS);
    PropList_EnumItemEnd(empty, index);
}

// A cursor whose node another call frees steps back to the node before it,
// so its next step gives the item that followed the freed one.
TEST_F(ListCursors, CursorsOfPositionallyErasedNodesStepBack)
{
    struct Case {
        int steps;        // how far the cursor walks from a
        uint64_t erase;   // position erased
        bool ends;        // the next step then ends the walk
        int follows;      // otherwise the item it gives: index into {a,b,c,d}
    };
    const Case cases[] = {
        {0, 0, false, 1}, // the first item: back onto the sentinel, then b
        {1, 1, false, 2},
        {2, 2, false, 3},
        {3, 3, true, 0},  // the last item: the walk ends next
    };
    for (const Case& k : cases) {
        PropList_Clear(list);
        const PropHandle all[] = {a, b, c, d};
        for (PropHandle h : all)
            PropList_PushBack(list, h);
        uint64_t index = kNoIndex, other = kNoIndex;
        Begin(list, &index);
        Begin(list, &other); // on a, untouched unless a is erased
        for (int i = 0; i < k.steps; ++i)
            Next(list, index);
        EXPECT_EQ(PropList_EraseAt(list, k.erase), PROP_S_OK);
        if (k.ends)
            EXPECT_EQ(Next(list, index), kEnd) << k.erase;
        else
            EXPECT_EQ(Next(list, index), Ok(all[k.follows])) << k.erase;
        EXPECT_EQ(Next(list, other), Ok(k.erase == 1 ? c : b)) << k.erase;
        PropList_EnumItemEnd(list, index);
        PropList_EnumItemEnd(list, other);
    }
}

TEST_F(ListCursors, CursorsOfNodesErasedAtAnotherCursorStepBack)
{
    uint64_t eraser = kNoIndex, watcher = kNoIndex, first = kNoIndex;
    Begin(list, &eraser);
    Begin(list, &watcher);
    Begin(list, &first);
    Next(list, eraser);
    Next(list, watcher); // both on b
    EXPECT_EQ(PropList_Erase(list, eraser), PROP_S_OK);
    EXPECT_EQ(Next(list, watcher), Ok(c)); // stepped back to a
    EXPECT_EQ(Next(list, eraser), Ok(d));  // stood on c

    // Erasing the first item under a second cursor parks the other on the
    // sentinel, from which it starts at the new first item.
    uint64_t again = kNoIndex;
    Begin(list, &again); // on a, like `first`
    EXPECT_EQ(PropList_Erase(list, again), PROP_S_OK);
    EXPECT_EQ(Next(list, first), Ok(c));
    for (uint64_t i : {eraser, watcher, first, again})
        PropList_EnumItemEnd(list, i);
}

TEST_F(ListCursors, ClearAndAssignMoveEveryCursorPastTheEnd)
{
    Ref source(NewList());
    PropList_PushBack(source, NewIntRecord(40));
    using Op = void (*)(PropHandle list, PropHandle source);
    const Op ops[] = {
        [](PropHandle l, PropHandle) { EXPECT_EQ(PropList_Clear(l), PROP_S_OK); },
        [](PropHandle l, PropHandle s) { EXPECT_EQ(PropList_Assign(l, s), PROP_S_OK); },
    };
    for (Op op : ops) {
        PropList_Clear(list);
        for (PropHandle h : {a.get(), b.get(), c.get(), d.get()})
            PropList_PushBack(list, h);
        uint64_t i0 = kNoIndex, i1 = kNoIndex;
        Begin(list, &i0);
        Begin(list, &i1);
        Next(list, i1);
        Next(list, i1);
        Next(list, i1); // on d
        op(list, source);
        for (uint64_t i : {i0, i1})
            EXPECT_EQ(PropList_Erase(list, i), PROP_E_NOMOREITEMS);
        PropList_PushFront(list, a);
        // From past the end a cursor starts at the new first item.
        EXPECT_EQ(Next(list, i0), Ok(a));
        EXPECT_EQ(Next(list, i1), Ok(a));
        PropList_EnumItemEnd(list, i0);
        PropList_EnumItemEnd(list, i1);
    }
}

TEST_F(ListCursors, SortKeepsCursorsOnTheirNodes)
{
    uint64_t index = kNoIndex;
    Begin(list, &index);
    Next(list, index); // on b
    // Reverse the order: d c b a.
    PropList_Sort(list, [](PropHandle x, PropHandle y) -> PropBool {
        return proptest::RecordInt(x) > proptest::RecordInt(y);
    });
    EXPECT_EQ(ListItems(list), (std::vector<PropHandle>{d, c, b, a}));
    EXPECT_EQ(Next(list, index), Ok(a));
    PropList_EnumItemEnd(list, index);
}

TEST(ListEnum, DestroyingAListWithOpenEnumerationsLeaksNothing)
{
    const int64_t blocks = proptest::LiveNewBlocks();
    PropHandle list = NewList();
    PropList_AddRef(list);
    PropList_PushBack(list, NewIntRecord(1));
    uint64_t i0 = kNoIndex, i1 = kNoIndex;
    Begin(list, &i0);
    Begin(list, &i1);
    EXPECT_EQ(PropList_Release(list), 0);
    EXPECT_EQ(proptest::LiveNewBlocks(), blocks);
}

TEST(ListEnumMemory, FailedBeginLeavesTheEnumerationCounted)
{
    REQUIRE_NEW_FAILURES();
    const int64_t blocks = proptest::LiveNewBlocks();
    {
        Ref list(NewList());
        Ref a(NewIntRecord(1));
        PropList_PushBack(list, a);
        uint64_t index = kNoIndex;
        PropHandle item = kUntouched;
        {
            proptest::ScopedDisarm disarm;
            proptest::FailNthNew(1); // the cursor table's first storage
            EXPECT_THROW(PropList_EnumItemBegin(list, &index, &item), std::bad_alloc);
        }
        EXPECT_EQ(index, 0u);
        EXPECT_EQ(item, kUntouched);
        // No cursor was appended, yet the begin counts as open until ended.
        EXPECT_EQ(Next(list, 0).result, PROP_E_INVALIDARG);
        uint64_t second = kNoIndex;
        EXPECT_EQ(Begin(list, &second), Ok(a));
        EXPECT_EQ(second, 0u);
        PropList_EnumItemEnd(list, second);
        EXPECT_EQ(NextIndex(list), 1u); // the failed one is still open
        PropList_EnumItemEnd(list, 0);
        EXPECT_EQ(NextIndex(list), 0u);
        EXPECT_EQ(RefCount(a), 2);
    }
    EXPECT_EQ(proptest::LiveNewBlocks(), blocks);
}

} // namespace
