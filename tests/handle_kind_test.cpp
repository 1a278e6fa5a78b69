// Live handles of the wrong kind: as the object an export works on, and as the
// source of a copy. Each is answered PROP_E_INVALIDHANDLE before anything is
// read or changed; reading an object as another kind would read past it or
// through fields that are not there.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "support/probe.h"
#include "support/test_util.h"

using namespace proptest;

namespace {

// The enumerators double as column numbers of World::Object::is, by way of int(c.family): Value
// reads is[0], Record is[1], List is[2] and Array is[3]. Reordering them without the table in
// Objects() would make the first test skip the wrong objects. The probe belongs to no family, so
// it has no enumerator.
enum class Family { Value, Record, List, Array };

// Every out-place an export may write, pre-filled with a pattern.
struct Places {
    // There is a member for each pointer type the cases need, so that an export gets an address of
    // exactly the type it takes. The two uint64_t members serve Property_EnumKeysBegin, which is
    // given two such places in one call. The struct is filled and compared as raw bytes, so its
    // members must stay plain data.
    PropValueRecord rec;
    int32_t i32;
    int16_t i16;
    char c;
    PropBool b;
    int64_t i64;
    uint64_t u64a;
    uint64_t u64b;
    PropHandle h;
    void* p;
    char* s;
    PropWChar* ws;
    PropTChar* ts;
};

// Objects of every kind, each with some content, and the events of a probe.
struct World {
    Ref value{NewIntValue(7)};
    Ref record{NewRecord(0)};
    Ref list{NewList()};
    Ref array{NewArray()};
    // A new object counts no reference until something holds it. This one is held by its Ref, by
    // the list and by the array, so its count is 3 once the constructor is done.
    Ref item{NewIntRecord(3)};
    PropHandle probe = nullptr;
    std::vector<std::string> probe_events;

    World()
    {
        EXPECT_EQ(Property_SetValue(record, 1, NewIntValue(1)), PROP_S_OK);
        EXPECT_EQ(PropList_PushBack(list, item), PROP_S_OK);
        EXPECT_EQ(PropArray_PushBack(array, item), PROP_S_OK);
        Probe::Hooks hooks;
        // The hooks keep this, so a World must stay at the address where it was built. The tests
        // make it a local and pass it by reference; a copy would have its events written to the
        // original and would release the probe a second time.
        hooks.on_add_ref = [this] { probe_events.push_back("add ref"); };
        hooks.on_release = [this] { probe_events.push_back("release"); };
        hooks.on_death = [this] { probe_events.push_back("death"); };
        probe = NewProbe(std::move(hooks));
        PropArray_AddRef(probe);
        // Drops the event recorded by the AddRef just above, so that the tests can simply ask for
        // an empty list.
        probe_events.clear();
    }
    // This body runs before the members are destroyed, so probe_events still exists when the
    // release makes the hooks push into it.
    ~World() { PropArray_Release(probe); }

    // Everything an export could have changed, read through the right kind.
    struct State {
        PropValueRecord value;
        uint64_t record_size;
        PropHandle record_key1;
        std::vector<PropHandle> list_items, array_items;
        std::vector<int32_t> counts;
        bool operator==(const State& o) const
        {
            // The value is compared as raw bytes, so a change shows wherever in the record it
            // falls, whatever type is held.
            return std::memcmp(&value, &o.value, sizeof value) == 0 && record_size == o.record_size &&
                   record_key1 == o.record_key1 && list_items == o.list_items &&
                   array_items == o.array_items && counts == o.counts;
        }
    };
    State Read() const
    {
        State s;
        s.value = ValueRecord(value);
        s.record_size = RecordSize(record);
        s.record_key1 = RecordGet(record, 1);
        s.list_items = ListItems(list);
        s.array_items = ArrayItems(array);
        // Must follow the read of key 1, whose handle is used here. The counts catch a reference
        // that was moved although the handles in each container stayed the same.
        s.counts = {RefCount(value), RefCount(record), RefCount(list), RefCount(array),
                    RefCount(item), RefCount(s.record_key1), RefCount(probe)};
        return s;
    }

