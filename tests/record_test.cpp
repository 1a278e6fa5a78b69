// Records: the two storage modes, key operations, reference counting and the
// exceptions that leave the calls.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <new>
#include <stdexcept>
#include <utility>
#include <vector>

#include "support/fail_alloc.h"
#include "support/probe.h"
#include "support/test_util.h"

using proptest::NewRecord;
using proptest::NewValue;
using proptest::RecordGet;
using proptest::RecordSize;
using proptest::Ref;
using proptest::RefCount;

namespace {

constexpr uint64_t kMaxKey = ~uint64_t(0);

// A value holding the only reference to a probe (shared id 17): it dies
// exactly when the probe does, which calls `on_death`.
PropHandle NewProbedValue(std::function<void()> on_death)
{
    proptest::Probe::Hooks hooks;
    hooks.on_death = std::move(on_death);
    return proptest::NewSharedValue(proptest::NewProbe(std::move(hooks)));
}

// Every non-zero creation byte is fixed mode, so 2 must behave like 1.
class RecordModes : public ::testing::TestWithParam<PropBool> {
protected:
    bool fixed() const { return GetParam() != 0; }
    Ref rec_{NewRecord(GetParam())};
};

INSTANTIATE_TEST_SUITE_P(Bytes, RecordModes, ::testing::Values(PropBool(0), PropBool(1), PropBool(2)),
                         [](const auto& info) { return "byte" + std::to_string(int(info.param)); });

TEST_P(RecordModes, SizePresenceAndReads)
{
    EXPECT_EQ(Property_IsFixed(rec_), fixed() ? 1u : 0u);
    EXPECT_EQ(RecordSize(rec_), 0u);

    Ref v(NewValue());
    ASSERT_EQ(Property_SetValue(rec_, 5, v), PROP_S_OK);
    EXPECT_EQ(RecordSize(rec_), fixed() ? 6u : 1u);
    EXPECT_EQ(Property_IsKeyExists(rec_, 5), PROP_S_OK);
    EXPECT_EQ(Property_IsKeyExists(rec_, 3), PROP_E_INVALIDARG);
    EXPECT_EQ(Property_IsKeyExists(rec_, 6), PROP_E_INVALIDARG);
    EXPECT_EQ(RecordSize(rec_), fixed() ? 6u : 1u) << "IsKeyExists must insert nothing";
    EXPECT_EQ(RecordGet(rec_, 5), v.get());
    EXPECT_EQ(RefCount(v), 2);

    // A missing key reads as null; in map mode the read makes it present.
    EXPECT_EQ(RecordGet(rec_, 3), nullptr);
    EXPECT_EQ(RecordSize(rec_), fixed() ? 6u : 2u);
    EXPECT_EQ(Property_IsKeyExists(rec_, 3), fixed() ? PROP_E_INVALIDARG : PROP_S_OK);

    // Beyond the slots fixed mode reads null and does not grow.
    EXPECT_EQ(RecordGet(rec_, 1000), nullptr);
    EXPECT_EQ(RecordGet(rec_, kMaxKey), nullptr);
    EXPECT_EQ(RecordSize(rec_), fixed() ? 6u : 4u);
}

TEST_P(RecordModes, NullStoreAndDelete)
{
    Ref v(NewValue());
    Ref w(NewValue());
    ASSERT_EQ(Property_SetValue(rec_, 2, w), PROP_S_OK);
    ASSERT_EQ(Property_SetValue(rec_, 5, v), PROP_S_OK);
    const uint64_t size = RecordSize(rec_);

    // Null under a present key: map mode keeps the key, fixed mode leaves a
    // null slot; either way the former value loses its reference.
    ASSERT_EQ(Property_SetValue(rec_, 5, nullptr), PROP_S_OK);
    EXPECT_EQ(RefCount(v), 1);
    EXPECT_EQ(RecordSize(rec_), size);
    EXPECT_EQ(Property_IsKeyExists(rec_, 5), fixed() ? PROP_E_INVALIDARG : PROP_S_OK);
    EXPECT_EQ(RecordGet(rec_, 5), nullptr);

    // Deleting the last slot keeps the slot count; map mode drops the key.
    ASSERT_EQ(Property_SetValue(rec_, 5, v), PROP_S_OK);
    ASSERT_EQ(Property_DeleteKey(rec_, 5), PROP_S_OK);
    EXPECT_EQ(RefCount(v), 1);
    EXPECT_EQ(RecordSize(rec_), fixed() ? size : size - 1);
    EXPECT_EQ(Property_IsKeyExists(rec_, 5), PROP_E_INVALIDARG);
    EXPECT_EQ(RecordGet(rec_, 2), w.get());

    // Absent keys, inside and beyond the slots: nothing changes.
    const uint64_t after = RecordSize(rec_);
    for (uint64_t key : {uint64_t(3), uint64_t(5), uint64_t(1000), kMaxKey})
        EXPECT_EQ(Property_DeleteKey(rec_, key), PROP_S_OK) << key;
    EXPECT_EQ(RecordSize(rec_), after);
    EXPECT_EQ(RefCount(w), 2);
    EXPECT_EQ(RefCount(v), 1);
}

TEST_P(RecordModes, ReferenceCounting)
{
    Ref v(NewValue()); // count 1: the test's own
    ASSERT_EQ(Property_SetValue(rec_, 0, v), PROP_S_OK);
    EXPECT_EQ(RefCount(v), 2);
    ASSERT_EQ(Property_SetValue(rec_, 1, v), PROP_S_OK);
    EXPECT_EQ(RefCount(v), 3);

    // Replacing: the new value gains one, the old loses one.
    bool w_dead = false;
    PropHandle w = NewProbedValue([&] { w_dead = true; });
    ASSERT_EQ(Property_SetValue(rec_, 1, w), PROP_S_OK);
    EXPECT_EQ(RefCount(w), 1);
    EXPECT_EQ(RefCount(v), 2);

    // Storing again what a key holds, when the record has its only
    // reference, must not destroy it.
    ASSERT_EQ(Property_SetValue(rec_, 1, w), PROP_S_OK);
    EXPECT_FALSE(w_dead);
    EXPECT_EQ(RefCount(w), 1);
    EXPECT_EQ(RecordGet(rec_, 1), w);

    // A value whose only owner is the record dies with its key.
    bool u_dead = false;
    PropHandle u = NewProbedValue([&] { u_dead = true; });
    EXPECT_EQ(RefCount(u), 0);
    ASSERT_EQ(Property_SetValue(rec_, 7, u), PROP_S_OK);
    EXPECT_EQ(RefCount(u), 1);
    ASSERT_EQ(Property_DeleteKey(rec_, 7), PROP_S_OK);
    EXPECT_TRUE(u_dead);

    ASSERT_EQ(Property_SetValue(rec_, 2, v), PROP_S_OK);
    EXPECT_EQ(RefCount(v), 3);
    ASSERT_EQ(Property_Clear(rec_), PROP_S_OK);
    EXPECT_EQ(RefCount(v), 1);
    EXPECT_TRUE(w_dead);
    EXPECT_EQ(RecordSize(rec_), 0u);
    EXPECT_EQ(Property_Clear(rec_), PROP_S_OK);
}

// Clear and the record's death release in slot or ascending unsigned key
// order, and release everything before the storage is emptied.
TEST_P(RecordModes, ReleaseOrder)
{
    const std::vector<uint64_t> keys = fixed() ? std::vector<uint64_t>{3, 0, 2}
                                               : std::vector<uint64_t>{kMaxKey, 0, 7, uint64_t(1) << 63};
    const std::vector<uint64_t> order = fixed() ? std::vector<uint64_t>{0, 2, 3}
                                                : std::vector<uint64_t>{0, 7, uint64_t(1) << 63, kMaxKey};
    std::vector<uint64_t> released;
    std::vector<uint64_t> size_seen;
    auto fill = [&](PropHandle r, bool watch_size) {
        for (uint64_t key : keys) {
            PropHandle v = NewProbedValue([&released, &size_seen, r, key, watch_size] {
                released.push_back(key);
                if (watch_size)
                    size_seen.push_back(RecordSize(r));
            });
            ASSERT_EQ(Property_SetValue(r, key, v), PROP_S_OK);
        }
    };

    fill(rec_, true);
    const uint64_t full = RecordSize(rec_);
    ASSERT_EQ(Property_Clear(rec_), PROP_S_OK);
    EXPECT_EQ(released, order);
    EXPECT_EQ(size_seen, std::vector<uint64_t>(order.size(), full));

    released.clear();
    PropHandle dying = NewRecord(GetParam());
    Property_AddRef(dying);
    fill(dying, false);
    EXPECT_EQ(Property_Release(dying), 0);
    EXPECT_EQ(released, order);
}

TEST_P(RecordModes, NullOutPlaces)
{
    ASSERT_EQ(Property_SetValue(rec_, 1, NewValue()), PROP_S_OK);
    const uint64_t size = RecordSize(rec_);
    EXPECT_EQ(Property_GetSize(rec_, nullptr), PROP_E_INVALIDARG);
    EXPECT_EQ(Property_GetValue(rec_, 1, nullptr), PROP_E_INVALIDARG);
    EXPECT_EQ(Property_GetValue(rec_, 9, nullptr), PROP_E_INVALIDARG);
    EXPECT_EQ(RecordSize(rec_), size) << "a refused read must not insert its key";
    EXPECT_EQ(Property_IsKeyExists(rec_, 9), PROP_E_INVALIDARG);
    EXPECT_EQ(Property_Create(nullptr, GetParam()), PROP_E_INVALIDARG);
}

// Keys whose slot count the slot array cannot reach. 2^61 - 2 needs the
// largest slot count, which no memory holds.
TEST(RecordFixed, KeysBeyondTheSlotLimit)
{
    struct Case {
        uint64_t key;
        bool length_error;
    };
    const Case cases[] = {
        {(uint64_t(1) << 61) - 1, true},
        {uint64_t(1) << 61, true},
        {kMaxKey, true},
        {(uint64_t(1) << 61) - 2, false},
    };
    Ref r(NewRecord(1));
    Ref held(NewValue());
    ASSERT_EQ(Property_SetValue(r, 2, held), PROP_S_OK);
    Ref v(NewValue());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        if (c.length_error) {
            try {
                Property_SetValue(r, c.key, v);
                ADD_FAILURE() << "no exception";
            } catch (const std::length_error& e) {
                EXPECT_STREQ(e.what(), "vector<T> too long");
            }
        } else {
            EXPECT_THROW(Property_SetValue(r, c.key, v), std::bad_alloc);
        }
        EXPECT_EQ(RecordSize(r), 3u);
        EXPECT_EQ(RefCount(v), 1);
        EXPECT_EQ(RefCount(held), 2);
        EXPECT_EQ(RecordGet(r, 2), held.get());
    }
}

