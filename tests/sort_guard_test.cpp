// Ordering functions that reach back into the container being sorted. Every
// call that would change it is refused with PROP_E_INVALIDARG while the sort
// runs, so the sort ends with each item there exactly once and every count as
// it was; reads answer as usual, other containers can be changed and sorted,
// and a container whose last reference the ordering function gives back
// lives until the sort is over (the sanitizer build watches for a freed one).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "support/probe.h"
#include "support/test_util.h"

using namespace proptest;

namespace {

constexpr uint64_t kItems = 40; // enough for the array's partitioning steps

struct Box {
    const char* name;
    PropHandle (*make)();
    PropResult (*push)(PropHandle box, PropHandle item);
    std::vector<PropHandle> (*items)(PropHandle box);
    PropResult (*sort)(PropHandle box, PropCompareFn less);
    PropResult (*get)(PropHandle box, uint64_t i, PropHandle* out);
    PropResult (*size)(PropHandle box, uint64_t* out);
    PropResult (*assign)(PropHandle box, PropHandle source);
};

const Box kList = {"list",           NewList,           PropList_PushBack, ListItems, PropList_Sort,
                   PropList_GetItemAt, PropList_GetSize, PropList_Assign};
const Box kArray = {"array",            NewArray,           PropArray_PushBack, ArrayItems, PropArray_Sort,
                    PropArray_GetItemAt, PropArray_GetSize, PropArray_Assign};

// What the ordering functions below work on.
struct SortState {
    PropHandle box = nullptr;
    const Box* kind = nullptr;
    PropHandle spare = nullptr;   // a record that is not in the box
    PropHandle source = nullptr;  // a container of the box's kind, for Assign
    uint64_t cursor = 0;          // a list cursor opened before the sort
    PropResult (*change)(PropHandle box) = nullptr;
    std::vector<PropResult> answers;
    std::vector<PropHandle> known; // sorted: the items the box holds
    int inner_calls = 0;
    int bad_reads = 0;
};
SortState g;

PropBool ByInt(PropHandle a, PropHandle b) { return RecordInt(a) < RecordInt(b) ? 1 : 0; }

PropBool InnerByInt(PropHandle a, PropHandle b)
{
    ++g.inner_calls;
    return ByInt(a, b);
}

PropBool TryChange(PropHandle a, PropHandle b)
{
    g.answers.push_back(g.change(g.box));
    return ByInt(a, b);
}

struct ChangeCase {
    const char* name;
    PropResult (*on_list)(PropHandle box);  // null: no such call on a list
    PropResult (*on_array)(PropHandle box); // null: no such call on an array
};

const ChangeCase kChanges[] = {
    {"push front", [](PropHandle l) { return PropList_PushFront(l, g.spare); }, nullptr},
    {"push back", [](PropHandle l) { return PropList_PushBack(l, g.spare); },
     [](PropHandle a) { return PropArray_PushBack(a, g.spare); }},
    {"push back null", [](PropHandle l) { return PropList_PushBack(l, nullptr); },
     [](PropHandle a) { return PropArray_PushBack(a, nullptr); }},
    {"set the first item", [](PropHandle l) { return PropList_SetItemAt(l, 0, g.spare); },
     [](PropHandle a) { return PropArray_SetItemAt(a, 0, g.spare); }},
    {"set the last item to null", [](PropHandle l) { return PropList_SetItemAt(l, kItems - 1, nullptr); },
     [](PropHandle a) { return PropArray_SetItemAt(a, kItems - 1, nullptr); }},
    {"erase the first item", [](PropHandle l) { return PropList_EraseAt(l, 0); },
     [](PropHandle a) { return PropArray_EraseAt(a, 0); }},
    {"erase the last item", [](PropHandle l) { return PropList_EraseAt(l, kItems - 1); },
     [](PropHandle a) { return PropArray_EraseAt(a, kItems - 1); }},
    {"erase through a cursor", [](PropHandle l) { return PropList_Erase(l, g.cursor); }, nullptr},
    {"clear", PropList_Clear, PropArray_Clear},
    {"resize larger", nullptr, [](PropHandle a) { return PropArray_Resize(a, 4 * kItems); }},
    {"resize smaller", nullptr, [](PropHandle a) { return PropArray_Resize(a, 1); }},
    {"resize to 0", nullptr, [](PropHandle a) { return PropArray_Resize(a, 0); }},
    // Reserve moves the storage the sort is working in.
    {"reserve more", nullptr, [](PropHandle a) { return PropArray_Reserve(a, 1000 * kItems); }},
    {"assign onto", [](PropHandle l) { return PropList_Assign(l, g.source); },
     [](PropHandle a) { return PropArray_Assign(a, g.source); }},
    {"sort again", [](PropHandle l) { return PropList_Sort(l, InnerByInt); },
     [](PropHandle a) { return PropArray_Sort(a, InnerByInt); }},
};

// Items numbered in a scrambled order, each held by the box alone.
std::vector<PropHandle> Fill(const Box& box, PropHandle b)
{
    std::vector<PropHandle> items;
    for (uint64_t i = 0; i < kItems; ++i) {
        items.push_back(NewIntRecord(int32_t((i * 17) % kItems)));
        EXPECT_EQ(box.push(b, items.back()), PROP_S_OK);
    }
    g.known = items;
    std::sort(g.known.begin(), g.known.end());
    return items;
}

// The box holds exactly the items it held before, in ascending order, each
// with the one reference the box gives it.
void ExpectSortedPermutation(const Box& box, PropHandle b)
{
    const std::vector<PropHandle> after = box.items(b);
    ASSERT_EQ(after.size(), kItems);
    for (uint64_t i = 0; i < kItems; ++i)
        EXPECT_EQ(RecordInt(after[i]), int32_t(i)) << "position " << i;
    std::vector<PropHandle> sorted = after;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, g.known);
    for (PropHandle h : after)
        EXPECT_EQ(RefCount(h), 1);
}

