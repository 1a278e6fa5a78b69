// Record::emplace_record, emplace_list and emplace_array: a new empty private
// object stored under a key, and a handle to the object now held there.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "proptree.hpp"
#include "support/test_util.h"

namespace pt = proptree;
using proptest::RefCount;

namespace {

// The object held by the value under `key` of `r`, read through the C
// interface (null when the key holds no value or another kind of content).
struct Held {
    std::int32_t type = -1;
    PropHandle object = nullptr;
};

Held HeldUnder(const pt::Record& r, std::uint64_t key)
{
    Held h;
    PropHandle v = nullptr;
    EXPECT_EQ(Property_GetValue(r.handle(), key, &v), PROP_S_OK);
    if (!v)
        return h;
    PropValueRecord rec;
    EXPECT_EQ(PropValue_GetValue(v, &rec), PROP_S_OK);
    h.type = rec.type;
    if (rec.type == PROP_TYPE_RECORD_COPY)
        PropValue_GetAsVarProp(v, &h.object);
    else if (rec.type == PROP_TYPE_LIST_COPY)
        PropValue_GetAsVarPropList(v, &h.object);
    else if (rec.type == PROP_TYPE_ARRAY_COPY)
        PropValue_GetAsVarPropArray(v, &h.object);
    return h;
}

pt::Record NewParent(bool fixed)
{
    pt::Record r = fixed ? pt::Record::fixed() : pt::Record();
    r.set(1, "kept");
    r.set(3, "replaced");
    return r;
}

// What each kind makes, and a way to fill the object through its handle and
// see the filling from the parent's side.
enum class What { MapRecord, FixedRecord, List, Array };
const What kAll[] = {What::MapRecord, What::FixedRecord, What::List, What::Array};

const char* Name(What w)
{
    switch (w) {
    case What::MapRecord: return "map-mode record";
    case What::FixedRecord: return "fixed-mode record";
    case What::List: return "list";
    case What::Array: return "array";
    }
    return "";
}

std::int32_t IdOf(What w)
{
    return w == What::List ? PROP_TYPE_LIST_COPY : w == What::Array ? PROP_TYPE_ARRAY_COPY : PROP_TYPE_RECORD_COPY;
}

// Emplaces under `key`, fills the new object with one entry or item through
// the handle, and answers the handle's object.
PropHandle EmplaceAndFill(pt::Record& r, std::uint64_t key, What w)
{
    switch (w) {
    case What::MapRecord:
    case What::FixedRecord: {
        pt::Record child = r.emplace_record(key, w == What::FixedRecord);
        EXPECT_EQ(child.is_fixed(), w == What::FixedRecord);
        EXPECT_TRUE(child.empty());
        child.set(0, std::int64_t{42});
        return child.handle();
    }
    case What::List: {
        pt::List l = r.emplace_list(key);
        EXPECT_TRUE(l.empty());
        l.push_back(pt::Record{{0, std::int64_t{42}}});
        return l.handle();
    }
    case What::Array: {
        pt::Array a = r.emplace_array(key);
        EXPECT_TRUE(a.empty());
        a.push_back(pt::Record{{0, std::int64_t{42}}});
        return a.handle();
    }
    }
    return nullptr;
}

// The 42 stored through the handle, read from a deep copy of the parent:
// it is part of the parent's content, not of a copy taken before it.
std::int64_t FilledContent(const pt::Record& r, std::uint64_t key, What w)
{
    const pt::Record copy = r.clone();
    switch (w) {
    case What::MapRecord:
    case What::FixedRecord: return copy.get<pt::Record>(key).get<std::int64_t>(0);
    case What::List: return copy.get<pt::List>(key).front().get<std::int64_t>(0);
    case What::Array: return copy.get<pt::Array>(key).front().get<std::int64_t>(0);
    }
    return -1;
}

TEST(CppEmplace, TheHandleIsTheObjectStoredUnderTheKey)
{
    for (const bool fixed_parent : {false, true}) {
        for (const What w : kAll) {
            SCOPED_TRACE(std::string(Name(w)) + (fixed_parent ? " in a fixed-mode record" : " in a map-mode record"));
            pt::Record r = NewParent(fixed_parent);
            const pt::Value old = r.at(3);
            ASSERT_EQ(RefCount(old.handle()), 2);

            const PropHandle made = EmplaceAndFill(r, 3, w);
            const Held held = HeldUnder(r, 3);
            EXPECT_EQ(held.type, IdOf(w));
            EXPECT_EQ(held.object, made) << "the handle names another object than the one stored";
            // The handle is gone: only the value holding it keeps the object.
            EXPECT_EQ(RefCount(held.object), 1);
            EXPECT_EQ(FilledContent(r, 3, w), 42);
            // The key's former value was given back; the other key is untouched.
            EXPECT_EQ(RefCount(old.handle()), 1);
            EXPECT_EQ(r.get<std::string>(1), "kept");
            EXPECT_EQ(r.keys(), (std::vector<std::uint64_t>{1, 3}));
        }
    }
}

// Top-down building: each level is stored empty and filled afterwards, and
// every level's handle is the object the level above holds, so the whole
// structure is one tree with nothing copied.
TEST(CppEmplace, BuildsNestedDataTopDown)
{
    constexpr int kDepth = 40;
    pt::Record root;
    std::vector<PropHandle> levels{root.handle()};
    {
        pt::Record at = root;
        for (int level = 1; level <= kDepth; ++level) {
            pt::Record next = at.emplace_record(2, level % 2 == 0);
            at.set(1, std::int64_t{level - 1}); // after the child is stored
            levels.push_back(next.handle());
            at = next;
        }
        at.emplace_list(3).push_back(pt::Record{{0, std::int64_t{kDepth}}});
    }
    // Walk down through the C interface: each level holds the next.
    for (int level = 0; level < kDepth; ++level) {
        SCOPED_TRACE(level);
        const pt::Record at = pt::Record::borrow(levels[size_t(level)]);
        EXPECT_EQ(at.get<std::int64_t>(1), level);
        EXPECT_EQ(HeldUnder(at, 2).object, levels[size_t(level) + 1]);
        EXPECT_EQ(RefCount(levels[size_t(level) + 1]), 1);
    }
    const pt::Record last = pt::Record::borrow(levels.back());
    EXPECT_EQ(last.get<pt::List>(3).front().get<std::int64_t>(0), kDepth);
    EXPECT_EQ(last.is_fixed(), kDepth % 2 == 0);
}

// The handle shares the held object: it outlives the key being overwritten
// or erased and the parent itself, but is then no longer part of anything.
TEST(CppEmplace, TheHandleOutlivesTheKey)
{
    for (const int how : {0, 1, 2}) {
        SCOPED_TRACE(how);
        pt::Record child;
        pt::Record r;
        child = r.emplace_record(7);
        child.set(1, "inside");
        ASSERT_EQ(RefCount(child.handle()), 2);
        if (how == 0)
            r.set(7, "other");
        else if (how == 1)
            r.erase(7);
        else
            r = pt::Record();
        EXPECT_EQ(RefCount(child.handle()), 1);
        EXPECT_EQ(child.get<std::string>(1), "inside");
        child.set(2, "after");
        if (how == 0) {
            EXPECT_EQ(r.get<std::string>(7), "other");
        } else {
            EXPECT_FALSE(r.contains(7));
        }
    }
}

// Every allocation of an emplace failing in turn: std::bad_alloc leaves, the
// parent holds what it held, and no block is left behind.
TEST(CppEmplace, AnAllocationFailureChangesNothing)
{
    REQUIRE_NEW_FAILURES();
    for (const bool fixed_parent : {false, true}) {
        for (const What w : kAll) {
            SCOPED_TRACE(std::string(Name(w)) + (fixed_parent ? " in a fixed-mode record" : " in a map-mode record"));
            // Key 9 is new to the parent: a map node or the slots' growth
            // is among the allocations that fail.
            for (const std::uint64_t key : {std::uint64_t{3}, std::uint64_t{9}}) {
                pt::Record r = NewParent(fixed_parent);
                const PropHandle old = HeldUnder(r, 3).object; // null: 3 holds a string
                PropHandle old_value = nullptr;
                ASSERT_EQ(Property_GetValue(r.handle(), 3, &old_value), PROP_S_OK);
                const std::uint64_t size = r.size();
                int64_t before = 0;
                bool done = false;
                const std::function<void()> emplace = [&] {
                        pt::Record scratch = r; // the same object: the emplace under test
                        switch (w) {
                        case What::MapRecord: scratch.emplace_record(key); break;
                        case What::FixedRecord: scratch.emplace_record(key, true); break;
                        case What::List: scratch.emplace_list(key); break;
                        case What::Array: scratch.emplace_array(key); break;
                        }
                        done = true;
                    };
                const std::function<void(uint64_t)> check = [&](uint64_t n) {
                        // First, before a failing expectation allocates its message.
                        const int64_t live = proptest::LiveNewBlocks();
                        if (proptest::NewCountsSupported()) {
                            EXPECT_EQ(live, before) << "blocks left by failure " << n;
                        }
                        EXPECT_FALSE(done) << n;
                        EXPECT_EQ(r.size(), size) << n;
                        PropHandle now = nullptr;
                        ASSERT_EQ(Property_GetValue(r.handle(), 3, &now), PROP_S_OK);
                        EXPECT_EQ(now, old_value) << n;
                        EXPECT_EQ(r.get<std::string>(3), "replaced") << n;
                        EXPECT_FALSE(r.contains(9)) << n;
                    };
                // Taken after the two functions hold their captures.
                before = proptest::LiveNewBlocks();
                const uint64_t failures = proptest::ForEachNewFailure(emplace, check);
                EXPECT_TRUE(done);
                // A value, the empty source, its copy: at least three.
                EXPECT_GE(failures, 3u);
                EXPECT_EQ(old, nullptr);
                EXPECT_EQ(HeldUnder(r, key).type, IdOf(w));
            }
        }
    }
}

// Refusals from the record: the exception leaves, nothing stays allocated.
TEST(CppEmplace, RefusedKeysAndHandlesLeaveNothing)
{
    const int64_t before = proptest::LiveNewBlocks();
    {
        pt::Record r = pt::Record::fixed();
        r.set(0, "kept");
        EXPECT_THROW(r.emplace_record(std::uint64_t{1} << 62), std::length_error);
        EXPECT_THROW(r.emplace_list(std::uint64_t{1} << 62), std::length_error);
        EXPECT_THROW(r.emplace_array(~std::uint64_t{0}), std::length_error);
        EXPECT_EQ(r.size(), 1u);
        EXPECT_EQ(r.get<std::string>(0), "kept");

        pt::Record none = pt::Record::adopt(nullptr);
        try {
            none.emplace_record(1);
            ADD_FAILURE() << "emplace_record on a null record did not throw";
        } catch (const pt::error& e) {
            EXPECT_EQ(e.code(), PROP_E_INVALIDHANDLE);
            EXPECT_NE(std::string(e.what()).find("Record::emplace_record, key 1"), std::string::npos) << e.what();
        }
    }
    if (proptest::NewCountsSupported()) {
        EXPECT_EQ(proptest::LiveNewBlocks(), before);
    }
}

} // namespace
