// The C++ layer's keys given as enumerators, and the iterators of List and
// Array by the categories they claim.
#include <algorithm>
#include <cstdint>
#include <iterator>
#include <map>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "proptree.hpp"

namespace pt = proptree;

namespace {

// The keys are ID 0, NAME 1 and AGE 2. The type has no name, so code below has to spell it
// decltype(ID).
enum : int { ID, NAME, AGE };              // anonymous, over int
// 200 lies above 127, so it would turn negative if a one-byte key were read as signed.
enum Column : std::uint8_t { COL_LEFT = 3, COL_RIGHT = 200 };
// The largest 64-bit key. Passing through a signed type would make it -1 and have it refused.
enum Wide : std::uint64_t { WIDE_TOP = ~std::uint64_t(0) };
// DISTANT is 2^40; cut to 32 bits it would become 0 and collide with ZERO.
enum Signed : long long { BELOW_ZERO = -2, ZERO = 0, DISTANT = 1LL << 40 };
enum class Scoped : int { A, B };
// Such an enumerator converts to an integer as readily as the others, so ruling it out takes a
// deliberate check in the entry's constructor.
enum Flag : bool { FLAG_OFF, FLAG_ON };

// What a Record::entry accepts as its key, seen by overload resolution.
static_assert(std::is_constructible_v<pt::Record::entry, decltype(ID), int>, "an anonymous enumerator is a key");
// Checked at compile time: a change to the accepted key types stops the build before any test
// runs.
static_assert(std::is_constructible_v<pt::Record::entry, Column, int>, "an enumerator over uint8_t is a key");
static_assert(std::is_constructible_v<pt::Record::entry, const Wide, int>, "a const enumerator is a key");
static_assert(!std::is_constructible_v<pt::Record::entry, Scoped, int>, "a scoped enumerator converts to no key");
static_assert(!std::is_constructible_v<pt::Record::entry, Flag, int>, "an enumerator over bool is no key");
static_assert(!std::is_constructible_v<pt::Record::entry, bool, int>, "bool is no key");

TEST(CppEnumKeys, InitializerListsTakeEnumeratorsInBothModes)
{
    // Fixed mode covers keys 0 to 2 here, hence the size of 3.
    const pt::Record fixed = pt::Record::fixed({{ID, 1}, {NAME, "x"}, {AGE, 42}});
    EXPECT_TRUE(fixed.is_fixed());
    EXPECT_EQ(fixed.size(), 3u);
    EXPECT_EQ(fixed.get<int>(ID), 1);
    EXPECT_EQ(fixed.get<std::string>(NAME), "x");
    EXPECT_EQ(fixed.get<int>(2), 42); // the same key as the integer

    // One list mixes enumerators of three types, given out of order. keys() returns them
    // ascending, and reading back by plain integers shows that the stored key is the enumerator's
    // value.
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
        // The message must show -2 as written, so the sign has to be examined before the key
        // becomes unsigned, where it would read as a huge number.
        EXPECT_EQ(e.code(), PROP_E_INVALIDARG);
        EXPECT_STREQ(e.what(), "proptree: Record: negative key -2: PROP_E_INVALIDARG");
    }
    EXPECT_THROW(pt::Record::fixed({{BELOW_ZERO, 1}}), pt::error);
    // The range constructor takes its keys from pairs and not from an initializer list, so the
    // refusal is checked on that path too.
    const std::map<Signed, int> negative{{BELOW_ZERO, 1}, {ZERO, 2}};
    EXPECT_THROW(pt::Record(negative.begin(), negative.end()), pt::error);
}

