// Counts at the ends of their range, reached the only way a caller can: one
// AddRef or Release at a time, 2^32 + 1 of them, one more than a full turn of
// a 32-bit count. A count that would pass INT32_MAX or INT32_MIN stays there
// for good, and such an object is never destroyed. Seconds in an optimised
// build and far longer in a debug or sanitizer one, so this program is built
// only by the release-tests configuration and carries the CTest label `slow`.
#include <gtest/gtest.h>

#include <cstdint>

#include "support/probe.h"
#include "support/test_util.h"

using namespace proptest;

namespace {

constexpr uint64_t kCalls = (uint64_t(1) << 32) + 1;

// A probe that sets `dead` when it is destroyed, held only by a value (shared
// id 17): it dies exactly when that value does.
PropHandle NewWatchedValue(bool* dead)
{
    Probe::Hooks hooks;
    hooks.on_death = [dead] { *dead = true; };
    return NewSharedValue(NewProbe(std::move(hooks)));
}

// The object the test kept alive on purpose, freed as the library would free
// it, so that the probe shows the watch was wired up.
void FreeLeaked(PropHandle h) { delete orvane::CounterFromHandle(h); }

TEST(CountLimits, AddRefStopsAtTheLargestCount)
{
    bool dead = false;
    PropHandle r = NewRecord(0);
    ASSERT_EQ(Property_SetValue(r, 0, NewWatchedValue(&dead)), PROP_S_OK);

    int64_t answer = 0;
    for (uint64_t i = 0; i < uint64_t(INT32_MAX); ++i)
        answer = Property_AddRef(r);
    ASSERT_EQ(answer, INT32_MAX);
    uint64_t off = 0; // answers other than INT32_MAX past the limit
    for (uint64_t i = uint64_t(INT32_MAX); i < kCalls; ++i)
        off += Property_AddRef(r) != INT32_MAX;
    EXPECT_EQ(off, 0u);
    EXPECT_EQ(RefCount(r), INT32_MAX);

    // Stuck: a Release no longer counts down, so no later run of Releases
    // can bring it to 0 under the holders the lost AddRefs stood for.
    EXPECT_EQ(Property_Release(r), INT32_MAX);
    EXPECT_EQ(Property_AddRef(r), INT32_MAX);
    EXPECT_EQ(RefCount(r), INT32_MAX);
    EXPECT_FALSE(dead);
    EXPECT_EQ(RecordSize(r), 1u) << "the record must still be alive and whole";

    FreeLeaked(r);
    EXPECT_TRUE(dead);
}

TEST(CountLimits, ReleaseBelowZeroStopsAtTheSmallestCount)
{
    bool dead = false;
    PropHandle v = NewWatchedValue(&dead); // count 0, never AddRef'ed

    int64_t answer = 0;
    for (uint64_t i = 0; i < uint64_t(INT32_MAX) + 1; ++i)
        answer = PropValue_Release(v);
    ASSERT_EQ(answer, INT32_MIN);
    uint64_t off = 0;
    for (uint64_t i = uint64_t(INT32_MAX) + 1; i < kCalls; ++i)
        off += PropValue_Release(v) != INT32_MIN;
    EXPECT_EQ(off, 0u);
    EXPECT_EQ(RefCount(v), INT32_MIN);

    EXPECT_EQ(PropValue_AddRef(v), INT32_MIN);
    EXPECT_EQ(PropValue_Release(v), INT32_MIN);
    EXPECT_FALSE(dead) << "a count below 0 destroys nothing, at the limit as anywhere";
    EXPECT_EQ(PropValue_IsEmpty(v), 0u) << "the value must still hold its content";

    FreeLeaked(v);
    EXPECT_TRUE(dead);
}

} // namespace
