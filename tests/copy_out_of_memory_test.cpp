// A deep copy that could not get a heap buffer says so: every copy entry point
// answers PROP_E_OUTOFMEMORY when a buffer anywhere in the copy, however deep,
// could not be had, leaves that value empty with its size, copies everything
// else, and leaks nothing; the C++ layer turns the answer into
// proptree::error. An exception is the other way a copy fails (the sweeps in
// fault_sweep_test.cpp cover every allocation of both kinds).
#include <cctype>
#include <functional>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "proptree.h"
#include "proptree.hpp"
#include "support/fail_alloc.h"
#include "support/graph_check.h"
#include "support/test_util.h"

using namespace proptest;
namespace pt = proptree;

namespace {

// The nesting every kind of copy goes through on the way down to the
// strings: record -11-> list -> record -10-> array -> record -8-> record,
// whose key 2 holds the first string any of the copies reaches and key 3 a
// second one. Each handle holds one reference of the fixture's.
struct Nest {
    PropHandle top;    // map mode: key 0 an integer, key 1 the list copy
    PropHandle list;   // the private list under top's key 1
    PropHandle array;  // the private array inside that list's record
    PropHandle held;   // a value holding a private copy of top (id 8)
    PropHandle bottom; // the deepest record, as stored in the array's record

