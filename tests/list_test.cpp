// Lists: both ends, positional access, the position cache and the references
// the list holds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <new>
#include <numeric>
#include <random>
#include <sstream>
#include <string>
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

// Checks the list calls against expected handles, result codes, reference counts and live
// allocation counts. Small fixed tests cover the ends, positional access, null items, ownership
// and refused arguments. A randomized test then drives ListModel, which applies each operation to
// a real list and to a plain vector: Step changes both, CheckAll compares them, and one random
// generator feeds the two. Where a test compares live blocks around an inner scope, the count is
// taken before anything is created and compared once that scope has destroyed its holders. The
// last test makes allocations fail during pushes and expects the list to be unchanged.
constexpr uint64_t kMaxPos = ~uint64_t(0);

TEST(ListEnds, PushAtBothEndsAndReadTheEnds)
{
    Ref list(NewList());
    Ref a(NewIntRecord(1)), b(NewIntRecord(2)), c(NewIntRecord(3)), z(NewIntRecord(26));
    EXPECT_EQ(ListSize(list), 0u);
    // Clearing an already empty list succeeds, unlike reading its ends.
    EXPECT_EQ(PropList_Clear(list), PROP_S_OK);

    // Preloaded with a marker so that a refused call which still wrote its out place would show.
    PropHandle out = kUntouched;
    EXPECT_EQ(PropList_GetFirstItem(list, &out), PROP_E_INVALIDARG);
    EXPECT_EQ(PropList_GetLastItem(list, &out), PROP_E_INVALIDARG);
    EXPECT_EQ(out, kUntouched);

    for (PropHandle h : {a.get(), b.get(), c.get()})
        EXPECT_EQ(PropList_PushBack(list, h), PROP_S_OK);
    EXPECT_EQ(PropList_PushFront(list, z), PROP_S_OK);
    EXPECT_EQ(ListItems(list), (std::vector<PropHandle>{z, a, b, c}));
    EXPECT_EQ(PropList_GetFirstItem(list, &out), PROP_S_OK);
    EXPECT_EQ(out, z.get());
    EXPECT_EQ(PropList_GetLastItem(list, &out), PROP_S_OK);
    EXPECT_EQ(out, c.get());

    // Emptied again, the ends are refused as on a new list.
    EXPECT_EQ(PropList_Clear(list), PROP_S_OK);
    // The reads above left c in here, so the marker has to be set again before the refusals.
    out = kUntouched;
    EXPECT_EQ(PropList_GetFirstItem(list, &out), PROP_E_INVALIDARG);
    EXPECT_EQ(PropList_GetLastItem(list, &out), PROP_E_INVALIDARG);
    EXPECT_EQ(out, kUntouched);
}

TEST(ListPositions, OutOfRangeIsRefusedAndChangesNothing)
{
    Ref list(NewList());
    Ref item(NewIntRecord(7));
    // Runs once on an empty list, where position 0 is already out of range, and once with three
    // items, where 3 is the first bad position.
    for (uint64_t filled : {0u, 3u}) {
        PropList_Clear(list);
        std::vector<PropHandle> before;
        for (uint64_t i = 0; i < filled; ++i) {
            // The list holds the only reference, so the raw handles in `before` stay valid just
            // until the next Clear.
            PropHandle r = NewIntRecord(int32_t(i));
            PropList_PushBack(list, r);
            before.push_back(r);
        }
        // Leave the cache on the middle so a refusal that disturbed it would
        // show in the reads below.
        PropHandle out = kUntouched;
        // An empty list has no position 1 to read.
        if (filled)
            PropList_GetItemAt(list, 1, &out);
        // Covers the first position past the end, the one after it, and the top of the range,
        // where adding 1 to kMaxPos would wrap to 0 and could pass a careless bounds check.
        for (uint64_t pos : {filled, filled + 1, kMaxPos - 1, kMaxPos}) {
            out = kUntouched;
            EXPECT_EQ(PropList_GetItemAt(list, pos, &out), PROP_E_INVALIDARG) << pos;
            EXPECT_EQ(out, kUntouched);
            EXPECT_EQ(PropList_SetItemAt(list, pos, item), PROP_E_INVALIDARG) << pos;
            EXPECT_EQ(PropList_EraseAt(list, pos), PROP_E_INVALIDARG) << pos;
        }
        // The one reference is the local holder's, so no refused SetItemAt kept one.
        EXPECT_EQ(RefCount(item), 1);
        EXPECT_EQ(ListItems(list), before);
    }
}