// A failed growth or insertion leaves the record as it was and takes no
// reference; nothing leaks.
TEST(RecordOutOfMemory, GrowthAndInsertion)
{
    REQUIRE_NEW_FAILURES();
    struct Case {
        const char* name;
        PropBool fixed;
        uint64_t prefill; // keys 0 .. prefill - 1 hold values first
        uint64_t key;
        bool by_read;
    };
    const Case cases[] = {
        {"fixed, first slots", 1, 0, 3, false},
        {"fixed, values below a far key", 1, 2, 100000, false},
        {"map, SetValue", 0, 3, kMaxKey, false},
        {"map, GetValue of a missing key", 0, 3, 1u << 20, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int64_t live = proptest::LiveNewBlocks();
        {
            Ref r(NewRecord(c.fixed));
            for (uint64_t k = 0; k < c.prefill; ++k)
                ASSERT_EQ(Property_SetValue(r, k, NewValue()), PROP_S_OK);
            const uint64_t size = RecordSize(r);
            std::vector<PropHandle> before;
            for (uint64_t k = 0; k < size; ++k)
                before.push_back(c.fixed ? RecordGet(r, k) : nullptr);
            PropHandle v = NewValue();
            PropHandle out = nullptr;
            const uint64_t runs = proptest::ForEachNewFailure(
                [&] {
                    if (c.by_read)
                        Property_GetValue(r, c.key, &out);
                    else
                        Property_SetValue(r, c.key, v);
                },
                [&](uint64_t) {
                    EXPECT_EQ(RecordSize(r), size);
                    EXPECT_EQ(Property_IsKeyExists(r, c.key), PROP_E_INVALIDARG);
                    EXPECT_EQ(RefCount(v), 0);
                    for (uint64_t k = 0; c.fixed && k < size; ++k)
                        EXPECT_EQ(RecordGet(r, k), before[k]);
                });
            EXPECT_GE(runs, 1u);
            if (c.by_read) {
                EXPECT_EQ(out, nullptr);
                EXPECT_EQ(Property_IsKeyExists(r, c.key), PROP_S_OK);
                Property_AddRef(v);
                Property_Release(v); // the value was never stored
            } else {
                EXPECT_EQ(RecordGet(r, c.key), v);
                EXPECT_EQ(RefCount(v), 1);
            }
        }
        EXPECT_EQ(proptest::LiveNewBlocks(), live);
    }
}

} // namespace