    struct Object {
        const char* name;
        PropHandle h;
        bool is[4]; // which families' exports accept it
    };
    // The order is part of the contract: CopyCase::source_is indexes this list, with 0 the value,
    // 1 the record, 2 the list, 3 the array and 4 the probe. The handles carry no reference of
    // their own and are good for as long as the World lives.
    std::vector<Object> Objects() const
    {
        return {{"value", value, {true, false, false, false}},
                {"record", record, {false, true, false, false}},
                {"list", list, {false, false, true, false}},
                {"array", array, {false, false, false, true}},
                {"probe", probe, {false, false, false, false}}};
    }
};

// A PropCompareFn is a plain function pointer and can't carry a counter along, hence the global.
// It is set back to 0 for each export under test.
int g_compare_calls = 0;
PropBool CountingLess(PropHandle, PropHandle)
{
    ++g_compare_calls;
    return 0;
}

struct FrameCase {
    const char* name;
    Family family;
    // A plain function pointer, which the lambdas made by CASE convert to because they capture
    // nothing. Whatever a case needs must come in through the parameters or be global.
    PropResult (*call)(PropHandle first, Places& o, const World& x);
};

// Turns one call expression into a table row. The text of the call becomes the row's name, such as
// "PropValue_Clear(h)", and its body may use the names h, o and x. Commas within the call's
// parentheses don't split the macro argument. The casts to void keep rows that use neither o nor x
// free of unused-parameter warnings.
#define CASE(family, expr)                                                                   \
    {                                                                                        \
        #expr, Family::family, [](PropHandle h, Places& o, const World& x) -> PropResult {  \
            (void)o;                                                                         \
            (void)x;                                                                         \
            return expr;                                                                     \
        }                                                                                    \
    }

// Both are passed by address, so they need storage that a lambda without captures can reach. The
// number differs from the 7 the World's value holds, so a SetValue that went through would show.
const int64_t kInt64 = 99;
const char* const kText = "text";

