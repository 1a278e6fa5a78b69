// Values that hold objects: shared handles (ids 17, 19, 20) and private deep
// copies of records, arrays and lists (ids 8, 10, 11).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <new>
#include <ostream>
#include <string>
#include <vector>

#include "support/fail_alloc.h"
#include "support/test_util.h"

using proptest::HeldHandle;
using proptest::NewArray;
using proptest::NewIntRecord;
using proptest::NewIntValue;
using proptest::NewList;
using proptest::NewRecord;
using proptest::NewSharedValue;
using proptest::NewValue;
using proptest::RecordGet;
using proptest::RecordInt;
using proptest::Ref;
using proptest::RefCount;
using proptest::ValueRecord;

namespace {

bool DataIsHandleThenZeros(const PropValueRecord& r, PropHandle h)
{
    uint8_t expected[16] = {};
    std::memcpy(expected, &h, sizeof h);
    return std::memcmp(r.data, expected, sizeof expected) == 0;
}

void ExpectEmptyWithSize(PropHandle v, uint64_t size)
{
    const PropValueRecord r = ValueRecord(v);
    EXPECT_EQ(r.type, 0);
    EXPECT_EQ(r.size, size);
    EXPECT_TRUE(DataIsHandleThenZeros(r, nullptr));
    EXPECT_EQ(PropValue_IsEmpty(v), 1u);
}

PropResult Set(PropHandle v, int32_t id, PropHandle object, uint64_t size = 0)
{
    return PropValue_SetValue(v, id, &object, size);
}

int32_t IntOf(PropHandle value)
{
    int32_t n = -1;
    EXPECT_EQ(PropValue_GetAsInt(value, &n), PROP_S_OK);
    return n;
}

// ---- Shared handles -------------------------------------------------------

struct AnyKind {
    const char* name;
    PropHandle (*make)();
};

const AnyKind kKinds[] = {
    {"value", NewValue},
    {"map record", [] { return NewRecord(0); }},
    {"fixed record", [] { return NewRecord(1); }},
    {"list", NewList},
    {"array", NewArray},
};

const int32_t kSharedIds[] = {PROP_TYPE_SHARED_17, PROP_TYPE_SHARED_19, PROP_TYPE_SHARED_20};

TEST(SharedValue, HoldsOneReferenceToAnObjectOfAnyKind)
{
    for (int32_t id : kSharedIds) {
        for (const AnyKind& kind : kKinds) {
            SCOPED_TRACE(std::to_string(id) + " " + kind.name);
            Ref object(kind.make());
            Ref v(NewValue());
            ASSERT_EQ(Set(v, id, object), PROP_S_OK);
            EXPECT_EQ(RefCount(object), 2);
            const PropValueRecord r = ValueRecord(v);
            EXPECT_EQ(r.type, id);
            EXPECT_EQ(r.size, 8u);
            EXPECT_TRUE(DataIsHandleThenZeros(r, object));

            // The getters hand the object out without a reference.
            PropHandle as_array = nullptr, as_list = nullptr;
            EXPECT_EQ(PropValue_GetAsVarPropArray(v, &as_array), PROP_S_OK);
            EXPECT_EQ(PropValue_GetAsVarPropList(v, &as_list), PROP_S_OK);
            EXPECT_EQ(HeldHandle(v), object.get());
            EXPECT_EQ(as_array, object.get());
            EXPECT_EQ(as_list, object.get());
            EXPECT_EQ(RefCount(object), 2);

            ASSERT_EQ(PropValue_Clear(v), PROP_S_OK);
            EXPECT_EQ(RefCount(object), 1);

            // The value's death gives the reference back too.
            PropHandle dying = NewValue();
            PropValue_AddRef(dying);
            ASSERT_EQ(Set(dying, id, object), PROP_S_OK);
            EXPECT_EQ(RefCount(object), 2);
            EXPECT_EQ(PropValue_Release(dying), 0);
            EXPECT_EQ(RefCount(object), 1);
        }
    }
}

// A change made through the caller's handle shows through the value.
TEST(SharedValue, SharesTheCallersObject)
{
    Ref record(NewIntRecord(1, 0));
    Ref v(NewValue());
    ASSERT_EQ(Set(v, PROP_TYPE_SHARED_17, record), PROP_S_OK);
    ASSERT_EQ(Property_SetValue(record, 0, NewIntValue(2)), PROP_S_OK);
    EXPECT_EQ(RecordInt(HeldHandle(v)), 2);
}

TEST(SharedValue, NullHandleLeavesTheValueEmptyWithItsSize)
{
    Ref observed(NewList());
    for (int32_t id : kSharedIds) {
        for (uint64_t size : {uint64_t(0), uint64_t(5)}) {
            SCOPED_TRACE(std::to_string(id) + " size " + std::to_string(size));
            Ref v(NewValue());
            ASSERT_EQ(Set(v, PROP_TYPE_SHARED_17, observed), PROP_S_OK);
            EXPECT_EQ(Set(v, id, nullptr, size), PROP_E_INVALIDHANDLE);
            ExpectEmptyWithSize(v, size ? size : 8);
            EXPECT_EQ(RefCount(observed), 1) << "the former content is given back";
        }
    }
}

// Setting what the value already holds, or an object that only the former
// content keeps alive, takes the new reference before giving the old one back.
TEST(SharedValue, ObjectKeptAliveOnlyByTheFormerContent)
{
    Ref observed(NewArray());
    Ref v(NewValue());

    // `record` is held by the value alone; it holds a value that holds
    // `observed`, so its death shows on `observed`.
    PropHandle record = NewRecord(0);
    PropHandle inner = NewSharedValue(observed);
    ASSERT_EQ(Property_SetValue(record, 0, inner), PROP_S_OK);
    ASSERT_EQ(Set(v, PROP_TYPE_SHARED_17, record), PROP_S_OK);
    ASSERT_EQ(RefCount(record), 1);
    for (int32_t id : kSharedIds) {
        ASSERT_EQ(Set(v, id, record), PROP_S_OK);
        EXPECT_EQ(RefCount(record), 1) << id;
        EXPECT_EQ(RefCount(observed), 2) << id;
        EXPECT_EQ(HeldHandle(v), record);
    }

    // `inner` lives only through `record`, which lives only through the value.
    ASSERT_EQ(Set(v, PROP_TYPE_SHARED_20, inner), PROP_S_OK);
    EXPECT_EQ(HeldHandle(v), inner);
    EXPECT_EQ(RefCount(inner), 1) << "the record died and gave its reference back";
    EXPECT_EQ(RefCount(observed), 2) << "the inner value lives on";
    ASSERT_EQ(PropValue_Clear(v), PROP_S_OK);
    EXPECT_EQ(RefCount(observed), 1);
}

// A string read out of an object that only the value keeps alive, privately
// (id 8) or as its sole holder (id 17), is copied before that object dies.
TEST(SharedValue, HeapContentFromInsideTheHeldObject)
{
    const char kText[] = "a string long enough to span several words of its block";
    for (int32_t id : {PROP_TYPE_RECORD_COPY, PROP_TYPE_SHARED_17}) {
        SCOPED_TRACE(id);
        Ref v(NewValue());
        PropHandle record = NewRecord(1);
        ASSERT_EQ(Property_SetValue(record, 0, proptest::NewStringValue(kText)), PROP_S_OK);
        if (id == PROP_TYPE_RECORD_COPY) {
            Ref original(record); // the value holds a copy; the original dies here
            ASSERT_EQ(Set(v, id, record), PROP_S_OK);
        } else {
            ASSERT_EQ(Set(v, id, record), PROP_S_OK);
        }

        char* text = nullptr;
        ASSERT_EQ(PropValue_GetAsPSTR(RecordGet(HeldHandle(v), 0), &text), PROP_S_OK);
        ASSERT_EQ(PropValue_SetValue(v, PROP_TYPE_STRING, &text, 0), PROP_S_OK);
        ASSERT_EQ(PropValue_GetAsPSTR(v, &text), PROP_S_OK);
        EXPECT_STREQ(text, kText);
        EXPECT_EQ(ValueRecord(v).size, sizeof kText);
    }
}

// A value held only by a record that the value holds: replacing or emptying
// its content ends the cycle, and both die without a fault or a leak.
TEST(SharedValue, ReplacingTheLinkOfACycle)
{
    Ref observed(NewList());
    Ref other(NewValue());
    const int32_t n = 4;
    const char* text = "text";
    const struct {
        const char* what;
        std::function<PropResult(PropHandle)> op;
    } ops[] = {
        {"inline", [&](PropHandle v) { return PropValue_SetValue(v, PROP_TYPE_INLINE4_3, &n, 0); }},
        {"heap", [&](PropHandle v) { return PropValue_SetValue(v, PROP_TYPE_STRING, &text, 0); }},
        {"shared", [&](PropHandle v) { return Set(v, PROP_TYPE_SHARED_19, observed); }},
        {"copy", [&](PropHandle v) { return Set(v, PROP_TYPE_LIST_COPY, observed, 8); }},
        {"empty", [&](PropHandle v) { return PropValue_SetValue(v, 0, nullptr, 0); }},
        {"Clear", [](PropHandle v) { return PropValue_Clear(v); }},
        {"AllocMem", [](PropHandle v) { return PropValue_AllocMem(v, 16); }},
        {"Assign", [&](PropHandle v) { return PropValue_Assign(v, other); }},
    };
    for (const auto& o : ops) {
        SCOPED_TRACE(o.what);
        const int64_t blocks = proptest::LiveNewBlocks();
        PropHandle v = NewValue();
        PropHandle record = NewRecord(0);
        ASSERT_EQ(Property_SetValue(record, 0, v), PROP_S_OK);
        ASSERT_EQ(Property_SetValue(record, 1, NewSharedValue(observed)), PROP_S_OK);
        ASSERT_EQ(Set(v, PROP_TYPE_SHARED_17, record), PROP_S_OK);
        ASSERT_EQ(RefCount(v), 1);
        ASSERT_EQ(RefCount(record), 1);
        ASSERT_EQ(RefCount(observed), 2);

        EXPECT_EQ(o.op(v), PROP_S_OK);
        EXPECT_EQ(RefCount(observed), 1) << "the record died";
        if (proptest::NewFailuresSupported()) {
            EXPECT_EQ(proptest::LiveNewBlocks(), blocks) << "the value died too";
        }
    }
}

// ---- Private copies -------------------------------------------------------

struct CopyCase {
    const char* name;
    int32_t id;
    uint64_t size; // the size to pass (id 11 has no default)
    PropBool fixed;
};

const CopyCase kCopyCases[] = {
    {"record, map mode", PROP_TYPE_RECORD_COPY, 0, 0},
    {"record, fixed mode", PROP_TYPE_RECORD_COPY, 0, 2},
    {"array", PROP_TYPE_ARRAY_COPY, 0, 0},
    {"list", PROP_TYPE_LIST_COPY, 8, 0},
};

uint64_t SizeOfObject(int32_t id, PropHandle h)
{
    uint64_t n = ~uint64_t(0);
    if (id == PROP_TYPE_RECORD_COPY)
        EXPECT_EQ(Property_GetSize(h, &n), PROP_S_OK);
    else if (id == PROP_TYPE_ARRAY_COPY)
        EXPECT_EQ(PropArray_GetSize(h, &n), PROP_S_OK);
    else
        EXPECT_EQ(PropList_GetSize(h, &n), PROP_S_OK);
    return n;
}

// The stored handle at `i`: the value under key i of a record, or item i.
PropHandle At(int32_t id, PropHandle h, uint64_t i)
{
    PropHandle out = nullptr;
    if (id == PROP_TYPE_RECORD_COPY)
        EXPECT_EQ(Property_GetValue(h, i, &out), PROP_S_OK);
    else if (id == PROP_TYPE_ARRAY_COPY)
        EXPECT_EQ(PropArray_GetItemAt(h, i, &out), PROP_S_OK);
    else
        EXPECT_EQ(PropList_GetItemAt(h, i, &out), PROP_S_OK);
    return out;
}

void Append(int32_t id, PropHandle h, PropHandle item)
{
    if (id == PROP_TYPE_ARRAY_COPY)
        ASSERT_EQ(PropArray_PushBack(h, item), PROP_S_OK);
    else
        ASSERT_EQ(PropList_PushBack(h, item), PROP_S_OK);
}

// A source with several levels and exactly one shared reference to
// `observed` inside it. A record: ints 5 and 6 under keys 0 and 1, a value
// holding `observed` and a string. An array or a list: the records 5 and 6,
// the second also holding `observed`.
PropHandle NewSource(const CopyCase& c, PropHandle observed)
{
    if (c.id == PROP_TYPE_RECORD_COPY) {
        PropHandle r = NewRecord(c.fixed);
        Property_SetValue(r, 0, NewIntValue(5));
        Property_SetValue(r, 1, NewIntValue(6));
        Property_SetValue(r, 2, NewSharedValue(observed));
        PropHandle s = NewValue();
        const char* text = "three";
        PropValue_SetValue(s, PROP_TYPE_STRING, &text, 0);
        Property_SetValue(r, 3, s);
        return r;
    }
    PropHandle h = c.id == PROP_TYPE_ARRAY_COPY ? NewArray() : NewList();
    PropHandle second = NewIntRecord(6);
    Property_SetValue(second, 1, NewSharedValue(observed));
    Append(c.id, h, NewIntRecord(5));
    Append(c.id, h, second);
    return h;
}

std::vector<int32_t> Ints(int32_t id, PropHandle h)
{
    std::vector<int32_t> out;
    if (id == PROP_TYPE_RECORD_COPY) {
        out = {IntOf(RecordGet(h, 0)), IntOf(RecordGet(h, 1))};
    } else {
        for (uint64_t i = 0, n = SizeOfObject(id, h); i < n; ++i)
            out.push_back(RecordInt(At(id, h, i)));
    }
    return out;
}

void ChangeSource(int32_t id, PropHandle h)
{
    if (id == PROP_TYPE_RECORD_COPY) {
        const int32_t n = 99;
        ASSERT_EQ(PropValue_SetValue(RecordGet(h, 0), PROP_TYPE_INLINE4_3, &n, 0), PROP_S_OK);
        ASSERT_EQ(Property_SetValue(h, 1, NewIntValue(42)), PROP_S_OK);
        ASSERT_EQ(Property_SetValue(h, 9, NewIntValue(1)), PROP_S_OK);
    } else {
        ASSERT_EQ(Property_SetValue(At(id, h, 0), 0, NewIntValue(99)), PROP_S_OK);
        Append(id, h, NewIntRecord(7));
    }
}

void PrintTo(const CopyCase& c, std::ostream* os) { *os << c.name; }

class CopiedValue : public ::testing::TestWithParam<CopyCase> {
protected:
    const CopyCase& c() const { return GetParam(); }
    Ref observed_{NewArray()};
};

INSTANTIATE_TEST_SUITE_P(Kinds, CopiedValue, ::testing::ValuesIn(kCopyCases),
                         [](const auto& info) { return std::to_string(info.index) + "_id" + std::to_string(info.param.id); });

TEST_P(CopiedValue, HoldsAPrivateDeepCopy)
{
    Ref source(NewSource(c(), observed_));
    ASSERT_EQ(RefCount(observed_), 2);
    const uint64_t source_size = SizeOfObject(c().id, source);
    Ref v(NewValue());
    ASSERT_EQ(Set(v, c().id, source, c().size), PROP_S_OK);

    const PropValueRecord r = ValueRecord(v);
    const PropHandle copy = HeldHandle(v);
    EXPECT_EQ(r.type, c().id);
    EXPECT_EQ(r.size, 8u);
    EXPECT_TRUE(DataIsHandleThenZeros(r, copy));
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, source.get());
    EXPECT_EQ(RefCount(copy), 1);
    EXPECT_EQ(RefCount(source), 1);
    if (c().id == PROP_TYPE_RECORD_COPY) {
        EXPECT_EQ(Property_IsFixed(copy), Property_IsFixed(source));
    }