TEST(ListPositions, SetAndEraseMoveTheRightItems)
{
    Ref list(NewList());
    Ref r0(NewIntRecord(0)), r1(NewIntRecord(1)), r2(NewIntRecord(2)), r3(NewIntRecord(3));
    Ref x(NewIntRecord(9));
    for (PropHandle h : {r0.get(), r1.get(), r2.get(), r3.get()})
        PropList_PushBack(list, h);

    EXPECT_EQ(PropList_SetItemAt(list, 2, x), PROP_S_OK);
    // One reference belongs to the local holder and one to the list, while the replaced r2 is back
    // to its holder's alone.
    EXPECT_EQ(RefCount(x), 2);
    EXPECT_EQ(RefCount(r2), 1);
    EXPECT_EQ(ListItems(list), (std::vector<PropHandle>{r0, r1, x, r3}));

    // Removing position 1 shifts the later items down: x goes from 2 to 1 and r3 from 3 to 2.
    EXPECT_EQ(PropList_EraseAt(list, 1), PROP_S_OK);
    EXPECT_EQ(RefCount(r1), 1);
    EXPECT_EQ(ListItems(list), (std::vector<PropHandle>{r0, x, r3}));

    // Erasing the last item leaves its position out of range.
    EXPECT_EQ(PropList_EraseAt(list, 2), PROP_S_OK);
    PropHandle out = kUntouched;
    EXPECT_EQ(PropList_GetItemAt(list, 2, &out), PROP_E_INVALIDARG);
    EXPECT_EQ(ListItems(list), (std::vector<PropHandle>{r0, x}));
    PropHandle last = nullptr;
    PropList_GetLastItem(list, &last);
    EXPECT_EQ(last, x.get());
}

TEST(ListPositions, NullItemsAreStoredButNotErased)
{
    Ref list(NewList());
    Ref a(NewIntRecord(1));
    EXPECT_EQ(PropList_PushBack(list, nullptr), PROP_S_OK);
    EXPECT_EQ(PropList_PushBack(list, a), PROP_S_OK);
    // This second null goes in front, so the record ends up at position 2, which the code below
    // relies on.
    EXPECT_EQ(PropList_PushFront(list, nullptr), PROP_S_OK);
    EXPECT_EQ(ListSize(list), 3u);
    EXPECT_EQ(ListItems(list), (std::vector<PropHandle>{nullptr, nullptr, a}));

    PropHandle out = kUntouched;
    EXPECT_EQ(PropList_GetFirstItem(list, &out), PROP_S_OK);
    EXPECT_EQ(out, nullptr);

    // A null item is refused by EraseAt with a handle error, not a range error, and stays in the
    // list.
    for (uint64_t pos : {0u, 1u}) {
        EXPECT_EQ(PropList_EraseAt(list, pos), PROP_E_INVALIDHANDLE);
        EXPECT_EQ(ListSize(list), 3u);
    }
    // Overwriting a record with null gives its reference back.
    EXPECT_EQ(PropList_SetItemAt(list, 2, nullptr), PROP_S_OK);
    EXPECT_EQ(RefCount(a), 1);
    EXPECT_EQ(PropList_GetLastItem(list, &out), PROP_S_OK);
    EXPECT_EQ(out, nullptr);
    // Clear does remove the nulls that EraseAt refuses.
    EXPECT_EQ(PropList_Clear(list), PROP_S_OK);
    EXPECT_EQ(ListSize(list), 0u);
}