// Every export of the common frame, with arguments that would succeed on an
// object of its own kind.
const FrameCase kFrameCases[] = {
    CASE(Value, PropValue_SetValue(h, PROP_TYPE_INLINE8_5, &kInt64, 0)),
    CASE(Value, PropValue_SetValue(h, PROP_TYPE_STRING, &kText, 0)),
    CASE(Value, PropValue_Clear(h)),
    CASE(Value, PropValue_GetValue(h, &o.rec)),
    CASE(Value, PropValue_GetType(h, &o.i32)),
    CASE(Value, PropValue_SizeOf(h, &o.u64a)),
    CASE(Value, PropValue_IsEmpty(h)),
    CASE(Value, PropValue_GetBuffer(h, &o.p)),
    CASE(Value, PropValue_AllocMem(h, 16)),
    CASE(Value, PropValue_Assign(h, x.value)),
    CASE(Value, PropValue_GetAsBOOL(h, &o.b)),
    CASE(Value, PropValue_GetAsChar(h, &o.c)),
    CASE(Value, PropValue_GetAsShort(h, &o.i16)),
    CASE(Value, PropValue_GetAsInt(h, &o.i32)),
    CASE(Value, PropValue_GetAsLong(h, &o.i32)),
    CASE(Value, PropValue_GetAsInt64(h, &o.i64)),
    CASE(Value, PropValue_GetAsSizeT(h, &o.u64a)),
    CASE(Value, PropValue_GetAsTime(h, &o.i64)),
    CASE(Value, PropValue_GetAsPtr(h, &o.p)),
    CASE(Value, PropValue_GetAsPSTR(h, &o.s)),
    CASE(Value, PropValue_GetAsPWSTR(h, &o.ws)),
    CASE(Value, PropValue_GetAsPTSTR(h, &o.ts)),
    CASE(Value, PropValue_GetAsVarProp(h, &o.h)),
    CASE(Value, PropValue_GetAsVarPropArray(h, &o.h)),
    CASE(Value, PropValue_GetAsVarPropList(h, &o.h)),
    CASE(Record, Property_GetSize(h, &o.u64a)),
    CASE(Record, Property_IsFixed(h)),
    CASE(Record, Property_IsKeyExists(h, 1)),
    CASE(Record, Property_SetValue(h, 2, x.value)),
    CASE(Record, Property_GetValue(h, 1, &o.h)),
    CASE(Record, Property_DeleteKey(h, 1)),
    CASE(Record, Property_Clear(h)),
    CASE(Record, Property_EnumKeysBegin(h, &o.u64a, &o.u64b)),
    CASE(Record, Property_EnumKeysNext(h, 0, &o.u64a)),
    CASE(Record, Property_EnumKeysEnd(h, 0)),
    CASE(Record, Property_Assign(h, x.record)),
    CASE(List, PropList_GetSize(h, &o.u64a)),
    CASE(List, PropList_Clear(h)),
    CASE(List, PropList_GetFirstItem(h, &o.h)),
    CASE(List, PropList_GetLastItem(h, &o.h)),
    CASE(List, PropList_PushFront(h, x.item)),
    CASE(List, PropList_PushBack(h, x.item)),
    CASE(List, PropList_GetItemAt(h, 0, &o.h)),
    CASE(List, PropList_SetItemAt(h, 0, x.item)),
    CASE(List, PropList_EraseAt(h, 0)),
    CASE(List, PropList_EnumItemBegin(h, &o.u64a, &o.h)),
    CASE(List, PropList_EnumItemNext(h, 0, &o.h)),
    CASE(List, PropList_EnumItemEnd(h, 0)),
    CASE(List, PropList_Erase(h, 0)),
    CASE(List, PropList_Sort(h, CountingLess)),
    CASE(List, PropList_Assign(h, x.list)),
    CASE(Array, PropArray_GetSize(h, &o.u64a)),
    CASE(Array, PropArray_Resize(h, 4)),
    CASE(Array, PropArray_Reserve(h, 64)),
    CASE(Array, PropArray_GetItemAt(h, 0, &o.h)),
    CASE(Array, PropArray_SetItemAt(h, 0, x.item)),
    CASE(Array, PropArray_PushBack(h, x.item)),
    CASE(Array, PropArray_EraseAt(h, 0)),
    CASE(Array, PropArray_Clear(h)),
    CASE(Array, PropArray_Sort(h, CountingLess)),
    CASE(Array, PropArray_Assign(h, x.array)),
};

#undef CASE

// Each export given a live object of every other kind, a probe of the test's
// own included, as its first handle: refused by the frame, with no out-place
// written, no reference moved and no content changed anywhere.
TEST(WrongKind, FirstHandleOfAnotherKindIsRefusedWithNothingChanged)
{
    Places clean;
    // Fills the padding between members as well. Without that, the memcmp below could differ in
    // bytes that no export touched.
    std::memset(&clean, 0xAA, sizeof clean);
    for (const FrameCase& c : kFrameCases) {
        // One World serves all the wrong handles of an export, since a refusal must leave it as it
        // was. After a first failure the later objects are still compared with the original state,
        // so they may fail too.
        World world;
        const World::State before = world.Read();
        g_compare_calls = 0;
        for (const World::Object& obj : world.Objects()) {
            // Leaves four handles for each export. One for values, for example, is given the
            // record, the list, the array and the probe.
            if (obj.is[int(c.family)])
                continue;
            SCOPED_TRACE(std::string(c.name) + " given the " + obj.name);
            Places places;
            std::memset(&places, 0xAA, sizeof places);
            // Any second handle, such as x.item or x.value, is live and of the right kind, so the
            // refusal can come from the first handle alone.
            EXPECT_EQ(c.call(obj.h, places, world), PROP_E_INVALIDHANDLE);
            EXPECT_EQ(std::memcmp(&places, &clean, sizeof places), 0) << "an out-place was written";
            EXPECT_TRUE(world.Read() == before) << "an object changed";
            EXPECT_TRUE(world.probe_events.empty()) << "the probe was counted";
        }
        // Tells something for the two Sort rows: a refused sort must not have asked the function
        // even once. The count covers all four handles together.
        EXPECT_EQ(g_compare_calls, 0) << c.name;
    }
}