    Nest()
    {
        PropHandle deepest = NewRecord(0);
        Property_AddRef(deepest);
        EXPECT_EQ(Property_SetValue(deepest, 2, NewStringValue("deep")), PROP_S_OK);
        EXPECT_EQ(Property_SetValue(deepest, 3, NewStringValue("second")), PROP_S_OK);

        PropHandle in_array = NewRecord(0);
        Property_AddRef(in_array);
        PropHandle v = NewValue();
        EXPECT_EQ(PropValue_SetValue(v, PROP_TYPE_RECORD_COPY, &deepest, 0), PROP_S_OK);
        EXPECT_EQ(Property_SetValue(in_array, 7, v), PROP_S_OK);
        Property_Release(deepest);

        PropHandle a = NewArray();
        PropArray_AddRef(a);
        EXPECT_EQ(PropArray_PushBack(a, nullptr), PROP_S_OK);
        EXPECT_EQ(PropArray_PushBack(a, in_array), PROP_S_OK);
        Property_Release(in_array);

        PropHandle in_list = NewRecord(1);
        Property_AddRef(in_list);
        v = NewValue();
        EXPECT_EQ(PropValue_SetValue(v, PROP_TYPE_ARRAY_COPY, &a, 0), PROP_S_OK);
        EXPECT_EQ(Property_SetValue(in_list, 0, v), PROP_S_OK);
        PropArray_Release(a);

        PropHandle l = NewList();
        PropList_AddRef(l);
        EXPECT_EQ(PropList_PushBack(l, in_list), PROP_S_OK);
        Property_Release(in_list);

        top = NewRecord(0);
        Property_AddRef(top);
        EXPECT_EQ(Property_SetValue(top, 0, NewIntValue(5)), PROP_S_OK);
        v = NewValue();
        EXPECT_EQ(PropValue_SetValue(v, PROP_TYPE_LIST_COPY, &l, 8), PROP_S_OK);
        EXPECT_EQ(Property_SetValue(top, 1, v), PROP_S_OK);
        PropList_Release(l);

        // The copies inside top, reached as a caller reaches them.
        list = HeldHandle(RecordGet(top, 1));
        PropHandle item = nullptr;
        EXPECT_EQ(PropList_GetItemAt(list, 0, &item), PROP_S_OK);
        array = HeldHandle(RecordGet(item, 0));
        EXPECT_EQ(PropArray_GetItemAt(array, 1, &item), PROP_S_OK);
        bottom = HeldHandle(RecordGet(item, 7));
        PropList_AddRef(list);
        PropArray_AddRef(array);
        Property_AddRef(bottom);

        held = NewValue();
        PropValue_AddRef(held);
        EXPECT_EQ(PropValue_SetValue(held, PROP_TYPE_RECORD_COPY, &top, 0), PROP_S_OK);
    }
    Nest(const Nest&) = delete;
    Nest& operator=(const Nest&) = delete;
    ~Nest()
    {
        PropValue_Release(held);
        Property_Release(bottom);
        PropArray_Release(array);
        PropList_Release(list);
        Property_Release(top);
    }
};

// One copy entry point: makes `target` (of `target_kind`, already holding
// something) a copy of part of the nest, and says where the copy and its
// source are to compare them.
struct EntryPoint {
    const char* name;
    Kind target_kind;
    std::function<PropResult(PropHandle target, const Nest&)> copy;
    std::function<PropHandle(PropHandle target)> copy_root;
    std::function<PropHandle(const Nest&)> source_root;
    Kind compared;
};

PropHandle Itself(PropHandle h) { return h; }

const EntryPoint kEntryPoints[] = {
    {"Property_Assign", Kind::Record, [](PropHandle t, const Nest& n) { return Property_Assign(t, n.top); },
     Itself, [](const Nest& n) { return n.top; }, Kind::Record},
    {"PropList_Assign", Kind::List, [](PropHandle t, const Nest& n) { return PropList_Assign(t, n.list); },
     Itself, [](const Nest& n) { return n.list; }, Kind::List},
    {"PropArray_Assign", Kind::Array, [](PropHandle t, const Nest& n) { return PropArray_Assign(t, n.array); },
     Itself, [](const Nest& n) { return n.array; }, Kind::Array},
    {"PropValue_Assign", Kind::Value, [](PropHandle t, const Nest& n) { return PropValue_Assign(t, n.held); },
     Itself, [](const Nest& n) { return n.held; }, Kind::Value},
    {"PropValue_SetValue id 8", Kind::Value,
     [](PropHandle t, const Nest& n) { return PropValue_SetValue(t, PROP_TYPE_RECORD_COPY, &n.top, 0); },
     HeldHandle, [](const Nest& n) { return n.top; }, Kind::Record},
    {"PropValue_SetValue id 10", Kind::Value,
     [](PropHandle t, const Nest& n) { return PropValue_SetValue(t, PROP_TYPE_ARRAY_COPY, &n.array, 0); },
     HeldHandle, [](const Nest& n) { return n.array; }, Kind::Array},
    {"PropValue_SetValue id 11", Kind::Value,
     [](PropHandle t, const Nest& n) { return PropValue_SetValue(t, PROP_TYPE_LIST_COPY, &n.list, 8); },
     HeldHandle, [](const Nest& n) { return n.list; }, Kind::List},
};

// A target of the kind that already holds a string of its own, so that the
// copy has something to give back first.
PropHandle NewTarget(Kind kind)
{
    switch (kind) {
    case Kind::Record: {
        PropHandle r = NewRecord(1);
        Property_SetValue(r, 4, NewStringValue("former"));
        return r;
    }
    case Kind::List: {
        PropHandle l = NewList();
        PropHandle r = NewRecord(0);
        Property_SetValue(r, 1, NewStringValue("former"));
        PropList_PushBack(l, r);
        return l;
    }
    case Kind::Array: {
        PropHandle a = NewArray();
        PropHandle r = NewRecord(0);
        Property_SetValue(r, 1, NewStringValue("former"));
        PropArray_PushBack(a, r);
        return a;
    }
    default:
        return NewStringValue("former");
    }
}

// The one value a copy of the nest left empty: key 2 of its deepest record.
void ExpectOnlyTheDeepStringLost(PropHandle copy, PropHandle source, Kind kind)
{
    int emptied = 0;
    for (const std::string& d : CopyDifferences(copy, source, kind, &emptied))
        ADD_FAILURE() << d;
    EXPECT_EQ(emptied, 1) << "one value, left empty with its size, and nothing else different";
}

void ExpectWholeCopy(PropHandle copy, PropHandle source, Kind kind)
{
    int emptied = 0;
    for (const std::string& d : CopyDifferences(copy, source, kind, &emptied))
        ADD_FAILURE() << d;
    EXPECT_EQ(emptied, 0);
}

class CopyOutOfMemory : public ::testing::TestWithParam<EntryPoint> {};

TEST_P(CopyOutOfMemory, ABufferLostAtAnyDepthIsAnsweredByTheOutermostCall)
{
    REQUIRE_MALLOC_FAILURES();
    const EntryPoint& e = GetParam();
    const int64_t new_start = LiveNewBlocks();
    const int64_t malloc_start = LiveMallocBlocks();
    {
        Nest nest;
        Ref target(NewTarget(e.target_kind));
        {
            ScopedDisarm disarm;
            FailNthMalloc(1); // the copy's first buffer: "deep", four levels down
            EXPECT_EQ(e.copy(target, nest), PROP_E_OUTOFMEMORY);
            EXPECT_TRUE(AllocFailureFired());
        }
        ExpectOnlyTheDeepStringLost(e.copy_root(target), e.source_root(nest), e.compared);
        {
            GraphCheck check;
            check.Walk(target, e.target_kind);
            check.CheckCounts();
            for (const std::string& fault : check.Faults())
                ADD_FAILURE() << fault;
        }
        // The source is as it was: its deep string is still there.
        char* text = nullptr;
        ASSERT_EQ(PropValue_GetAsPSTR(RecordGet(nest.bottom, 2), &text), PROP_S_OK);
        EXPECT_STREQ(text, "deep");

        // With memory back, the same call makes the whole copy and says so.
        EXPECT_EQ(e.copy(target, nest), PROP_S_OK);
        ExpectWholeCopy(e.copy_root(target), e.source_root(nest), e.compared);
    }
    EXPECT_EQ(LiveNewBlocks(), new_start);
    if (MallocCountsSupported()) {
        EXPECT_EQ(LiveMallocBlocks(), malloc_start);
    }
}

// A malloc failing after the copy, not inside it, is none of its business.
TEST_P(CopyOutOfMemory, AFailureArmedBeyondTheCopyIsNotReported)
{
    REQUIRE_MALLOC_FAILURES();
    const EntryPoint& e = GetParam();
    Nest nest;
    Ref target(NewTarget(e.target_kind));
    {
        ScopedDisarm disarm;
        FailNthMalloc(3); // the copy makes two buffers, "deep" and "second"
        EXPECT_EQ(e.copy(target, nest), PROP_S_OK);
        EXPECT_FALSE(AllocFailureFired());
    }
    ExpectWholeCopy(e.copy_root(target), e.source_root(nest), e.compared);
}

void PrintTo(const EntryPoint& e, std::ostream* os) { *os << e.name; }

INSTANTIATE_TEST_SUITE_P(EveryEntryPoint, CopyOutOfMemory, ::testing::ValuesIn(kEntryPoints),
                         [](const ::testing::TestParamInfo<EntryPoint>& info) {
                             std::string name;
                             for (const char* p = info.param.name; *p; ++p)
                                 name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return name;
                         });

// The C++ layer's copies throw proptree::error with the code, and hand back
// nothing that looks whole.
TEST(CppCopyOutOfMemory, EveryCopyThrowsTheCode)
{
    REQUIRE_MALLOC_FAILURES();
    pt::Record inner;
    inner.set(1, "lost");
    pt::List list;
    list.push_back(inner);
    pt::Array array;
    array.push_back(inner);
    pt::Record outer;
    outer.set(2, list); // a private copy: the string sits two levels down
    pt::Value value;
    value.set(outer);

    const struct {
        const char* name;
        std::function<void()> copy;
    } cases[] = {
        {"Record::clone", [&] { (void)outer.clone(); }},
        {"List::clone", [&] { (void)list.clone(); }},
        {"Array::clone", [&] { (void)array.clone(); }},
        {"Value::clone", [&] { (void)value.clone(); }},
        {"Record::set(key, record)", [&] { pt::Record r; r.set(9, outer); }},
        {"Record::set(key, list)", [&] { pt::Record r; r.set(9, list); }},
        {"Record::set(key, array)", [&] { pt::Record r; r.set(9, array); }},
        {"Value::set(list)", [&] { pt::Value v; v.set(list); }},
        {"Value::set(record)", [&] { pt::Value v; v.set(outer); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedDisarm disarm;
        FailNthMalloc(1);
        try {
            c.copy();
            ADD_FAILURE() << "no error for a copy that lost its string";
        } catch (const pt::error& err) {
            EXPECT_EQ(err.code(), PROP_E_OUTOFMEMORY);
        }
        EXPECT_TRUE(AllocFailureFired());
    }
    // Nothing was changed in the sources.
    EXPECT_EQ(outer.get<pt::List>(2).at(0).get<std::string>(1), "lost");
    EXPECT_EQ(array.at(0).get<std::string>(1), "lost");
}

} // namespace