TEST(ListReferences, ListHoldsOneReferencePerStoredItem)
{
    const int64_t blocks = proptest::LiveNewBlocks();
    {
        Ref a(NewIntRecord(1)), b(NewIntRecord(2));
        // Held as a raw handle with one explicit reference, so that the count returned by the
        // final Release can be checked.
        PropHandle list = NewList();
        PropList_AddRef(list);
        PropList_PushBack(list, a);
        PropList_PushFront(list, b);
        PropList_PushBack(list, a); // twice: two references
        // One for the local holder plus two for the two places in the list.
        EXPECT_EQ(RefCount(a), 3);
        EXPECT_EQ(RefCount(b), 2);

        // The same handle over itself changes no count.
        EXPECT_EQ(PropList_SetItemAt(list, 0, b), PROP_S_OK);
        EXPECT_EQ(RefCount(b), 2);
        EXPECT_EQ(PropList_Release(list), 0); // destroying gives every reference back
        EXPECT_EQ(RefCount(a), 1);
        EXPECT_EQ(RefCount(b), 1);
    }
    EXPECT_EQ(proptest::LiveNewBlocks(), blocks);
}

TEST(ListReferences, ItemsOwnedOnlyByTheListDieWithTheirLastReference)
{
    Ref list(NewList());
    // Taken while the empty list already exists, so the comparison at the end of the test measures
    // the items alone.
    const int64_t blocks = proptest::LiveNewBlocks();

    // Pushed at count 0, the list's reference is the only one.
    PropHandle r = NewIntRecord(5);
    EXPECT_EQ(PropList_PushBack(list, r), PROP_S_OK);
    EXPECT_EQ(RefCount(r), 1);

    // Storing it over itself must not pass through 0 on the way.
    EXPECT_EQ(PropList_SetItemAt(list, 0, r), PROP_S_OK);
    EXPECT_EQ(RefCount(r), 1);
    EXPECT_EQ(proptest::RecordInt(r), 5);

    // A replacement whose only other owner is the old item survives the swap.
    PropHandle inner = NewIntRecord(6);
    PropHandle holder = proptest::NewValue();
    PropValue_SetValue(holder, PROP_TYPE_SHARED_17, &inner, 0);
    // Ownership is now a chain: the list holds r, r holds the value, and the value holds inner.
    // Dropping r frees the whole chain, so SetItemAt has to take its reference on inner before it
    // releases r.
    Property_SetValue(r, 1, holder);
    EXPECT_EQ(PropList_SetItemAt(list, 0, inner), PROP_S_OK); // r dies, inner lives on
    EXPECT_EQ(RefCount(inner), 1);
    EXPECT_EQ(proptest::RecordInt(inner), 6);

    const int64_t one = proptest::LiveNewBlocks();
    EXPECT_EQ(PropList_EraseAt(list, 0), PROP_S_OK);
    // A strict drop can be seen only where allocations are really counted.
    if (proptest::NewCountsSupported()) {
        EXPECT_LT(proptest::LiveNewBlocks(), one);
    }

    // Both records go straight from creation into the list, so Clear has to free them for the
    // count to return to its starting value.
    PropList_PushBack(list, NewIntRecord(1));
    PropList_PushBack(list, NewIntRecord(2));
    EXPECT_EQ(PropList_Clear(list), PROP_S_OK);
    if (proptest::NewCountsSupported()) {
        EXPECT_EQ(proptest::LiveNewBlocks(), blocks);
    }
}

TEST(ListCalls, NullOutPlacesAreRefused)
{
    Ref list(NewList());
    Ref a(NewIntRecord(1));
    // The list needs an item here: on an empty one the end reads give the same error code anyway,
    // which would hide a missing check for the null out place.
    PropList_PushBack(list, a);
    EXPECT_EQ(PropList_GetSize(list, nullptr), PROP_E_INVALIDARG);
    EXPECT_EQ(PropList_GetFirstItem(list, nullptr), PROP_E_INVALIDARG);
    EXPECT_EQ(PropList_GetLastItem(list, nullptr), PROP_E_INVALIDARG);
    EXPECT_EQ(PropList_GetItemAt(list, 0, nullptr), PROP_E_INVALIDARG);
    EXPECT_EQ(PropList_Create(nullptr), PROP_E_INVALIDARG);
    EXPECT_EQ(ListItems(list), std::vector<PropHandle>{a});
}

