// Record key enumeration: index hand-out, the cursor table of each mode, and
// cursors that must survive the record changing under them.
#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <new>
#include <vector>

#include "support/fail_alloc.h"
#include "support/test_util.h"

using proptest::NewRecord;
using proptest::NewValue;
using proptest::Ref;

namespace {

constexpr uint64_t kUntouched = 0xDEADBEEFu;
constexpr uint64_t kMaxKey = ~uint64_t(0);
using Keys = std::vector<uint64_t>;

void Put(PropHandle r, std::initializer_list<uint64_t> keys)
{
    for (uint64_t k : keys)
        ASSERT_EQ(Property_SetValue(r, k, NewValue()), PROP_S_OK) << k;
}

uint64_t Begin(PropHandle r, PropResult expect, uint64_t* first = nullptr)
{
    uint64_t index = kUntouched, key = kUntouched;
    EXPECT_EQ(Property_EnumKeysBegin(r, &index, &key), expect);
    if (first)
        *first = key;
    return index;
}

// One step: the key, or nothing for PROP_S_NOMORE (which must write nothing).
struct Step {
    PropResult rc;
    uint64_t key;
};
Step Next(PropHandle r, uint64_t index)
{
    uint64_t key = kUntouched;
    PropResult rc = Property_EnumKeysNext(r, index, &key);
    if (rc != PROP_S_OK) {
        EXPECT_EQ(key, kUntouched) << "only PROP_S_OK writes a key";
    }
    return {rc, key};
}

uint64_t NextKey(PropHandle r, uint64_t index)
{
    Step s = Next(r, index);
    EXPECT_EQ(s.rc, PROP_S_OK);
    return s.key;
}

void ExpectNoMore(PropHandle r, uint64_t index) { EXPECT_EQ(Next(r, index).rc, PROP_S_NOMORE); }

// The keys the walk still gives, up to PROP_S_NOMORE.
Keys Rest(PropHandle r, uint64_t index)
{
    Keys keys;
    for (;;) {
        Step s = Next(r, index);
        if (s.rc != PROP_S_OK) {
            EXPECT_EQ(s.rc, PROP_S_NOMORE);
            return keys;
        }
        keys.push_back(s.key);
        if (keys.size() > 100)
            return keys;
    }
}

TEST(RecordEnum, FixedWalksEverySlotIndex)
{
    Ref r(NewRecord(1));
    Put(r, {0, 1, 3});
    uint64_t first = 0;
    const uint64_t i = Begin(r, PROP_S_OK, &first);
    EXPECT_EQ(i, 0u);
    EXPECT_EQ(first, 0u);
    EXPECT_EQ(Rest(r, i), (Keys{1, 2, 3}));
    EXPECT_EQ(Property_EnumKeysEnd(r, i), PROP_S_OK);

    // Slot 0 null: the walk still starts there.
    ASSERT_EQ(Property_DeleteKey(r, 0), PROP_S_OK);
    const uint64_t j = Begin(r, PROP_S_OK, &first);
    EXPECT_EQ(j, 0u);
    EXPECT_EQ(first, 0u);
    EXPECT_EQ(Rest(r, j), (Keys{1, 2, 3}));
    EXPECT_EQ(Property_EnumKeysEnd(r, j), PROP_S_OK);
}

TEST(RecordEnum, MapWalksKeysInUnsignedOrder)
{
    Ref r(NewRecord(0));
    Put(r, {7, 3, uint64_t(1) << 63, kMaxKey});
    PropHandle unused = nullptr;
    ASSERT_EQ(Property_GetValue(r, 4, &unused), PROP_S_OK); // a key with a null handle
    uint64_t first = 0;
    const uint64_t i = Begin(r, PROP_S_OK, &first);
    EXPECT_EQ(first, 3u);
    EXPECT_EQ(Rest(r, i), (Keys{4, 7, uint64_t(1) << 63, kMaxKey}));
    EXPECT_EQ(Property_EnumKeysEnd(r, i), PROP_S_OK);

    Ref single(NewRecord(0));
    Put(single, {5});
    const uint64_t j = Begin(single, PROP_S_OK, &first);
    EXPECT_EQ(first, 5u);
    ExpectNoMore(single, j);
    EXPECT_EQ(Property_EnumKeysEnd(single, j), PROP_S_OK);
}

TEST(RecordEnum, EmptyRecordsOpenAnEnumerationAllTheSame)
{
    Ref fixed(NewRecord(1));
    uint64_t first = kUntouched;
    EXPECT_EQ(Begin(fixed, PROP_E_EMPTY, &first), 0u);
    EXPECT_EQ(first, 0u);
    EXPECT_EQ(Begin(fixed, PROP_E_EMPTY), 1u);
    ExpectNoMore(fixed, 0);
    // Slots added after an empty begin: key 0 was handed out already, and a
    // cursor that answered "no more" has counted on past key 1 as well.
    Put(fixed, {0, 1});
    EXPECT_EQ(Rest(fixed, 1), (Keys{1}));
    EXPECT_EQ(Rest(fixed, 0), (Keys{}));
    // Both were open all along: the next begin gets index 2, and after all
    // are ended indices start again from 0.
    EXPECT_EQ(Begin(fixed, PROP_S_OK), 2u);
    for (uint64_t i : {0u, 1u, 2u})
        EXPECT_EQ(Property_EnumKeysEnd(fixed, i), PROP_S_OK);
    EXPECT_EQ(Begin(fixed, PROP_S_OK), 0u);
    EXPECT_EQ(Property_EnumKeysEnd(fixed, 0), PROP_S_OK);

    Ref map(NewRecord(0));
    first = kUntouched;
    EXPECT_EQ(Begin(map, PROP_E_EMPTY, &first), 0u);
    EXPECT_EQ(first, 0u);
    ExpectNoMore(map, 0);
    Put(map, {1});
    ExpectNoMore(map, 0);
    EXPECT_EQ(Begin(map, PROP_S_OK), 1u);
    EXPECT_EQ(Property_EnumKeysEnd(map, 0), PROP_S_OK);
    EXPECT_EQ(Property_EnumKeysEnd(map, 1), PROP_S_OK);
}

class RecordEnumModes : public ::testing::TestWithParam<PropBool> {
protected:
    Ref rec_{NewRecord(GetParam())};
};

INSTANTIATE_TEST_SUITE_P(Modes, RecordEnumModes, ::testing::Values(PropBool(0), PropBool(1)),
                         [](const auto& info) { return info.param ? "fixed" : "map"; });

TEST_P(RecordEnumModes, IndicesAreHandedOutInOrderAndReset)
{
    Put(rec_, {0, 1, 2});
    EXPECT_EQ(Begin(rec_, PROP_S_OK), 0u);
    EXPECT_EQ(Begin(rec_, PROP_S_OK), 1u);
    EXPECT_EQ(Begin(rec_, PROP_S_OK), 2u);
    EXPECT_EQ(Property_EnumKeysEnd(rec_, 1), PROP_S_OK);
    EXPECT_EQ(Begin(rec_, PROP_S_OK), 3u) << "an ended cursor's place is not reused";
    for (uint64_t i : {0u, 2u, 3u})
        EXPECT_EQ(Property_EnumKeysEnd(rec_, i), PROP_S_OK);

    // The table is empty now: old indices are unknown.
    EXPECT_EQ(Next(rec_, 3).rc, PROP_E_INVALIDARG);
    EXPECT_EQ(Next(rec_, 0).rc, PROP_E_INVALIDARG);
    EXPECT_EQ(Begin(rec_, PROP_S_OK), 0u);
    EXPECT_EQ(Property_EnumKeysEnd(rec_, 0), PROP_S_OK);
}

TEST_P(RecordEnumModes, UnknownIndicesAndUnmatchedEnds)
{
    Put(rec_, {0, 1, 2});
    // No enumeration open: an end changes nothing.
    EXPECT_EQ(Property_EnumKeysEnd(rec_, 0), PROP_S_OK);
    EXPECT_EQ(Property_EnumKeysEnd(rec_, 42), PROP_S_OK);
    EXPECT_EQ(Next(rec_, 0).rc, PROP_E_INVALIDARG);

    const uint64_t a = Begin(rec_, PROP_S_OK);
    const uint64_t b = Begin(rec_, PROP_S_OK);
    ASSERT_EQ(a, 0u);
    ASSERT_EQ(b, 1u);
    EXPECT_EQ(Next(rec_, 2).rc, PROP_E_INVALIDARG);
    EXPECT_EQ(Next(rec_, kMaxKey).rc, PROP_E_INVALIDARG);
    EXPECT_EQ(NextKey(rec_, a), 1u) << "a refused step must not move another cursor";

    // An end with an unknown index still counts, and touches no cursor.
    EXPECT_EQ(Property_EnumKeysEnd(rec_, 99), PROP_S_OK);
    EXPECT_EQ(NextKey(rec_, a), 2u);
    EXPECT_EQ(NextKey(rec_, b), 1u);
    // This end brings the count to 0 and empties the table.
    EXPECT_EQ(Property_EnumKeysEnd(rec_, b), PROP_S_OK);
    EXPECT_EQ(Next(rec_, a).rc, PROP_E_INVALIDARG);
    EXPECT_EQ(Begin(rec_, PROP_S_OK), 0u);
    EXPECT_EQ(Property_EnumKeysEnd(rec_, 0), PROP_S_OK);
}

TEST_P(RecordEnumModes, TwoCursorsAdvanceIndependently)
{
    Put(rec_, {0, 1, 2, 3});
    const uint64_t a = Begin(rec_, PROP_S_OK);
    EXPECT_EQ(NextKey(rec_, a), 1u);
    EXPECT_EQ(NextKey(rec_, a), 2u);
    const uint64_t b = Begin(rec_, PROP_S_OK);
    EXPECT_EQ(NextKey(rec_, b), 1u);
    EXPECT_EQ(NextKey(rec_, a), 3u);
    ExpectNoMore(rec_, a);
    EXPECT_EQ(Rest(rec_, b), (Keys{2, 3}));
    EXPECT_EQ(Property_EnumKeysEnd(rec_, a), PROP_S_OK);
    EXPECT_EQ(Property_EnumKeysEnd(rec_, b), PROP_S_OK);
}

TEST_P(RecordEnumModes, NullOutPlacesOpenAndMoveNothing)
{
    Put(rec_, {0, 1});
    uint64_t out = kUntouched;
    EXPECT_EQ(Property_EnumKeysBegin(rec_, nullptr, &out), PROP_E_INVALIDARG);
    EXPECT_EQ(Property_EnumKeysBegin(rec_, &out, nullptr), PROP_E_INVALIDARG);
    EXPECT_EQ(out, kUntouched);
    const uint64_t i = Begin(rec_, PROP_S_OK);
    EXPECT_EQ(i, 0u) << "a refused begin must open nothing";
    EXPECT_EQ(Property_EnumKeysNext(rec_, i, nullptr), PROP_E_INVALIDARG);
    EXPECT_EQ(NextKey(rec_, i), 1u);
    EXPECT_EQ(Property_EnumKeysEnd(rec_, i), PROP_S_OK);
    EXPECT_EQ(Begin(rec_, PROP_S_OK), 0u) << "the refused begins were not counted";
    EXPECT_EQ(Property_EnumKeysEnd(rec_, 0), PROP_S_OK);
}

TEST(RecordEnum, FixedCursorTable)
{
    Ref r(NewRecord(1));
    Put(r, {0, 1});
    const uint64_t past = Begin(r, PROP_S_OK);
    const uint64_t ended = Begin(r, PROP_S_OK);
    const uint64_t walk = Begin(r, PROP_S_OK);

    // Past the end the cursor counts on with every call (2, then 3); slots
    // added later are reached from there.
    EXPECT_EQ(NextKey(r, past), 1u);
    ExpectNoMore(r, past);
    ExpectNoMore(r, past);

    // An ended cursor starts again at key 0.
    EXPECT_EQ(NextKey(r, ended), 1u);
    EXPECT_EQ(Property_EnumKeysEnd(r, ended), PROP_S_OK);
    EXPECT_EQ(NextKey(r, ended), 0u);

    // During a walk: a slot refilled below the cursor is not given again, a
    // slot deleted ahead of it still is, slots added at the end are reached.
    ASSERT_EQ(Property_SetValue(r, 3, nullptr), PROP_S_OK); // slots 2, 3 null
    EXPECT_EQ(NextKey(r, walk), 1u);
    ASSERT_EQ(Property_DeleteKey(r, 0), PROP_S_OK);
    Put(r, {0, 2, 5});
    ASSERT_EQ(Property_DeleteKey(r, 2), PROP_S_OK);
    EXPECT_EQ(Rest(r, walk), (Keys{2, 3, 4, 5}));
    PropHandle h = reinterpret_cast<PropHandle>(uintptr_t(1));
    EXPECT_EQ(Property_GetValue(r, 2, &h), PROP_S_OK);
    EXPECT_EQ(h, nullptr);

    EXPECT_EQ(Rest(r, past), (Keys{4, 5}));
    EXPECT_EQ(Rest(r, ended), (Keys{1, 2, 3, 4, 5}));
    for (uint64_t i : {past, ended, walk})
        EXPECT_EQ(Property_EnumKeysEnd(r, i), PROP_S_OK);
}

TEST(RecordEnum, MapCursorTable)
{
    Ref r(NewRecord(0));
    Put(r, {1, 5});
    const uint64_t past = Begin(r, PROP_S_OK);
    const uint64_t ended = Begin(r, PROP_S_OK);
    const uint64_t walk = Begin(r, PROP_S_OK);

    EXPECT_EQ(NextKey(r, past), 5u);
    ExpectNoMore(r, past);
    EXPECT_EQ(Property_EnumKeysEnd(r, ended), PROP_S_OK);
    ExpectNoMore(r, ended);

    // Standing on 5: keys read into being above it are reached, below not.
    EXPECT_EQ(NextKey(r, walk), 5u);
    PropHandle h = nullptr;
    ASSERT_EQ(Property_GetValue(r, 9, &h), PROP_S_OK);
    ASSERT_EQ(Property_GetValue(r, 2, &h), PROP_S_OK);
    Put(r, {0, 7});
    EXPECT_EQ(Rest(r, walk), (Keys{7, 9}));

    // The end position reaches nothing more, also after keys were added.
    ExpectNoMore(r, past);
    ExpectNoMore(r, ended);
    for (uint64_t i : {past, ended, walk})
        EXPECT_EQ(Property_EnumKeysEnd(r, i), PROP_S_OK);
}

// Deleting the key a map cursor stands on: its next step gives the next
// larger key present at the time of the step.
TEST(RecordEnum, MapCursorOnADeletedKey)
{
    struct Case {
        const char* name;
        std::vector<uint64_t> erase; // erased while the cursor stands on 5
        std::vector<uint64_t> add;   // then added
        Keys rest;
    };
    const Case cases[] = {
        {"next key kept", {5}, {}, {7, 9}},
        {"next key erased too", {5, 7}, {}, {9}},
        {"smaller key added", {5}, {4}, {7, 9}},
        {"key added between", {5}, {6}, {6, 7, 9}},
        {"same key added again", {5}, {5}, {7, 9}},
        {"all larger erased", {5, 7, 9}, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Ref r(NewRecord(0));
        Put(r, {3, 5, 7, 9});
        const uint64_t a = Begin(r, PROP_S_OK);
        const uint64_t b = Begin(r, PROP_S_OK);
        EXPECT_EQ(NextKey(r, a), 5u);
        EXPECT_EQ(NextKey(r, b), 5u);
        for (uint64_t k : c.erase)
            ASSERT_EQ(Property_DeleteKey(r, k), PROP_S_OK);
        for (uint64_t k : c.add)
            ASSERT_EQ(Property_SetValue(r, k, NewValue()), PROP_S_OK);
        EXPECT_EQ(Rest(r, a), c.rest);
        EXPECT_EQ(Rest(r, b), c.rest);
        EXPECT_EQ(Property_EnumKeysEnd(r, a), PROP_S_OK);
        EXPECT_EQ(Property_EnumKeysEnd(r, b), PROP_S_OK);
    }

    // The cursor that begin left on the smallest key.
    Ref r(NewRecord(0));
    Put(r, {3, 5});
    uint64_t first = 0;
    const uint64_t i = Begin(r, PROP_S_OK, &first);
    ASSERT_EQ(first, 3u);
    ASSERT_EQ(Property_DeleteKey(r, 3), PROP_S_OK);
    EXPECT_EQ(Rest(r, i), (Keys{5}));
    EXPECT_EQ(Property_EnumKeysEnd(r, i), PROP_S_OK);
}

// Clear and Assign park every map cursor at the end, whether it stood on a
// key, on a deleted key, or had not moved yet.
TEST(RecordEnum, ClearAndAssignParkMapCursors)
{
    Ref source(NewRecord(0));
    Put(source, {1, 6, 9});
    for (bool by_assign : {false, true}) {
        SCOPED_TRACE(by_assign ? "Assign" : "Clear");
        Ref r(NewRecord(0));
        Put(r, {3, 5, 7});
        const uint64_t fresh = Begin(r, PROP_S_OK);
        const uint64_t on_key = Begin(r, PROP_S_OK);
        const uint64_t on_deleted = Begin(r, PROP_S_OK);
        EXPECT_EQ(NextKey(r, on_key), 5u);
        EXPECT_EQ(NextKey(r, on_key), 7u);
        EXPECT_EQ(NextKey(r, on_deleted), 5u);
        ASSERT_EQ(Property_DeleteKey(r, 5), PROP_S_OK);

        if (by_assign) {
            ASSERT_EQ(Property_Assign(r, source), PROP_S_OK);
        } else {
            ASSERT_EQ(Property_Clear(r), PROP_S_OK);
            Put(r, {1, 6, 9});
        }
        for (uint64_t i : {fresh, on_key, on_deleted})
            ExpectNoMore(r, i);
        // The enumerations are still counted: a new one gets the next index.
        const uint64_t later = Begin(r, PROP_S_OK);
        EXPECT_EQ(later, 3u);
        EXPECT_EQ(Rest(r, later), (Keys{6, 9}));
        for (uint64_t i : {fresh, on_key, on_deleted, later})
            EXPECT_EQ(Property_EnumKeysEnd(r, i), PROP_S_OK);
    }
}

// Fixed-mode cursors stay where they are through Clear and Assign: they
// answer "no more" while the slots are gone and go on over new slots.
TEST(RecordEnum, FixedCursorsAcrossClearAndAssign)
{
    Ref source(NewRecord(1));
    Put(source, {0, 3});
    Ref r(NewRecord(1));
    Put(r, {0, 1});
    const uint64_t i = Begin(r, PROP_S_OK);
    EXPECT_EQ(NextKey(r, i), 1u);
    ASSERT_EQ(Property_Assign(r, source), PROP_S_OK);
    EXPECT_EQ(NextKey(r, i), 2u);

    ASSERT_EQ(Property_Clear(r), PROP_S_OK);
    ExpectNoMore(r, i); // the cursor is 3 now
    Put(r, {5});
    EXPECT_EQ(Rest(r, i), (Keys{4, 5}));
    EXPECT_EQ(Property_EnumKeysEnd(r, i), PROP_S_OK);
}

// Enumerations open across a change of mode carry over: each stands at the
// end of the new content, and every index can still be ended.
TEST(RecordEnum, EnumerationsCarryOverAModeChange)
{
    struct Case {
        const char* name;
        PropBool from;
        PropBool to;
        std::vector<uint64_t> source_keys;
    };
    const Case cases[] = {
        {"map to fixed", 0, 1, {0, 1, 2}},
        {"map to empty fixed", 0, 1, {}},
        {"fixed to map", 1, 0, {4, 8}},
        {"fixed to empty map", 1, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Ref source(NewRecord(c.to));
        for (uint64_t k : c.source_keys)
            ASSERT_EQ(Property_SetValue(source, k, NewValue()), PROP_S_OK);
        Ref r(NewRecord(c.from));
        Put(r, {1, 2, 3});
        const uint64_t a = Begin(r, PROP_S_OK);
        const uint64_t b = Begin(r, PROP_S_OK);
        EXPECT_EQ(NextKey(r, a), c.from ? 1u : 2u);
        EXPECT_EQ(Property_EnumKeysEnd(r, b), PROP_S_OK); // an ended one rides along

        ASSERT_EQ(Property_Assign(r, source), PROP_S_OK);
        ASSERT_EQ(Property_IsFixed(r), c.to ? 1u : 0u);
        ExpectNoMore(r, a);
        ExpectNoMore(r, b);

        // Two places are taken in the new table; the next index is 2.
        const PropResult rc = c.source_keys.empty() ? PROP_E_EMPTY : PROP_S_OK;
        uint64_t first = kUntouched;
        const uint64_t later = Begin(r, rc, &first);
        EXPECT_EQ(later, 2u);
        Keys walk;
        if (rc == PROP_S_OK) {
            walk.push_back(first);
            for (uint64_t k : Rest(r, later))
                walk.push_back(k);
        }
        const Keys expect_walk = c.to ? (c.source_keys.empty() ? Keys{} : Keys{0, 1, 2}) : Keys(c.source_keys);
        EXPECT_EQ(walk, expect_walk);

        // Back to the first mode with the same enumerations still open.
        ASSERT_EQ(Property_Assign(r, Ref(NewRecord(c.from))), PROP_S_OK);
        for (uint64_t i : {a, later})
            ExpectNoMore(r, i);
        EXPECT_EQ(Property_EnumKeysEnd(r, a), PROP_S_OK);
        EXPECT_EQ(Property_EnumKeysEnd(r, later), PROP_S_OK);
        EXPECT_EQ(Begin(r, PROP_E_EMPTY), 0u) << "all ended: indices start again";
        EXPECT_EQ(Property_EnumKeysEnd(r, 0), PROP_S_OK);
    }
}

// A failed cursor append: the enumeration is counted and its index written,
// but no cursor exists and no first key is written.
TEST(RecordEnum, BeginOutOfMemory)
{
    REQUIRE_NEW_FAILURES();
    for (PropBool mode : {PropBool(0), PropBool(1)}) {
        SCOPED_TRACE(int(mode));
        const int64_t live = proptest::LiveNewBlocks();
        {
            Ref r(NewRecord(mode));
            Put(r, {4});
            uint64_t index = kUntouched, first = kUntouched;
            {
                proptest::ScopedDisarm disarm;
                proptest::FailNthNew(1);
                EXPECT_THROW(Property_EnumKeysBegin(r, &index, &first), std::bad_alloc);
            }
            EXPECT_EQ(index, 0u);
            EXPECT_EQ(first, kUntouched);
            EXPECT_EQ(Next(r, 0).rc, PROP_E_INVALIDARG) << "no cursor was appended";
            // The failed begin still counts: one end leaves the table alone.
            EXPECT_EQ(Begin(r, PROP_S_OK), 0u);
            EXPECT_EQ(Property_EnumKeysEnd(r, 0), PROP_S_OK);
            EXPECT_EQ(Begin(r, PROP_S_OK), 1u);
            EXPECT_EQ(Property_EnumKeysEnd(r, 0), PROP_S_OK);
            EXPECT_EQ(Property_EnumKeysEnd(r, 1), PROP_S_OK);
            EXPECT_EQ(Begin(r, PROP_S_OK), 0u);
            EXPECT_EQ(Property_EnumKeysEnd(r, 0), PROP_S_OK);
        }
        EXPECT_EQ(proptest::LiveNewBlocks(), live);
    }
}

} // namespace

// A map-mode walk reads each key right after its cursor hands it out. Those
// reads, and every read near them, answer what the record holds: the entry
// the cursor stands on, another key, a key deleted or replaced under the
// cursor, a cursor at the end, an older cursor, a record cleared or assigned.
TEST(RecordEnum, MapReadsBesideACursor)
{
    struct Fixture {
        Ref r{NewRecord(0)};
        PropHandle v[10] = {};
        uint64_t older = 0, newer = 0;
    };
    struct Case {
        const char* name;
        void (*act)(Fixture&);
        uint64_t key;
        // The handle the read must give (null: none), and the record's size after it.
        PropHandle (*want)(Fixture&);
        uint64_t size_after;
    };
    static Ref source(NewRecord(0));
    static PropHandle source_five = nullptr;
    if (!source_five) {
        source_five = proptest::NewIntValue(55);
        ASSERT_EQ(Property_SetValue(source, 5, source_five), PROP_S_OK);
    }
    auto nothing = [](Fixture&) {};
    auto none = [](Fixture&) -> PropHandle { return nullptr; };
    const Case cases[] = {
        {"the key the cursor just gave", nothing, 5, [](Fixture& f) { return f.v[5]; }, 4},
        {"a smaller key", nothing, 3, [](Fixture& f) { return f.v[3]; }, 4},
        {"a larger key", nothing, 9, [](Fixture& f) { return f.v[9]; }, 4},
        {"the key the older cursor stands on", nothing, 7, [](Fixture& f) { return f.v[7]; }, 4},
        {"an absent key, inserted", nothing, 6, none, 5},
        {"the cursor's key deleted meanwhile", [](Fixture& f) { ASSERT_EQ(Property_DeleteKey(f.r, 5), PROP_S_OK); },
         5, none, 4},
        {"the cursor's key given a new value",
         [](Fixture& f) {
             f.v[5] = proptest::NewIntValue(500);
             ASSERT_EQ(Property_SetValue(f.r, 5, f.v[5]), PROP_S_OK);
         },
         5, [](Fixture& f) { return f.v[5]; }, 4},
        {"the cursor's key set to null", [](Fixture& f) { ASSERT_EQ(Property_SetValue(f.r, 5, nullptr), PROP_S_OK); },
         5, none, 4},
        {"the cursor walked to the end",
         [](Fixture& f) { EXPECT_EQ(Rest(f.r, f.newer), (Keys{7, 9})); }, 5, [](Fixture& f) { return f.v[5]; }, 4},
        {"the newer cursor ended", [](Fixture& f) { ASSERT_EQ(Property_EnumKeysEnd(f.r, f.newer), PROP_S_OK); }, 7,
         [](Fixture& f) { return f.v[7]; }, 4},
        {"the record cleared", [](Fixture& f) { ASSERT_EQ(Property_Clear(f.r), PROP_S_OK); }, 5, none, 1},
        {"the record assigned", [](Fixture& f) { ASSERT_EQ(Property_Assign(f.r, source), PROP_S_OK); }, 5,
         nullptr, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        for (uint64_t k : {3, 5, 7, 9}) {
            f.v[k] = proptest::NewIntValue(int32_t(k));
            ASSERT_EQ(Property_SetValue(f.r, k, f.v[k]), PROP_S_OK);
        }
        // The older cursor stands on 7, the newer on 5.
        f.older = Begin(f.r, PROP_S_OK);
        EXPECT_EQ(NextKey(f.r, f.older), 5u);
        EXPECT_EQ(NextKey(f.r, f.older), 7u);
        f.newer = Begin(f.r, PROP_S_OK);
        EXPECT_EQ(NextKey(f.r, f.newer), 5u);
        c.act(f);

        PropHandle got = proptest::kUntouched;
        ASSERT_EQ(Property_GetValue(f.r, c.key, &got), PROP_S_OK);
        if (c.want) {
            EXPECT_EQ(got, c.want(f));
        } else {
            // A copy of the source's value: a new object with its content.
            ASSERT_NE(got, nullptr);
            EXPECT_NE(got, source_five);
            int32_t x = 0;
            EXPECT_EQ(PropValue_GetAsInt(got, &x), PROP_S_OK);
            EXPECT_EQ(x, 55);
        }
        uint64_t size = 0;
        EXPECT_EQ(Property_GetSize(f.r, &size), PROP_S_OK);
        EXPECT_EQ(size, c.size_after);
        // A second read answers the same, whether from the cursor or not.
        PropHandle again = proptest::kUntouched;
        ASSERT_EQ(Property_GetValue(f.r, c.key, &again), PROP_S_OK);
        EXPECT_EQ(again, got);
        Property_EnumKeysEnd(f.r, f.newer);
        Property_EnumKeysEnd(f.r, f.older);
    }
}

// Every key of a walk read at its cursor: the same handles as the reads
// with no walk open, over records of a few sizes, and the walk unchanged.
TEST(RecordEnum, MapWalkReadsEveryKeyItGives)
{
    for (uint64_t n : {1u, 2u, 7u, 64u}) {
        SCOPED_TRACE(n);
        Ref r(NewRecord(0));
        std::vector<PropHandle> stored;
        for (uint64_t i = 0; i < n; ++i) {
            // Keys out of order, and spread: 0, 2^63 + ..., odd steps.
            const uint64_t key = (i * 0x9E3779B97F4A7C15ull) ^ (i << 63);
            stored.push_back(proptest::NewIntValue(int32_t(i)));
            ASSERT_EQ(Property_SetValue(r, key, stored.back()), PROP_S_OK);
        }
        std::vector<std::pair<uint64_t, PropHandle>> walked;
        uint64_t index = 0, key = 0;
        PropResult rc = Property_EnumKeysBegin(r, &index, &key);
        while (rc == PROP_S_OK) {
            PropHandle v = nullptr;
            ASSERT_EQ(Property_GetValue(r, key, &v), PROP_S_OK);
            walked.emplace_back(key, v);
            rc = Property_EnumKeysNext(r, index, &key);
        }
        EXPECT_EQ(rc, PROP_S_NOMORE);
        EXPECT_EQ(Property_EnumKeysEnd(r, index), PROP_S_OK);
        ASSERT_EQ(walked.size(), n);
        for (size_t i = 0; i < walked.size(); ++i) {
            if (i) {
                EXPECT_LT(walked[i - 1].first, walked[i].first);
            }
            PropHandle v = nullptr;
            ASSERT_EQ(Property_GetValue(r, walked[i].first, &v), PROP_S_OK);
            EXPECT_EQ(walked[i].second, v) << "key " << walked[i].first;
            int32_t x = -1;
            ASSERT_EQ(PropValue_GetAsInt(v, &x), PROP_S_OK);
            EXPECT_EQ(v, stored[size_t(x)]);
        }
    }
}

// The cursor's step must follow the tree whatever shape insertions and
// deletions gave it: every size from 1 to 40, keys stored ascending,
// descending and interleaved, then with every third key deleted (which
// rebalances), and the walk set against the keys still present.
TEST(RecordEnum, MapWalkFollowsEveryTreeShape)
{
    enum Order { Ascending, Descending, Interleaved };
    for (Order order : {Ascending, Descending, Interleaved}) {
        for (uint64_t n = 1; n <= 40; ++n) {
            SCOPED_TRACE(::testing::Message() << "order " << order << ", " << n << " keys");
            Ref r(NewRecord(0));
            Keys present;
            for (uint64_t i = 0; i < n; ++i) {
                uint64_t k = order == Ascending ? i : order == Descending ? n - 1 - i : (i % 2 ? n - 1 - i / 2 : i / 2);
                k = k * 10 + 5; // room between keys
                ASSERT_EQ(Property_SetValue(r, k, NewValue()), PROP_S_OK);
            }
            for (uint64_t k = 0; k < n; ++k)
                present.push_back(k * 10 + 5);
            for (bool deleted : {false, true}) {
                if (deleted) {
                    Keys kept;
                    for (size_t i = 0; i < present.size(); ++i) {
                        if (i % 3 == 1)
                            ASSERT_EQ(Property_DeleteKey(r, present[i]), PROP_S_OK);
                        else
                            kept.push_back(present[i]);
                    }
                    present = kept;
                }
                uint64_t first = kUntouched;
                const uint64_t index = Begin(r, PROP_S_OK, &first);
                Keys walked{first};
                Keys rest = Rest(r, index);
                walked.insert(walked.end(), rest.begin(), rest.end());
                EXPECT_EQ(walked, present) << (deleted ? "after deletions" : "as stored");
                ExpectNoMore(r, index); // and stays there
                EXPECT_EQ(Property_EnumKeysEnd(r, index), PROP_S_OK);
            }
        }
    }
}

// A cursor standing on the largest key, over every small tree shape, while
// the record changes around it: keys stored above it are reached in order;
// keys stored below it, and deletions below it that rebalance the tree, leave
// it at its last step.
TEST(RecordEnum, MapCursorOnTheLargestKey)
{
    // Offsets from the largest key; negative ones lie below it.
    struct Case {
        const char* what;
        std::vector<int64_t> store;
        int64_t erase; // 0: nothing deleted
        std::vector<int64_t> rest; // what the cursor still gives
    };
    const Case cases[] = {
        {"nothing changes", {}, 0, {}},
        {"two keys above", {7, 3}, 0, {3, 7}},
        {"a key between it and the next below", {-5}, 0, {}},
        {"the next key below deleted", {}, -10, {}},
        {"a key above, then the next below deleted", {4}, -10, {4}},
    };
    for (bool ascending : {true, false}) {
        for (uint64_t n = 1; n <= 24; ++n) {
            for (const Case& c : cases) {
                if (c.erase && n < 2)
                    continue;
                SCOPED_TRACE(::testing::Message() << (ascending ? "ascending" : "descending") << ", " << n
                                                  << " keys, " << c.what);
                Ref r(NewRecord(0));
                for (uint64_t i = 0; i < n; ++i)
                    Put(r, {10 * (ascending ? i + 1 : n - i)});
                const uint64_t largest = 10 * n;
                uint64_t first = kUntouched;
                const uint64_t index = Begin(r, PROP_S_OK, &first);
                uint64_t at = first;
                for (uint64_t steps = 0; at != largest && steps < n; ++steps)
                    at = NextKey(r, index);
                ASSERT_EQ(at, largest);
                for (int64_t d : c.store)
                    Put(r, {uint64_t(int64_t(largest) + d)});
                if (c.erase) {
                    ASSERT_EQ(Property_DeleteKey(r, uint64_t(int64_t(largest) + c.erase)), PROP_S_OK);
                }
                Keys want;
                for (int64_t d : c.rest)
                    want.push_back(uint64_t(int64_t(largest) + d));
                EXPECT_EQ(Rest(r, index), want);
                ExpectNoMore(r, index);
                EXPECT_EQ(Property_EnumKeysEnd(r, index), PROP_S_OK);
            }
        }
    }
}