    // Deep: new objects all the way down; only the shared handle is shared.
    EXPECT_EQ(SizeOfObject(c().id, copy), source_size);
    EXPECT_EQ(Ints(c().id, copy), (std::vector<int32_t>{5, 6}));
    EXPECT_NE(At(c().id, copy, 0), At(c().id, source, 0));
    EXPECT_EQ(RefCount(At(c().id, copy, 0)), 1);
    EXPECT_EQ(RefCount(observed_), 3);

    // The getters do not look at the kind.
    PropHandle as_array = nullptr, as_list = nullptr;
    EXPECT_EQ(PropValue_GetAsVarPropArray(v, &as_array), PROP_S_OK);
    EXPECT_EQ(PropValue_GetAsVarPropList(v, &as_list), PROP_S_OK);
    EXPECT_EQ(as_array, copy);
    EXPECT_EQ(as_list, copy);

    // Later changes to the source stay out of the copy.
    ChangeSource(c().id, source);
    EXPECT_EQ(SizeOfObject(c().id, copy), source_size);
    EXPECT_EQ(Ints(c().id, copy), (std::vector<int32_t>{5, 6}));

    // Emptying the value destroys the copy and what it holds.
    ASSERT_EQ(PropValue_Clear(v), PROP_S_OK);
    EXPECT_EQ(RefCount(observed_), 2);
    EXPECT_EQ(RefCount(source), 1);
}