TEST(ListCalls, NullListHandleIsRefusedByEveryCall)
{
    Ref a(NewIntRecord(1));
    PropHandle out = kUntouched;
    // Passed as the out place of GetSize and EnumItemBegin; a changed value would show that one of
    // them wrote before refusing.
    uint64_t n = 77;
    // The calls run in the listed order while the array is built. A failure prints the index, so
    // "call 6" is GetItemAt.
    const PropResult results[] = {
        PropList_GetSize(nullptr, &n),
        PropList_Clear(nullptr),
        PropList_GetFirstItem(nullptr, &out),
        PropList_GetLastItem(nullptr, &out),
        PropList_PushFront(nullptr, a),
        PropList_PushBack(nullptr, a),
        PropList_GetItemAt(nullptr, 0, &out),
        PropList_SetItemAt(nullptr, 0, a),
        PropList_EraseAt(nullptr, 0),
        PropList_EnumItemBegin(nullptr, &n, &out),
        PropList_EnumItemNext(nullptr, 0, &out),
        PropList_EnumItemEnd(nullptr, 0),
        PropList_Erase(nullptr, 0),
        PropList_Sort(nullptr, [](PropHandle, PropHandle) -> PropBool { return 0; }),
        PropList_Assign(nullptr, a),
    };
    for (size_t i = 0; i < sizeof results / sizeof results[0]; ++i)
        EXPECT_EQ(results[i], PROP_E_INVALIDHANDLE) << "call " << i;
    EXPECT_EQ(out, kUntouched);
    EXPECT_EQ(n, 77u);
    // Neither the pushes, SetItemAt nor Assign took a reference before noticing the null list.
    EXPECT_EQ(RefCount(a), 1);
    // These two return a count rather than a result code, so null gives 0.
    EXPECT_EQ(PropList_AddRef(nullptr), 0);
    EXPECT_EQ(PropList_Release(nullptr), 0);
}

// Every positional call is checked against a plain vector after every step,
// reading in an order that varies from step to step: the reads themselves
// move the cache, so stale cache entries show up as wrong items.
class ListModel {
public:
    explicit ListModel(uint64_t seed) : rng_(seed), list_(NewList())
    {
        // The model keeps one reference on the list and one on each pool record, so a record
        // erased from the list stays alive and its count can still be read.
        PropList_AddRef(list_);
        for (int i = 0; i < kPool; ++i) {
            pool_.push_back(NewIntRecord(i));
            Property_AddRef(pool_.back());
        }
    }
    ~ListModel()
    {
        PropList_Release(list_);
        for (PropHandle h : pool_)
            Property_Release(h);
    }

    // A burst of one to four random operations with no full check between
    // them, so that a cache entry one of them leaves stale can mislead the
    // next. Returns their names for failure messages.
    std::string Step()
    {
        std::ostringstream what;
        for (uint64_t k = 1 + Below(4); k-- > 0;)
            Operation(what);
        return what.str();
    }

