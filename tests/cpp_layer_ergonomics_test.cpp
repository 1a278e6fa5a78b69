// The C++ layer's conveniences: initializer lists and ranges, walking a
// record as key/value pairs, at() and [], deep equality and operator<<.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <iterator>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "proptree.hpp"
#include "support/test_util.h"

namespace pt = proptree;

using proptest::RefCount;

namespace {

// Overloads that must not exist, or must mean what they say.
static_assert(!std::is_constructible_v<pt::Record, int>, "Record(0) names nothing");
static_assert(!std::is_constructible_v<pt::Record, std::vector<pt::Record>::iterator, std::vector<pt::Record>::iterator>,
              "records are not key/value pairs");
// The int key of a std::map is accepted at compile time although record keys are unsigned. A
// negative one can only be refused when the range is read, which RecordFromPairRangesInEitherMode
// checks.
static_assert(std::is_constructible_v<pt::Record, std::map<int, double>::iterator, std::map<int, double>::iterator>);
static_assert(!std::is_constructible_v<pt::List, std::map<int, double>::iterator, std::map<int, double>::iterator>);
// Two arguments of one type have the shape of an iterator pair, so the range constructor has to
// rule out types that are not iterators.
static_assert(!std::is_constructible_v<pt::List, pt::Record, pt::Record>, "two records are not a range");
// A list's iterators yield records, which are what an array holds, so one kind of sequence can be
// built from a range of the other.
static_assert(std::is_constructible_v<pt::Array, pt::List::iterator, pt::List::iterator>);
static_assert(!std::is_assignable_v<const pt::Record::slot, int>, "a const record's slot only reads");
// The element is a pair by value and not a reference into the record, which is what lets a loop go
// on while the record changes.
static_assert(std::is_same_v<std::iterator_traits<pt::Record::iterator>::value_type, std::pair<std::uint64_t, pt::Value>>);
#if __cplusplus >= 202002L
// The std::forward_iterator concept exists only from C++20 on, so older builds skip this check.
static_assert(std::forward_iterator<pt::Record::iterator>);
#endif

// Collects the keys in the order the range-for meets them. Each step also looks the key up with
// at(), which throws std::out_of_range for a null entry, so a walk that yielded one would fail the
// test here and not just return a wrong list.
std::vector<std::uint64_t> KeysWalked(const pt::Record& r)
{
    std::vector<std::uint64_t> keys;
    // Bound by value, so the two names refer to a copy of the pair and decltype gives the plain
    // element types that the assertions below expect.
    for (auto [key, value] : r) {
        static_assert(std::is_same_v<decltype(key), std::uint64_t>);
        static_assert(std::is_same_v<decltype(value), pt::Value>);
        EXPECT_EQ(value, r.at(key)); // the stored value object itself
        keys.push_back(key);
    }
    return keys;
}

// ---- initializer lists and ranges ------------------------------------------

TEST(CppConstruction, RecordInitializerListsStoreAsSetDoes)
{
    // Covers the entry forms together: text, whole number, floating point, a number with an
    // explicit id as third member, and key 2 given twice.
    const pt::Record r{{1, "Ada"}, {2, 42}, {3, 1.5}, {4, 7, PROP_TYPE_INLINE8_15}, {2, -1}};
    EXPECT_FALSE(r.is_fixed());
    EXPECT_EQ(r.keys(), (std::vector<std::uint64_t>{1, 2, 3, 4}));
    EXPECT_EQ(r.get<std::string>(1), "Ada");
    EXPECT_EQ(r.get<int>(2), -1); // a key given twice keeps the last
    EXPECT_EQ(r.get<double>(3), 1.5);
    EXPECT_EQ(r.at(4).type(), PROP_TYPE_INLINE8_15);
    EXPECT_EQ(r.at(4).size(), 4u);
    for (const std::uint64_t key : r.keys())
        EXPECT_EQ(RefCount(r.at(key).handle()), 2) << key; // the record's and at()'s: no entry kept one

    const pt::Record fixed = pt::Record::fixed({{0, 1}, {2, u"x"}});
    EXPECT_TRUE(fixed.is_fixed());
    // In fixed mode size() counts slots, so it is the highest key plus one: 2 + 1 = 3. keys()
    // lists only the slots that hold a value.
    EXPECT_EQ(fixed.size(), 3u); // slot 1 null
    EXPECT_EQ(fixed.keys(), (std::vector<std::uint64_t>{0, 2}));

    // Not initializer lists: the copy that shares, and the empty record.
    const pt::Record same{r};
    // On records == compares identity, so this holds only if the braces copied the handle. A
    // record with equal content in an object of its own would fail.
    EXPECT_EQ(same, r);
    const pt::Record none{};
    EXPECT_TRUE(none.empty());
    EXPECT_FALSE(none.is_fixed());

    // The literal -1 must be caught while it is still signed. Converted to 64 unsigned bits it
    // would be the largest key, which a map-mode record accepts as a normal one.
    try {
        const pt::Record bad{{1, 2}, {-1, 3}};
        ADD_FAILURE() << "a negative key was taken";
    } catch (const pt::error& e) {
        EXPECT_EQ(e.code(), PROP_E_INVALIDARG);
        EXPECT_STREQ(e.what(), "proptree: Record: negative key -1: PROP_E_INVALIDARG");
    }
    // The extra parentheses keep the macro from splitting the braced list at its comma.
    EXPECT_THROW((pt::Record{{1, static_cast<const char*>(nullptr)}}), pt::error);
}

TEST(CppConstruction, RecordFromPairRangesInEitherMode)
{
    const std::map<int, std::string> names{{3, "c"}, {1, "a"}, {2, "b"}};
    const pt::Record r(names.begin(), names.end());
    EXPECT_FALSE(r.is_fixed());
    EXPECT_EQ(KeysWalked(r), (std::vector<std::uint64_t>{1, 2, 3}));
    EXPECT_EQ(r.get<std::string>(2), "b");

    // The highest key comes first: 4 makes five slots, then 1 falls into one of them. Slots 0, 2
    // and 3 stay null, hence the size of 5 for two pairs.
    const std::vector<std::pair<std::uint64_t, double>> values{{4, 0.5}, {1, 2.0}};
    const pt::Record fixed = pt::Record::fixed(values.begin(), values.end());
    EXPECT_TRUE(fixed.is_fixed());
    EXPECT_EQ(fixed.size(), 5u);
    EXPECT_EQ(fixed.get<double>(4), 0.5);

    const std::map<int, int> negative{{-2, 1}};
    EXPECT_THROW(pt::Record(negative.begin(), negative.end()), pt::error);
}

template <class Seq>
class CppSequenceConstruction : public ::testing::Test {};
using SequenceKinds = ::testing::Types<pt::List, pt::Array>;
// Runs the test below once for List and once for Array, so both must keep the same construction
// rules.
TYPED_TEST_SUITE(CppSequenceConstruction, SequenceKinds);

TYPED_TEST(CppSequenceConstruction, ListsAndRangesShareTheItems)
{
    using Seq = TypeParam;
    const pt::Record a{{0, 1}};
    const pt::Record b{{0, 2}};
    // A record with a null handle, which differs from an empty record. A sequence keeps it as an
    // item, so it counts towards the size of 4 below.
    const pt::Record null = pt::Record::adopt(nullptr);
    const Seq seq{a, b, null, a};
    ASSERT_EQ(seq.size(), 4u);
    EXPECT_EQ(seq[0], a); // shared, not copied
    EXPECT_EQ(seq[1], b);
    EXPECT_FALSE(seq[2]);
    EXPECT_EQ(seq[3], a);
    EXPECT_EQ(RefCount(a.handle()), 3); // a, and two items

    // A single braced argument of the container's own type is a copy of the handle, while a single
    // record, as in one{a} below, becomes the only item.
    const Seq same{seq};
    EXPECT_EQ(same, seq); // the copy that shares the container
    const Seq one{a};
    EXPECT_EQ(one.size(), 1u);

    const std::vector<pt::Record> records{b, a};
    const Seq from_vector(records.begin(), records.end());
    ASSERT_EQ(from_vector.size(), 2u);
    EXPECT_EQ(from_vector[0], b);
    const pt::List list{a, b};
    const Seq from_list(list.begin(), list.end());
    ASSERT_EQ(from_list.size(), 2u);
    EXPECT_EQ(from_list[1], b);
    const Seq empty(records.end(), records.end());
    EXPECT_TRUE(empty.empty());
}

// ---- walking, at() and [] ---------------------------------------------------

TEST(CppRecordAccess, WalksThePresentKeysAscendingInBothModes)
{
    pt::Record map{{40, 1}, {2, 2}, {~std::uint64_t{0}, 3}};
    // Goes through the C interface to put a null in place of a value under key 7. The walk has to
    // pass over it just as it passes over null slots in fixed mode.
    ASSERT_EQ(Property_SetValue(map.handle(), 7, nullptr), PROP_S_OK); // a null entry
    EXPECT_EQ(KeysWalked(map), (std::vector<std::uint64_t>{2, 40, ~std::uint64_t{0}}));

    pt::Record fixed = pt::Record::fixed({{5, 1}, {1, 2}});
    EXPECT_EQ(KeysWalked(fixed), (std::vector<std::uint64_t>{1, 5})); // not the null slots
    EXPECT_EQ(fixed.size(), 6u);

    const pt::Record empty;
    EXPECT_EQ(empty.begin(), empty.end());
    EXPECT_TRUE(KeysWalked(pt::Record::fixed()).empty());

    // The walk goes over what begin() read; the record can change meanwhile.
    std::vector<std::uint64_t> walked;
    for (const auto& [key, value] : map) {
        // In the first round, at key 2, 40 is still ahead and 3 would come next, yet the walk
        // still yields 40 and does not yield 3. The later rounds erase a key that is already gone,
        // which must not throw.
        map.erase(40);
        map.set(3, 0);
        walked.push_back(key);
    }
    EXPECT_EQ(walked, (std::vector<std::uint64_t>{2, 40, ~std::uint64_t{0}}));

    // A forward iterator for the algorithms.
    const auto it = std::find_if(fixed.begin(), fixed.end(), [](const auto& e) { return e.second.template get<int>() == 1; });
    // An ASSERT, because the next line dereferences the iterator.
    ASSERT_NE(it, fixed.end());
    EXPECT_EQ(it->first, 5u);
    EXPECT_EQ(std::distance(fixed.begin(), fixed.end()), 2);
}

TEST(CppRecordAccess, AtAndSubscriptReadWithoutInserting)
{
    for (const bool fixed : {false, true}) {
        SCOPED_TRACE(fixed ? "fixed mode" : "map mode");
        pt::Record r = fixed ? pt::Record::fixed() : pt::Record();
        r[1] = "Ada";
        r[3] = 1.5;
        // A key with a null instead of a value. Reading it below has to fail like an absent key,
        // with std::out_of_range.
        ASSERT_EQ(Property_SetValue(r.handle(), 4, nullptr), PROP_S_OK);
        // Taken after the last write, so that a failed read which inserts its key shows up. In
        // fixed mode an inserted key 9 would raise the size to 10.
        const std::uint64_t size = r.size();

        EXPECT_EQ(r[1].get<std::string>(), "Ada");
        EXPECT_EQ(r[3].get<double>(), 1.5);
        const pt::Value v = r[1];
        EXPECT_EQ(v, r.at(1)); // the stored value object, shared
        // Reads through a const reference must reach the same stored value objects as reads
        // through the writable record.
        const pt::Record& cr = r;
        EXPECT_EQ(cr[3].get<double>(), 1.5);
        EXPECT_EQ(cr[3].value(), r.at(3));

        // Absent keys, a null slot (2 in fixed mode) and a null entry.
        const std::function<void()> misses[] = {
            [&] { r.at(9); },
            [&] { r[9].get<int>(); },
            [&] { cr[9].get<pt::Value>(); },
            [&] { r.at(2); },
            [&] { r.at(4); },
            [&] { r[4].get<int>(); },
            [&] { r[1] = r[9]; },
        };
        for (const auto& miss : misses)
            EXPECT_THROW(miss(), std::out_of_range);
        EXPECT_EQ(r.size(), size) << "a read inserted a key";
        // The last miss assigns r[9] to r[1]. Its source must throw before key 1 is written, so
        // the old text is still there.
        EXPECT_EQ(r.get<std::string>(1), "Ada");
        // The exception type tells the two failures apart: std::out_of_range when there is no
        // value, pt::error when there is one that cannot be read as the type asked for.
        EXPECT_THROW(r[1].get<int>(), pt::error); // present, but not a number

        // In map mode key 2 is new, while in fixed mode this fills the null slot between 1 and 3.
        r[2] = r[1]; // a copy of the content, in a value of its own
        EXPECT_EQ(r[2].get<std::string>(), "Ada");
        EXPECT_NE(r.at(2), r.at(1));
        r.at(1).set(7); // changes the record's own value
        EXPECT_EQ(r[1].get<int>(), 7);
        EXPECT_EQ(r[2].get<std::string>(), "Ada");
        // Assigning nullptr stores an empty value and does not remove the key: at(3) below still
        // finds a value object, where the null entry under key 4 made it throw.
        r[3] = nullptr;
        EXPECT_TRUE(r.at(3).empty());
    }
}

// ---- deep equality ----------------------------------------------------------

pt::Value ValueOf(const std::function<void(pt::Value&)>& fill)
{
    pt::Value v;
    fill(v);
    return v;
}

TEST(CppEquality, ValuesCompareIdSizeAndContent)
{
    // The source for the container cases. set(list) stores a copy, and copies compare by content;
    // pt::shared(list) stores the handle, and shared containers are equal only when they are the
    // same object.
    const pt::List list{pt::Record{{0, 1}}};
    const struct {
        const char* what;
        pt::Value a;
        pt::Value b;
        bool equal;
    } cases[] = {
        {"same string", ValueOf([](pt::Value& v) { v.set("Ada"); }), ValueOf([](pt::Value& v) { v.set("Ada"); }), true},
        {"other string", ValueOf([](pt::Value& v) { v.set("Ada"); }), ValueOf([](pt::Value& v) { v.set("Adb"); }), false},
        {"string without its terminator", ValueOf([](pt::Value& v) { v.set("Ada"); }), ValueOf([](pt::Value& v) {
             // The C call takes the address of the pointer, not the text itself. Size 3 leaves out
             // the terminator that set() counts, so the sizes are 3 and 4 although the letters
             // agree.
             const char* s = "Ada";
             ASSERT_EQ(PropValue_SetValue(v.handle(), PROP_TYPE_STRING, &s, 3), PROP_S_OK);
         }),
         false},
        {"1.5 and 1.5", ValueOf([](pt::Value& v) { v.set(1.5); }), ValueOf([](pt::Value& v) { v.set(1.5f); }), true},
        {"same number, other id", ValueOf([](pt::Value& v) { v.set(1); }), ValueOf([](pt::Value& v) { v.set(std::int64_t{1}); }),
         false},
        {"same bytes, other id", ValueOf([](pt::Value& v) { v.set(5, PROP_TYPE_INLINE8_5); }),
         ValueOf([](pt::Value& v) { v.set(5, PROP_TYPE_INLINE8_15); }), false},
        {"empty and empty", pt::Value(), ValueOf([](pt::Value& v) {
             // A value that was filled and then cleared must equal one that never held anything,
             // so no trace of the old number may count.
             v.set(1);
             v.clear();
         }),
         true},
        {"empty and 0", pt::Value(), ValueOf([](pt::Value& v) { v.set(0); }), false},
        {"copies of equal lists", ValueOf([&](pt::Value& v) { v.set(list); }), ValueOf([&](pt::Value& v) { v.set(list); }),
         true},
        {"a copy and the shared list", ValueOf([&](pt::Value& v) { v.set(list); }),
         ValueOf([&](pt::Value& v) { v.set(pt::shared(list)); }), false},
        {"the same shared list", ValueOf([&](pt::Value& v) { v.set(pt::shared(list)); }),
         ValueOf([&](pt::Value& v) { v.set(pt::shared(list)); }), true},
        {"equal lists shared", ValueOf([&](pt::Value& v) { v.set(pt::shared(list)); }),
         ValueOf([&](pt::Value& v) { v.set(pt::shared(list.clone())); }), false},
        {"null and live", pt::Value::adopt(nullptr), pt::Value(), false},
        {"null and null", pt::Value::adopt(nullptr), pt::Value::adopt(nullptr), true},
    };
    // Compared in both orders, so a check that looks at one side only cannot pass.
    for (const auto& c : cases) {
        EXPECT_EQ(pt::equal(c.a, c.b), c.equal) << c.what;
        EXPECT_EQ(pt::equal(c.b, c.a), c.equal) << c.what << ", swapped";
    }
}

TEST(CppEquality, ContainersCompareDeeplyAndHandlesByIdentity)
{
    const pt::Record ada{{1, "Ada"}, {2, 1815}};
    // Nests a list with a null item and an array in one record, so that the changes below can
    // strike at different depths and in both kinds of sequence.
    pt::Record person{{1, "Ada"}, {2, pt::List{ada, pt::Record::adopt(nullptr)}}, {3, pt::Array{ada}}};
    const pt::Record copy = person.clone();
    EXPECT_TRUE(pt::equal(person, copy));
    EXPECT_FALSE(person == copy); // == stays identity
    EXPECT_TRUE(pt::equal(person, person));

    const struct {
        const char* what;
        std::function<void(pt::Record&)> change;
    } changes[] = {
        {"a value deep down", [](pt::Record& r) { r.get<pt::List>(2)[0].set(2, 1816); }},
        {"a null item", [](pt::Record& r) { r.get<pt::List>(2).set(1, pt::Record()); }},
        {"an item more", [](pt::Record& r) { r.get<pt::Array>(3).push_back(pt::Record()); }},
        {"a key more", [](pt::Record& r) { r.set(4, 0); }},
        {"a null entry", [](pt::Record& r) { ASSERT_EQ(Property_SetValue(r.handle(), 4, nullptr), PROP_S_OK); }},
        {"a key less", [](pt::Record& r) { r.erase(1); }},
        {"another id", [](pt::Record& r) { r.set(1, std::u16string(u"Ada")); }},
    };
    for (const auto& c : changes) {
        // Each change starts from a fresh clone, so a difference found comes from that change
        // alone and person stays as it was.
        pt::Record changed = person.clone();
        c.change(changed);
        EXPECT_FALSE(pt::equal(person, changed)) << c.what;
        // The swapped order matters for added and removed keys: with key 4 added, going through
        // person's keys 1 to 3 alone finds a match for each and misses the extra one.
        EXPECT_FALSE(pt::equal(changed, person)) << c.what;
    }

    // Mode, and in fixed mode the slot count.
    EXPECT_FALSE(pt::equal(pt::Record{{0, 1}}, pt::Record::fixed({{0, 1}})));
    pt::Record longer = pt::Record::fixed({{0, 1}, {1, 2}});
    // Erasing in fixed mode empties the slot but keeps it. Both records then hold only key 0 with
    // the same value, and differ only in having two slots against one.
    longer.erase(1);
    EXPECT_EQ(longer.size(), 2u);
    EXPECT_FALSE(pt::equal(pt::Record::fixed({{0, 1}}), longer));

    // Sequences, and items shared between positions.
    const pt::List twice{ada, ada};
    // The second item is a clone, so the lists differ only in whether their positions share one
    // object. Deep equality ignores that.
    const pt::List two{ada, ada.clone()};
    EXPECT_TRUE(pt::equal(twice, two));
    EXPECT_FALSE(pt::equal(twice, pt::List{ada}));
    EXPECT_TRUE(pt::equal(pt::Array{ada, pt::Record::adopt(nullptr)}, pt::Array{ada.clone(), pt::Record::adopt(nullptr)}));
    // A null item is not equal to an empty record, and the last check below holds the same for a
    // null list handle and an empty list.
    EXPECT_FALSE(pt::equal(pt::Array{pt::Record::adopt(nullptr)}, pt::Array{pt::Record()}));
    EXPECT_TRUE(pt::equal(pt::List::adopt(nullptr), pt::List::adopt(nullptr)));
    EXPECT_FALSE(pt::equal(pt::List(), pt::List::adopt(nullptr)));
}

// ---- operator<< -------------------------------------------------------------

template <class T>
std::string Printed(const T& x)
{
    std::ostringstream out;
    out << x;
    return out.str();
}

TEST(CppPrinting, StreamsWriteWhatDumpReturns)
{
    const pt::Record r{{1, "Ada"}, {2, 1.5}, {3, pt::List{pt::Record{{0, true}}}}};
    pt::Value v;
    v.set(-1);
    const pt::List list{r};
    const pt::Array array{r, pt::Record::adopt(nullptr)};
    EXPECT_EQ(Printed(r), pt::dump(r));
    EXPECT_EQ(Printed(list), pt::dump(list));
    EXPECT_EQ(Printed(array), pt::dump(array));
    EXPECT_EQ(Printed(v), "-1 (id 3)");
    // Pins the exact layout: each level indents by two more spaces, a count of one uses the
    // singular, and numbers and booleans show their id while text does not.
    EXPECT_EQ(Printed(r),
              "record (map, 3 keys)\n"
              "  1: \"Ada\"\n"
              "  2: 1.5 (id 9)\n"
              "  3: list (1 item)\n"
              "    [0] record (map, 1 key)\n"
              "      0: true (id 1)\n");
}

// A single value prints as one line without its newline, so that it can
// stand inside a sentence; a value holding a record, list or array prints
// its lines as the container itself does, the last newline included.
TEST(CppPrinting, ASingleValueEndsWithoutANewline)
{
    // The value named empty is left unset on purpose, as the case for a live handle without
    // content.
    pt::Value text, empty, record, list;
    text.set("Ada");
    record.set(pt::Record{{0, 1}});
    list.set(pt::List{});
    const struct {
        const char* what;
        pt::Value v;
        const char* want;
    } cases[] = {
        {"a string", text, "\"Ada\""},
        {"an empty value", empty, "empty"},
        {"a null handle", pt::Value::adopt(nullptr), "null"},
        {"a record", record, "record (map, 1 key)\n  0: 1 (id 3)\n"},
        {"an empty list", list, "list (0 items)\n"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Printed(c.v), c.want) << c.what;
        std::ostringstream line;
        // Brackets around the value show that printing leaves the stream fit for further text. For
        // a container the closing bracket lands on a line of its own, after the final newline.
        line << "[" << c.v << "]";
        EXPECT_EQ(line.str(), "[" + Printed(c.v) + "]") << c.what;
    }
}

} // namespace
