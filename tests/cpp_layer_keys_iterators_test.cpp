// The C++ layer's keys given as enumerators, and the iterators of List and
// Array by the categories they claim.
#include <cstdint>
#include <map>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "proptree.hpp"

namespace pt = proptree;

namespace {

enum : int { ID, NAME, AGE };              // anonymous, over int
enum Column : std::uint8_t { COL_LEFT = 3, COL_RIGHT = 200 };
enum Wide : std::uint64_t { WIDE_TOP = ~std::uint64_t(0) };
enum Signed : long long { BELOW_ZERO = -2, ZERO = 0, DISTANT = 1LL << 40 };
enum class Scoped : int { A, B };
enum Flag : bool { FLAG_OFF, FLAG_ON };

// What a Record::entry accepts as its key, seen by overload resolution.
static_assert(std::is_constructible_v<pt::Record::entry, decltype(ID), int>, "an anonymous enumerator is a key");
static_assert(std::is_constructible_v<pt::Record::entry, Column, int>, "an enumerator over uint8_t is a key");
static_assert(std::is_constructible_v<pt::Record::entry, const Wide, int>, "a const enumerator is a key");
static_assert(!std::is_constructible_v<pt::Record::entry, Scoped, int>, "a scoped enumerator converts to no key");
static_assert(!std::is_constructible_v<pt::Record::entry, Flag, int>, "an enumerator over bool is no key");
static_assert(!std::is_constructible_v<pt::Record::entry, bool, int>, "bool is no key");

TEST(CppEnumKeys, InitializerListsTakeEnumeratorsInBothModes)
{
    const pt::Record fixed = pt::Record::fixed({{ID, 1}, {NAME, "x"}, {AGE, 42}});
    EXPECT_TRUE(fixed.is_fixed());
    EXPECT_EQ(fixed.size(), 3u);
    EXPECT_EQ(fixed.get<int>(ID), 1);
    EXPECT_EQ(fixed.get<std::string>(NAME), "x");
    EXPECT_EQ(fixed.get<int>(2), 42); // the same key as the integer

    const pt::Record map{{COL_RIGHT, "r"}, {COL_LEFT, "l"}, {WIDE_TOP, 7}, {DISTANT, 8}, {ZERO, 9}};
    EXPECT_FALSE(map.is_fixed());
    EXPECT_EQ(map.keys(), (std::vector<std::uint64_t>{0, 3, 200, std::uint64_t(1) << 40, ~std::uint64_t(0)}));
    EXPECT_EQ(map.get<std::string>(200), "r");
    EXPECT_EQ(map.get<int>(~std::uint64_t(0)), 7);

    // With a chosen id, as set(key, x, id).
    const pt::Record typed{{AGE, 5, PROP_TYPE_INLINE8_5}};
    EXPECT_EQ(typed.get<pt::Value>(AGE).type(), PROP_TYPE_INLINE8_5);
}

TEST(CppEnumKeys, NegativeEnumeratorsAreRefusedAsNegativeIntegersAre)
{
    try {
        pt::Record r{{NAME, 1}, {BELOW_ZERO, 2}};
        ADD_FAILURE() << "a negative enumerator was taken as a key";
    } catch (const pt::error& e) {
        EXPECT_EQ(e.code(), PROP_E_INVALIDARG);
        EXPECT_STREQ(e.what(), "proptree: Record: negative key -2: PROP_E_INVALIDARG");
    }
    EXPECT_THROW(pt::Record::fixed({{BELOW_ZERO, 1}}), pt::error);
    const std::map<Signed, int> negative{{BELOW_ZERO, 1}, {ZERO, 2}};
    EXPECT_THROW(pt::Record(negative.begin(), negative.end()), pt::error);
}

TEST(CppEnumKeys, RangesOfEnumKeyedPairs)
{
    const std::map<Column, std::string> columns{{COL_LEFT, "l"}, {COL_RIGHT, "r"}};
    const pt::Record map(columns.begin(), columns.end());
    EXPECT_EQ(map.keys(), (std::vector<std::uint64_t>{3, 200}));
    EXPECT_EQ(map.get<std::string>(COL_RIGHT), "r");

    const std::vector<std::pair<decltype(ID), int>> fields{{AGE, 30}, {ID, 1}};
    const pt::Record fixed = pt::Record::fixed(fields.begin(), fields.end());
    EXPECT_TRUE(fixed.is_fixed());
    EXPECT_EQ(fixed.size(), 3u);
    EXPECT_EQ(fixed.get<int>(ID), 1);
    EXPECT_EQ(fixed.get<int>(AGE), 30);
    EXPECT_FALSE(fixed.contains(NAME));
}

// Every call that takes a key takes an enumerator as it takes the integer.
TEST(CppEnumKeys, EveryKeyedCallTakesEnumerators)
{
    pt::Record r = pt::Record::fixed();
    r.set(NAME, "Ada");
    r.set(AGE, 36, PROP_TYPE_INLINE8_5);
    r[ID] = 7;
    EXPECT_EQ(r.get<std::string>(NAME), "Ada");
    EXPECT_EQ(r.find<std::int64_t>(AGE), std::optional<std::int64_t>(36));
    EXPECT_EQ(r[ID].get<int>(), 7);
    EXPECT_TRUE(r.contains(AGE));
    EXPECT_EQ(r.at(NAME).type(), PROP_TYPE_STRING);
    pt::Record inner = r.emplace_record(10);
    inner.set(COL_LEFT, 1);
    EXPECT_EQ(r.get<pt::Record>(10).get<int>(3), 1);
    r.erase(NAME);
    EXPECT_FALSE(r.contains(NAME));
    EXPECT_EQ(r.keys(), (std::vector<std::uint64_t>{0, 2, 10}));
}

} // namespace