    // Reads every position in one of several orders, then the size, the ends
    // and every reference count.
    void CheckAll(const std::string& what)
    {
        // Collects the operations and the chosen read order, so a failure message tells how the
        // cache was moved.
        std::ostringstream ctx;
        ctx << what;
        const uint64_t n = model_.size();
        std::vector<uint64_t> order(n);
        std::iota(order.begin(), order.end(), 0);
        switch (Below(5)) {
        case 0:
            ctx << " / upward";
            break;
        case 1:
            ctx << " / downward";
            std::reverse(order.begin(), order.end());
            break;
        case 2:
            ctx << " / alternating ends";
            // Takes positions from the front and the back in turn; with n = 5 the order is 0, 4,
            // 1, 3, 2.
            for (uint64_t i = 0; i < n; ++i)
                order[i] = i % 2 ? n - 1 - i / 2 : i / 2;
            break;
        case 3:
            ctx << " / random";
            std::shuffle(order.begin(), order.end(), rng_);
            break;
        default:
            // Outward from a random position: neighbours in both directions.
            ctx << " / outward";
            // Below needs at least one value to choose from, so an empty list keeps its empty
            // order.
            if (n) {
                const uint64_t start = Below(n);
                order.clear();
                // Goes up from the start to the end, then down from just before the start; with n
                // = 5 and start = 2 the order is 2, 3, 4, 1, 0.
                for (uint64_t i = start; i < n; ++i)
                    order.push_back(i);
                for (uint64_t i = start; i-- > 0;)
                    order.push_back(i);
            }
            break;
        }
        for (uint64_t pos : order)
            ReadAt(pos, ctx);

        uint64_t size = 0;
        PropList_GetSize(list_, &size);
        // A failed ASSERT only leaves this function, which must return void for it; the calling
        // test looks for failures itself after each step.
        ASSERT_EQ(size, n) << ctx.str();
        PropHandle first = kUntouched, last = kUntouched;
        if (n) {
            ASSERT_EQ(PropList_GetFirstItem(list_, &first), PROP_S_OK) << ctx.str();
            ASSERT_EQ(PropList_GetLastItem(list_, &last), PROP_S_OK) << ctx.str();
            ASSERT_EQ(first, model_.front()) << ctx.str();
            ASSERT_EQ(last, model_.back()) << ctx.str();
        } else {
            ASSERT_EQ(PropList_GetFirstItem(list_, &first), PROP_E_INVALIDARG) << ctx.str();
        }
        // The extra 1 is the pool's own reference, so a record stored three times must stand at 4.
        for (PropHandle h : pool_)
            ASSERT_EQ(RefCount(h), 1 + std::count(model_.begin(), model_.end(), h)) << ctx.str();
    }

    uint64_t size() const { return model_.size(); }

private:
    // Far fewer records than a long list has positions, so the same handle is often stored several
    // times at once.
    static constexpr int kPool = 12;

    // Gives 0 to n - 1. n must not be 0, since n - 1 would wrap to the largest value.
    uint64_t Below(uint64_t n) { return std::uniform_int_distribution<uint64_t>(0, n - 1)(rng_); }
    // About one item in six is null, so the refusals to erase nulls come up regularly.
    PropHandle AnyItem() { return Below(6) == 0 ? nullptr : pool_[Below(kPool)]; }

    // Pool records hold their pool number; nulls go first.
    static PropBool ByNumber(PropHandle a, PropHandle b)
    {
        // True just for a null against a record. Two nulls compare as equal, which keeps this a
        // valid strict ordering, and the number is read only when both handles are records.
        if (!a || !b)
            return !a && b;
        return proptest::RecordInt(a) < proptest::RecordInt(b);
    }

    void PushBack(std::ostringstream& what)
    {
        PropHandle h = AnyItem();
        // Logged before the call, so the failing operation itself appears in the message.
        what << "PushBack; ";
        EXPECT_EQ(PropList_PushBack(list_, h), PROP_S_OK) << what.str();
        model_.push_back(h);
    }

    void EraseAt(uint64_t pos, std::ostringstream& what)
    {
        what << "EraseAt " << pos << " of " << model_.size() << "; ";
        // The model decides which result to expect: a null is refused and both sides keep it. pos
        // must be below the model's size.
        if (model_[pos]) {
            EXPECT_EQ(PropList_EraseAt(list_, pos), PROP_S_OK) << what.str();
            model_.erase(model_.begin() + pos);
        } else {
            EXPECT_EQ(PropList_EraseAt(list_, pos), PROP_E_INVALIDHANDLE) << what.str();
        }
    }