TEST(SortGuard, EveryChangeFromTheOrderingFunctionIsRefused)
{
    for (const Box* box : {&kList, &kArray}) {
        for (const ChangeCase& c : kChanges) {
            PropResult (*change)(PropHandle) = box == &kList ? c.on_list : c.on_array;
            if (!change)
                continue;
            SCOPED_TRACE(std::string(box->name) + ": " + c.name);
            Ref b(box->make());
            Fill(*box, b);
            Ref spare(NewIntRecord(-1));
            Ref source(box->make());
            Ref source_item(NewIntRecord(-2));
            ASSERT_EQ(box->push(source, source_item), PROP_S_OK);
            PropHandle first = nullptr;
            if (box == &kList) {
                ASSERT_EQ(PropList_EnumItemBegin(b, &g.cursor, &first), PROP_S_OK);
            }
            g.box = b;
            g.spare = spare;
            g.source = source;
            g.change = change;
            g.answers.clear();
            g.inner_calls = 0;

            EXPECT_EQ(box->sort(b, TryChange), PROP_S_OK);
            ASSERT_FALSE(g.answers.empty());
            for (PropResult r : g.answers)
                ASSERT_EQ(r, PROP_E_INVALIDARG);
            EXPECT_EQ(g.inner_calls, 0) << "a refused sort asked its ordering function";
            ExpectSortedPermutation(*box, b);
            EXPECT_EQ(RefCount(spare), 1);
            EXPECT_EQ(box->items(source), std::vector<PropHandle>{source_item.get()});
            EXPECT_EQ(RefCount(source_item), 2);

            // Over with the sort: the same call is answered as usual.
            EXPECT_EQ(change(b), PROP_S_OK);
            if (box == &kList)
                PropList_EnumItemEnd(b, g.cursor);
        }
    }
}

// Reads of the box being sorted, every position and (for the list) a whole
// enumeration, while the items move: each answers as usual, with one of the
// box's own items.
bool Known(PropHandle h) { return std::binary_search(g.known.begin(), g.known.end(), h); }

PropBool ReadAll(PropHandle a, PropHandle b)
{
    const Box& box = *g.kind;
    uint64_t n = 0;
    if (box.size(g.box, &n) != PROP_S_OK || n != kItems)
        ++g.bad_reads;
    for (uint64_t i = 0; i < kItems; ++i) {
        PropHandle h = nullptr;
        if (box.get(g.box, i, &h) != PROP_S_OK || !Known(h))
            ++g.bad_reads;
    }
    PropHandle h = nullptr;
    if (box.get(g.box, kItems, &h) != PROP_E_INVALIDARG)
        ++g.bad_reads;
    if (&box == &kList) {
        PropHandle first = nullptr, last = nullptr;
        if (PropList_GetFirstItem(g.box, &first) != PROP_S_OK || !Known(first) ||
            PropList_GetLastItem(g.box, &last) != PROP_S_OK || !Known(last))
            ++g.bad_reads;
        uint64_t cursor = 0;
        uint64_t seen = 0;
        PropResult r = PropList_EnumItemBegin(g.box, &cursor, &h);
        while (r == PROP_S_OK) {
            if (!Known(h))
                ++g.bad_reads;
            ++seen;
            r = PropList_EnumItemNext(g.box, cursor, &h);
        }
        if (r != PROP_E_NOMOREITEMS || seen != kItems || PropList_EnumItemEnd(g.box, cursor) != PROP_S_OK)
            ++g.bad_reads;
    }
    // A copy of the box, made from inside its own sort, is a read as well.
    if (box.assign(g.source, g.box) != PROP_S_OK)
        ++g.bad_reads;
    PropHandle v = NewValue();
    PropValue_AddRef(v);
    const int32_t id = &box == &kList ? PROP_TYPE_LIST_COPY : PROP_TYPE_ARRAY_COPY;
    if (PropValue_SetValue(v, id, &g.box, 8) != PROP_S_OK)
        ++g.bad_reads;
    PropValue_Release(v);
    return ByInt(a, b);
}