// A source made and never AddRef'ed keeps its count of 0 and lives on.
TEST_P(CopiedValue, UnreferencedSourceLivesOn)
{
    PropHandle source = NewSource(c(), observed_);
    Ref v(NewValue());
    ASSERT_EQ(Set(v, c().id, source, c().size), PROP_S_OK);
    EXPECT_EQ(RefCount(source), 0);
    EXPECT_EQ(Ints(c().id, source), (std::vector<int32_t>{5, 6}));
    PropValue_AddRef(source);
    PropValue_Release(source);
    EXPECT_EQ(RefCount(observed_), 2) << "only the copy's reference is left";
}

TEST_P(CopiedValue, NullHandleLeavesTheValueEmptyWithItsSize)
{
    Ref v(NewValue());
    ASSERT_EQ(Set(v, PROP_TYPE_SHARED_17, observed_), PROP_S_OK);
    EXPECT_EQ(Set(v, c().id, nullptr, c().size), PROP_E_INVALIDHANDLE);
    ExpectEmptyWithSize(v, 8);
    EXPECT_EQ(RefCount(observed_), 1);
}

// Assign makes a second copy, separate from the source value's.
TEST_P(CopiedValue, AssignMakesAnotherCopy)
{
    Ref source(NewSource(c(), observed_));
    Ref first(NewValue());
    ASSERT_EQ(Set(first, c().id, source, c().size), PROP_S_OK);
    Ref second(NewValue());
    ASSERT_EQ(PropValue_Assign(second, first), PROP_S_OK);

    const PropHandle a = HeldHandle(first), b = HeldHandle(second);
    EXPECT_NE(a, b);
    EXPECT_NE(b, source.get());
    EXPECT_EQ(RefCount(a), 1);
    EXPECT_EQ(RefCount(b), 1);
    EXPECT_EQ(ValueRecord(second).type, c().id);
    EXPECT_EQ(ValueRecord(second).size, 8u);
    if (c().id == PROP_TYPE_RECORD_COPY) {
        EXPECT_EQ(Property_IsFixed(b), Property_IsFixed(source));
    }
    EXPECT_EQ(RefCount(observed_), 4);

    ASSERT_EQ(PropValue_Clear(first), PROP_S_OK);
    EXPECT_EQ(Ints(c().id, b), (std::vector<int32_t>{5, 6}));
    EXPECT_EQ(RefCount(observed_), 3);
}