    void Operation(std::ostringstream& what)
    {
        // Size before the operation. Above 100, op falls in 2 to 7, where nothing is added and
        // five of the six values try to erase, so the list shrinks again.
        const uint64_t n = model_.size();
        // Weighted so the size wanders between empty and about a hundred.
        uint64_t op = n > 100 ? 2 + Below(6) : Below(20);
        // Operations 2 to 7 need an existing item, as Below(n) and n - 1 would wrap on an empty
        // list, so they become a push.
        if (n == 0 && op >= 2 && op <= 7)
            op = 0;
        switch (op) {
        case 0: case 10: case 11:
            PushBack(what);
            break;
        case 1: case 12: case 13: {
            PropHandle h = AnyItem();
            what << "PushFront; ";
            EXPECT_EQ(PropList_PushFront(list_, h), PROP_S_OK) << what.str();
            // Every position moves up by one here, so a cached position that is not adjusted would
            // give the neighbouring item.
            model_.insert(model_.begin(), h);
            break;
        }
        case 2: {
            const uint64_t pos = Below(n);
            PropHandle h = AnyItem();
            what << "SetItemAt " << pos << "; ";
            EXPECT_EQ(PropList_SetItemAt(list_, pos, h), PROP_S_OK) << what.str();
            model_[pos] = h;
            break;
        }
        case 3: case 4: case 5: case 6: {
            // Operation 3 erases at a random position, 4 the first item, 5 the last and 6 the
            // middle one.
            const uint64_t choices[] = {Below(n), 0, n - 1, n / 2};
            EraseAt(choices[op - 3], what);
            break;
        }
        case 7: {
            // Erase under a cursor that walked to a random item.
            const uint64_t pos = Below(n);
            what << "Erase at cursor " << pos << "; ";
            uint64_t index = 0;
            PropHandle item = kUntouched;
            // Begin already stands on item 0, so exactly pos steps reach item pos.
            PropList_EnumItemBegin(list_, &index, &item);
            for (uint64_t i = 0; i < pos; ++i)
                PropList_EnumItemNext(list_, index, &item);
            if (model_[pos]) {
                EXPECT_EQ(PropList_Erase(list_, index), PROP_S_OK) << what.str();
                model_.erase(model_.begin() + pos);
            } else {
                EXPECT_EQ(PropList_Erase(list_, index), PROP_E_INVALIDHANDLE) << what.str();
            }
            // Ended even after a refused erase, so no enumeration stays open from one operation to
            // the next.
            PropList_EnumItemEnd(list_, index);
            break;
        }
        case 8: {
            // The first position past the end, one of the next three, or the largest value. All
            // are out of range on an empty list too.
            const uint64_t choices[] = {n, n + 1 + Below(3), kMaxPos};
            const uint64_t pos = choices[Below(3)];
            what << "out of range " << pos << "; ";
            PropHandle out = kUntouched;
            EXPECT_EQ(PropList_GetItemAt(list_, pos, &out), PROP_E_INVALIDARG) << what.str();
            EXPECT_EQ(PropList_SetItemAt(list_, pos, pool_[0]), PROP_E_INVALIDARG) << what.str();
            EXPECT_EQ(PropList_EraseAt(list_, pos), PROP_E_INVALIDARG) << what.str();
            break;
        }
        case 9: {
            // Erasing the last item and appending again.
            if (n)
                EraseAt(n - 1, what);
            // With n = 5 and a record at the end, position 4 is erased and this push fills it with
            // a new item, so a cache entry still on the old one would show. A null at the end is
            // not erased, and the list grows by two.
            PushBack(what);
            PushBack(what);
            break;
        }
        case 14:
            // Sorts in one draw out of eight, roughly one operation in 160, so the order mostly
            // comes from the positional calls.
            if (Below(8) == 0) {
                what << "Sort; ";
                EXPECT_EQ(PropList_Sort(list_, ByNumber), PROP_S_OK) << what.str();
                // Pool numbers are unique, so items that compare equal are the same handle or both
                // null; a sort that is not stable would pass here as well.
                std::stable_sort(model_.begin(), model_.end(),
                                 [](PropHandle a, PropHandle b) { return ByNumber(a, b) != 0; });
            }
            break;
        case 15:
            if (Below(8) == 0) {
                // A read near the front, then Clear and refill past it.
                if (n)
                    ReadAt(Below(std::min<uint64_t>(n, 6)), what);
                what << "Clear; ";
                EXPECT_EQ(PropList_Clear(list_), PROP_S_OK) << what.str();
                model_.clear();
                // Refills with 0 to 9 items, so the new list may end before or after the position
                // just read, or stay empty.
                for (uint64_t k = Below(10); k-- > 0;)
                    PushBack(what);
            }
            break;
        default:
            // Single reads here and there leave the cache anywhere.
            what << "reads; ";
            for (int k = 0; k < 3 && n; ++k)
                ReadAt(Below(n), what);
            break;
        }
    }