// The copies need a source of one kind: ids 8, 10 and 11 a record, an array
// and a list, and each Assign an object of its target's kind. Another kind is
// refused before the target's old content is given back, whatever it holds.
struct CopyCase {
    const char* name;
    Family family;  // the target's
    int source_is;  // the index into World::Objects() of the one accepted kind
    PropResult (*copy)(PropHandle target, PropHandle source);
};

// SetValue takes the address of the handle rather than the handle itself. These wrappers hide that
// and give the three ids the same signature as the Assign exports, so one table can hold both.
PropResult SetId8(PropHandle v, PropHandle s) { return PropValue_SetValue(v, PROP_TYPE_RECORD_COPY, &s, 0); }
PropResult SetId10(PropHandle v, PropHandle s) { return PropValue_SetValue(v, PROP_TYPE_ARRAY_COPY, &s, 0); }
PropResult SetId11(PropHandle v, PropHandle s) { return PropValue_SetValue(v, PROP_TYPE_LIST_COPY, &s, 8); }

// The family picks the targets and the index picks the source to leave out; the two agree for the
// Assign rows but not for the ids. The four rows for values run against five targets and the other
// three against one, each with four wrong sources: 80 + 12 = 92 refusals.
const CopyCase kCopyCases[] = {
    {"SetValue id 8", Family::Value, 1, SetId8},
    {"SetValue id 10", Family::Value, 3, SetId10},
    {"SetValue id 11", Family::Value, 2, SetId11},
    {"PropValue_Assign", Family::Value, 0, PropValue_Assign},
    {"Property_Assign", Family::Record, 1, Property_Assign},
    {"PropList_Assign", Family::List, 2, PropList_Assign},
    {"PropArray_Assign", Family::Array, 3, PropArray_Assign},
};

// Targets with content of their own: for a value, each way of holding it.
struct Target {
    const char* name;
    // Returns a new object that nobody holds yet; the test's Ref becomes its first holder. The
    // item is the World's, so a reference the target takes to it shows in the World's counts.
    PropHandle (*make)(PropHandle item);
};

PropHandle CopiedRecordValue(PropHandle item)
{
    PropHandle v = NewValue();
    EXPECT_EQ(PropValue_SetValue(v, PROP_TYPE_RECORD_COPY, &item, 0), PROP_S_OK);
    return v;
}

// They differ in what giving back the old content would mean: nothing at all, freeing a text,
// releasing a shared object or destroying a copy. A refusal that comes too late can show in one of
// them and not in another.
const Target kValueTargets[] = {
    {"empty value", [](PropHandle) { return NewValue(); }},
    {"inline value", [](PropHandle) { return NewIntValue(5); }},
    {"string value", [](PropHandle) { return NewStringValue("old content"); }},
    {"value sharing the item", [](PropHandle item) { return NewSharedValue(item); }},
    {"value holding a record copy", CopiedRecordValue},
};

const Target kRecordTargets[] = {
    {"record with a key", [](PropHandle) {
         PropHandle r = NewRecord(1);
         // TargetState reads key 0 and looks into the value found there, so a record target must
         // have a value under that key.
         EXPECT_EQ(Property_SetValue(r, 0, NewStringValue("old")), PROP_S_OK);
         return r;
     }},
};
const Target kListTargets[] = {
    {"list with items", [](PropHandle item) {
         PropHandle l = NewList();
         EXPECT_EQ(PropList_PushBack(l, item), PROP_S_OK);
         // The null is an item like the others. TargetState compares item handles without looking
         // behind them, so it can take part.
         EXPECT_EQ(PropList_PushBack(l, nullptr), PROP_S_OK);
         return l;
     }},
};
const Target kArrayTargets[] = {
    {"array with items", [](PropHandle item) {
         PropHandle a = NewArray();
         EXPECT_EQ(PropArray_PushBack(a, item), PROP_S_OK);
         EXPECT_EQ(PropArray_PushBack(a, nullptr), PROP_S_OK);
         return a;
     }},
};