// The source lives only through the value's former content: it is copied
// before it goes, and dies afterwards.
TEST_P(CopiedValue, SourceThatLivesOnlyThroughTheValue)
{
    Ref source(NewSource(c(), observed_));
    Ref v(NewValue());
    ASSERT_EQ(Set(v, c().id, source, c().size), PROP_S_OK);
    ASSERT_EQ(RefCount(observed_), 3);
    const PropHandle former = HeldHandle(v);
    ASSERT_EQ(Set(v, c().id, former, c().size), PROP_S_OK);
    const PropHandle copy = HeldHandle(v);
    EXPECT_NE(copy, former);
    EXPECT_EQ(RefCount(copy), 1);
    EXPECT_EQ(Ints(c().id, copy), (std::vector<int32_t>{5, 6}));
    if (c().id == PROP_TYPE_RECORD_COPY) {
        EXPECT_EQ(Property_IsFixed(copy), c().fixed ? 1u : 0u);
    }
    EXPECT_EQ(RefCount(observed_), 3) << "the former copy must have died";
}

// Every allocation inside the copy failing in turn: the exception leaves the
// value empty with its size set, the source untouched, nothing leaked.
TEST_P(CopiedValue, OutOfMemoryInsideTheCopy)
{
    REQUIRE_NEW_FAILURES();
    const int64_t start = proptest::LiveNewBlocks();
    {
        Ref source(NewSource(c(), observed_));
        Ref v(NewValue());
        int64_t blocks = 0;
        const std::function<void()> op = [&] {
            ASSERT_EQ(Set(v, PROP_TYPE_SHARED_17, observed_), PROP_S_OK);
            Set(v, c().id, source, c().size);
        };
        const std::function<void(uint64_t)> check = [&](uint64_t n) {
            // No SCOPED_TRACE here: its first use allocates for good.
            EXPECT_EQ(proptest::LiveNewBlocks(), blocks) << "allocation " << n;
            const PropValueRecord r = ValueRecord(v);
            EXPECT_EQ(r.type, 0) << "allocation " << n;
            EXPECT_EQ(r.size, 8u) << "allocation " << n;
            EXPECT_TRUE(DataIsHandleThenZeros(r, nullptr)) << "allocation " << n;
            EXPECT_EQ(RefCount(observed_), 2) << "allocation " << n;
            EXPECT_EQ(RefCount(source), 1) << "allocation " << n;
            EXPECT_EQ(Ints(c().id, source), (std::vector<int32_t>{5, 6})) << "allocation " << n;
        };
        blocks = proptest::LiveNewBlocks(); // the two functions above included
        const uint64_t failures = proptest::ForEachNewFailure(op, check);
        EXPECT_GE(failures, 4u);
        EXPECT_EQ(ValueRecord(v).type, c().id);
        EXPECT_EQ(Ints(c().id, HeldHandle(v)), (std::vector<int32_t>{5, 6}));
        EXPECT_EQ(RefCount(observed_), 3);
    }
    EXPECT_EQ(RefCount(observed_), 1);
    EXPECT_EQ(proptest::LiveNewBlocks(), start);
}

} // namespace