TEST(CppEnumKeys, RangesOfEnumKeyedPairs)
{
    const std::map<Column, std::string> columns{{COL_LEFT, "l"}, {COL_RIGHT, "r"}};
    const pt::Record map(columns.begin(), columns.end());
    EXPECT_EQ(map.keys(), (std::vector<std::uint64_t>{3, 200}));
    EXPECT_EQ(map.get<std::string>(COL_RIGHT), "r");

    // The highest key comes first and NAME is missing. The fixed record still spans 0 to 2, so its
    // size is 3 with two values in it, and the gap reports that it holds nothing.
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
    // Assignment through the subscript must reach the record, as the later read of r[ID] confirms.
    r[ID] = 7;
    EXPECT_EQ(r.get<std::string>(NAME), "Ada");
    EXPECT_EQ(r.find<std::int64_t>(AGE), std::optional<std::int64_t>(36));
    EXPECT_EQ(r[ID].get<int>(), 7);
    EXPECT_TRUE(r.contains(AGE));
    EXPECT_EQ(r.at(NAME).type(), PROP_TYPE_STRING);
    // The returned handle refers to the record stored under key 10, so the set that follows shows
    // up when it is read through r.
    pt::Record inner = r.emplace_record(10);
    inner.set(COL_LEFT, 1);
    EXPECT_EQ(r.get<pt::Record>(10).get<int>(3), 1);
    r.erase(NAME);
    EXPECT_FALSE(r.contains(NAME));
    // In fixed mode keys() leaves out positions without a value: the erased 1 and the untouched 3
    // to 9.
    EXPECT_EQ(r.keys(), (std::vector<std::uint64_t>{0, 2, 10}));
}

// ---- iterators ---------------------------------------------------------

template <class It, class = void>
struct jumps : std::false_type {};
// Chosen when +=, the difference, < and indexing all compile for the iterator. If one of them does
// not, substitution fails quietly and the primary template answers false.
template <class It>
struct jumps<It, std::void_t<decltype(std::declval<It&>() += 1), decltype(std::declval<It>() - std::declval<It>()),
                             decltype(std::declval<It>() < std::declval<It>()), decltype(std::declval<It>()[0])>>
    : std::true_type {};

static_assert(std::is_same_v<std::iterator_traits<pt::List::iterator>::iterator_category,
                             std::bidirectional_iterator_tag>);
static_assert(std::is_same_v<std::iterator_traits<pt::Array::iterator>::iterator_category,
                             std::random_access_iterator_tag>);
// The category is just a claim, so the operators themselves are checked too: a List's iterator
// must not offer the jumps that its category rules out.
static_assert(!jumps<pt::List::iterator>::value, "a List's iterator only steps");
static_assert(jumps<pt::Array::iterator>::value, "an Array's iterator jumps");

// Records holding 0..n-1 under key 0, one of them null when `hole` is set.
template <class Seq>
Seq Numbered(int n, int hole = -1)
{
    // With the default hole of -1 no index matches, so no item is null. Numbered(5, 2) holds 0, 1,
    // null, 3, 4.
    Seq seq;
    for (int i = 0; i < n; ++i)
        seq.push_back(i == hole ? pt::Record::adopt(nullptr) : pt::Record{{0, i}});
    return seq;
}

template <class It>
std::vector<int> Keys0(It first, It last)
{
    std::vector<int> out;
    for (; first != last; ++first) {
        const pt::Record r = *first;
        // A null record cannot be read, so it is written as -1, a number that Numbered does not
        // store.
        out.push_back(r ? r.get<int>(0) : -1);
    }
    return out;
}

template <class Seq>
class SequenceIterators : public ::testing::Test {};
using Sequences = ::testing::Types<pt::List, pt::Array>;
// Each test of the suite runs once for List and once for Array, so its body may use only what both
// iterators offer.
TYPED_TEST_SUITE(SequenceIterators, Sequences);