    void ReadAt(uint64_t pos, const std::ostringstream& what)
    {
        // Starts as the marker, so a call that reports success without writing an item fails the
        // comparison.
        PropHandle out = kUntouched;
        EXPECT_EQ(PropList_GetItemAt(list_, pos, &out), PROP_S_OK) << what.str() << " at " << pos;
        EXPECT_EQ(out, model_[pos]) << what.str() << " at " << pos;
    }

    // Feeds the operations as well as the read orders, so adding or removing a single draw changes
    // everything that follows it.
    std::mt19937_64 rng_;
    PropHandle list_;
    std::vector<PropHandle> pool_;
    // The expected contents in list order. These handles hold no references and rely on those of
    // pool_.
    std::vector<PropHandle> model_;
};

TEST(ListPositions, RandomOperationsAgreeWithAModel)
{
    const int64_t blocks = proptest::LiveNewBlocks();
    {
        // The fixed seed repeats the same sequence on each run with the same standard library, so
        // a reported step can be reached again.
        ListModel model(0x5eed1157);
        uint64_t largest = 0, empties = 0;
        for (int step = 0; step < 4000; ++step) {
            const std::string what = model.Step();
            model.CheckAll("step " + std::to_string(step) + ": " + what);
            // Stops at the first failing step, because once list and model differ the later
            // mismatches say nothing new.
            if (::testing::Test::HasFailure())
                return;
            largest = std::max(largest, model.size());
            empties += model.size() == 0;
        }
        // The walk must have visited both small and long lists to mean much.
        EXPECT_GT(largest, 60u);
        // These bounds depend on the operation weights and the seed, so a change to either may
        // need them checked again.
        EXPECT_GT(empties, 5u);
    }
    EXPECT_EQ(proptest::LiveNewBlocks(), blocks);
}

TEST(ListMemory, FailedPushChangesNothing)
{
    REQUIRE_NEW_FAILURES();
    const int64_t blocks = proptest::LiveNewBlocks();
    {
        Ref list(NewList());
        Ref a(NewIntRecord(1)), b(NewIntRecord(2)), r(NewIntRecord(3));
        PropList_PushBack(list, a);
        PropList_PushBack(list, b);
        PropHandle out = nullptr;
        PropList_GetItemAt(list, 1, &out); // the cache stands on b

        using Push = PropResult (*)(PropHandle, PropHandle);
        for (Push push : {Push(PropList_PushFront), Push(PropList_PushBack)}) {
            // A null item has no count to take, so it tests the failure of the list's own
            // allocation by itself. The explicit type lets both entries form one list.
            for (PropHandle item : {r.get(), PropHandle(nullptr)}) {
                proptest::ScopedDisarm disarm;
                proptest::FailNthNew(1);
                EXPECT_THROW(push(list, item), std::bad_alloc);
                // The checks below build vectors, which allocate too, so failures have to be off
                // before them.
                proptest::DisarmAllocFailures();
                EXPECT_EQ(RefCount(r), 1);
                // The read covers the links and the cached position, both of which a half-finished
                // push could have disturbed.
                EXPECT_EQ(ListItems(list), (std::vector<PropHandle>{a, b}));
            }
        }
        // Still the local holder's reference and the list's after four failed pushes.
        EXPECT_EQ(RefCount(a), 2);
    }
    EXPECT_EQ(proptest::LiveNewBlocks(), blocks);
}

// Not tested here: that neighbouring positions cost a constant number of
// links. The walk length is not visible through the interface; the
// benchmarks measure it.

} // namespace