// What a target holds, read through its own kind.
std::vector<uint64_t> TargetState(Family f, PropHandle t)
{
    std::vector<uint64_t> s;
    // Appends each byte as an element of its own, so an 8-byte handle adds 8 elements. States of
    // any shape can then be compared with a plain ==.
    auto add = [&s](const void* p, size_t n) {
        const auto* b = static_cast<const unsigned char*>(p);
        s.insert(s.end(), b, b + n);
    };
    switch (f) {
    case Family::Value: {
        const PropValueRecord r = ValueRecord(t);
        add(&r, sizeof r);
        // The record's bytes hold the pointer to the text but not the text. Its length is read
        // through that pointer, 11 for "old content", so the text itself is looked at again after
        // the refused copy.
        if (r.type == PROP_TYPE_STRING)
            s.push_back(std::strlen(*reinterpret_cast<char* const*>(r.data)));
        break;
    }
    case Family::Record: {
        s.push_back(RecordSize(t));
        const PropHandle v = RecordGet(t, 0);
        add(&v, sizeof v);
        const PropValueRecord r = ValueRecord(v);
        add(&r, sizeof r);
        break;
    }
    case Family::List:
        // The handles in order are enough here: the item behind them belongs to the World, whose
        // own snapshot covers its count.
        for (PropHandle h : ListItems(t))
            add(&h, sizeof h);
        break;
    case Family::Array:
        for (PropHandle h : ArrayItems(t))
            add(&h, sizeof h);
        break;
    }
    return s;
}

TEST(WrongKind, CopySourceOfAnotherKindIsRefusedBeforeTheTargetChanges)
{
    for (const CopyCase& c : kCopyCases) {
        const Target* targets = kValueTargets;
        size_t n_targets = std::size(kValueTargets);
        if (c.family == Family::Record) {
            targets = kRecordTargets;
            n_targets = std::size(kRecordTargets);
        } else if (c.family == Family::List) {
            targets = kListTargets;
            n_targets = std::size(kListTargets);
        } else if (c.family == Family::Array) {
            targets = kArrayTargets;
            n_targets = std::size(kArrayTargets);
        }
        for (size_t t = 0; t < n_targets; ++t) {
            World world;
            const std::vector<World::Object> objects = world.Objects();
            for (size_t k = 0; k < objects.size(); ++k) {
                if (int(k) == c.source_is)
                    continue;
                SCOPED_TRACE(std::string(c.name) + " onto a " + targets[t].name + " from the " +
                             objects[k].name);
                // Each source gets a new target, made before the World is read because making it
                // may take a reference to the item. With the list target the item's count goes
                // from 3 to 4, and 4 is what must still be there after the refusal. The Ref gives
                // the target back at the end of each round.
                Ref target(targets[t].make(world.item));
                const std::vector<uint64_t> target_before = TargetState(c.family, target);
                const World::State world_before = world.Read();
                EXPECT_EQ(c.copy(target, objects[k].h), PROP_E_INVALIDHANDLE);
                EXPECT_EQ(TargetState(c.family, target), target_before) << "the target changed";
                // Also catches a target that released its old item and took it up no more: the
                // item's count would have fallen from 4 to 3.
                EXPECT_TRUE(world.Read() == world_before) << "the source or a held object changed";
                EXPECT_EQ(RefCount(target), 1);
                EXPECT_TRUE(world.probe_events.empty()) << "the probe was counted";
            }
        }
    }
}

} // namespace