TEST(SortGuard, ReadsAndCopiesFromTheOrderingFunctionAnswerAsUsual)
{
    for (const Box* box : {&kList, &kArray}) {
        SCOPED_TRACE(box->name);
        Ref b(box->make());
        Fill(*box, b);
        Ref source(box->make());
        g.box = b;
        g.source = source;
        g.kind = box;
        g.bad_reads = 0;
        EXPECT_EQ(box->sort(b, ReadAll), PROP_S_OK);
        EXPECT_EQ(g.bad_reads, 0);
        ExpectSortedPermutation(*box, b);
        EXPECT_EQ(box->items(source).size(), kItems) << "the last copy made inside the sort";
    }
}

// The ordering function may change and sort any other container: each sort
// guards only its own.
struct Nested {
    PropHandle other;
    const Box* other_box;
    int changes = 0;
    int sorts = 0;
};
Nested g_nested;

PropBool SortAnother(PropHandle a, PropHandle b)
{
    const Box& o = *g_nested.other_box;
    PropHandle item = NewIntRecord(int32_t(1000 - g_nested.changes));
    if (o.push(g_nested.other, item) == PROP_S_OK)
        ++g_nested.changes;
    if (o.sort(g_nested.other, ByInt) == PROP_S_OK)
        ++g_nested.sorts;
    return ByInt(a, b);
}

TEST(SortGuard, OrderingFunctionMayChangeAndSortAnotherContainer)
{
    for (const Box* outer : {&kList, &kArray}) {
        for (const Box* inner : {&kList, &kArray}) {
            SCOPED_TRACE(std::string(outer->name) + " sorted while sorting another " + inner->name);
            Ref b(outer->make());
            Fill(*outer, b);
            const std::vector<PropHandle> known = g.known;
            Ref other(inner->make());
            g_nested = Nested{other, inner};
            EXPECT_EQ(outer->sort(b, SortAnother), PROP_S_OK);
            ASSERT_GT(g_nested.changes, 0);
            EXPECT_EQ(g_nested.sorts, g_nested.changes);
            g.known = known;
            ExpectSortedPermutation(*outer, b);
            const std::vector<PropHandle> others = inner->items(other);
            ASSERT_EQ(others.size(), uint64_t(g_nested.changes));
            EXPECT_TRUE(std::is_sorted(others.begin(), others.end(),
                                       [](PropHandle x, PropHandle y) { return ByInt(x, y) != 0; }));
        }
    }
}

// The ordering function gives back the last reference to the box on its
// first call and goes on reading: the box lives until the sort is over, then
// dies with everything it holds.
struct Dropping {
    PropHandle box;
    const Box* kind;
    int calls = 0;
    int bad_reads = 0;
};
Dropping g_drop;

PropBool DropTheBox(PropHandle a, PropHandle b)
{
    if (g_drop.calls++ == 0)
        Property_Release(g_drop.box);
    uint64_t n = 0;
    if (g_drop.kind->size(g_drop.box, &n) != PROP_S_OK || n != kItems)
        ++g_drop.bad_reads;
    return ByInt(a, b);
}

TEST(SortGuard, BoxWhoseLastReferenceGoesDuringItsSortLivesUntilTheEnd)
{
    for (const Box* box : {&kList, &kArray}) {
        SCOPED_TRACE(box->name);
        PropHandle b = box->make();
        Property_AddRef(b);
        Fill(*box, b);
        // An item that tells when the box dies with it.
        int deaths = 0;
        Probe::Hooks hooks;
        hooks.on_death = [&deaths] { ++deaths; };
        PropHandle marker = NewIntRecord(int32_t(kItems / 2));
        ASSERT_EQ(Property_SetValue(marker, 1, NewSharedValue(NewProbe(std::move(hooks)))), PROP_S_OK);
        ASSERT_EQ(box == &kList ? PropList_SetItemAt(b, 0, marker) : PropArray_SetItemAt(b, 0, marker),
                  PROP_S_OK);
        g_drop = Dropping{b, box};

        EXPECT_EQ(box->sort(b, DropTheBox), PROP_S_OK);
        EXPECT_GT(g_drop.calls, 1);
        EXPECT_EQ(g_drop.bad_reads, 0);
        EXPECT_EQ(deaths, 1) << "the box must die once, when its sort ends";
    }
}

} // namespace