TYPED_TEST(SequenceIterators, StepBothWays)
{
    const TypeParam seq = Numbered<TypeParam>(5, 2);
    EXPECT_EQ(Keys0(seq.rbegin(), seq.rend()), (std::vector<int>{4, 3, -1, 1, 0}));

    auto it = seq.end();
    EXPECT_EQ((*--it).template get<int>(0), 4);
    // The old position is what a postfix step must yield: 4 is read again while the iterator
    // itself moves to position 3.
    EXPECT_EQ((*it--).template get<int>(0), 4); // the former position
    EXPECT_EQ(it.position(), 3u);
    EXPECT_EQ(std::prev(seq.end(), 5), seq.begin());
    EXPECT_EQ(std::next(std::prev(it)), it);

    // The algorithms that need to go back, over a proxy that yields Records.
    const auto last_null = std::find_if(seq.rbegin(), seq.rend(), [](const pt::Record& r) { return !r; });
    ASSERT_NE(last_null, seq.rend());
    // base() of a reverse iterator lies one past the item it shows. The null sits at position 2,
    // base() is at 3, and one step back returns to 2.
    EXPECT_EQ(std::prev(last_null.base()).position(), 2u);
    std::vector<int> copied(5);
    std::transform(seq.rbegin(), seq.rend(), copied.begin(),
                   [](const pt::Record& r) { return r ? r.get<int>(0) : -1; });
    EXPECT_EQ(copied, (std::vector<int>{4, 3, -1, 1, 0}));

    // Before the first position: the step is not checked, the read is.
    auto before = seq.begin();
    --before;
    try {
        (void)*before;
        ADD_FAILURE() << "a read before the first position succeeded";
    } catch (const pt::error& e) {
        EXPECT_EQ(e.code(), PROP_E_INVALIDARG);
    }
    // Stepping forward must undo the step out of range, so the position may not be clamped at the
    // start.
    EXPECT_EQ(++before, seq.begin());

    const TypeParam none;
    EXPECT_EQ(none.rbegin(), none.rend());
}

TEST(ArrayIterators, JumpCompareAndMeasure)
{
    const pt::Array a = Numbered<pt::Array>(10);
    const auto first = a.begin();
    const auto last = a.end();
    EXPECT_EQ(last - first, 10);
    EXPECT_EQ(first - last, -10);
    EXPECT_EQ(std::distance(first, last), 10);
    EXPECT_EQ((first + 7)->get<int>(0), 7);
    EXPECT_EQ((3 + first)->get<int>(0), 3);
    EXPECT_EQ((last - 1)->get<int>(0), 9);
    EXPECT_EQ(first[4].get<int>(0), 4);
    // last - 2 is position 8, and an offset of -3 from there gives 5: the index counts from the
    // iterator and may be negative.
    EXPECT_EQ((last - 2)[-3].get<int>(0), 5);
    auto it = first;
    it += 6;
    it -= 2;
    EXPECT_EQ(it.position(), 4u);
    std::advance(it, -4);
    EXPECT_EQ(it, first);

    // The order of positions, for each pair of three.
    const auto third = first + 3;
    // The equal pair is the telling one: < and > must both be false there, while <= and >= are
    // both true.
    const struct {
        decltype(first) a, b;
        bool less;
    } pairs[] = {{first, third, true}, {third, first, false}, {third, third, false}};
    for (const auto& p : pairs) {
        EXPECT_EQ(p.a < p.b, p.less);
        EXPECT_EQ(p.b > p.a, p.less);
        EXPECT_EQ(p.a >= p.b, !p.less);
        EXPECT_EQ(p.b <= p.a, !p.less);
    }

    // A binary search over the array, as over any random-access range.
    const auto by_key = [](const pt::Record& x, int key) { return x.get<int>(0) < key; };
    // The keys rise with the position, as a binary search requires, so the offset found equals the
    // key sought.
    for (int key : {0, 4, 9}) {
        const auto found = std::lower_bound(first, last, key, by_key);
        ASSERT_NE(found, last);
        EXPECT_EQ(found - first, key);
    }
    // 10 is greater than all stored keys, so the search ends at last, which must not be read.
    EXPECT_EQ(std::lower_bound(first, last, 10, by_key), last);
}

} // namespace
