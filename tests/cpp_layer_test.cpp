// The C++ layer (proptree.hpp): ownership of the four handles on every path,
// typed writes and reads with their type ids and refusals, keys that hold no
// value, iteration, sorts by callables that throw or sort in turn, and dump.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <iterator>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "proptree.hpp"
#include "support/test_util.h"

namespace pt = proptree;
using proptest::RefCount;

namespace {

// Inline content of an odd width (id 18 by default).
struct Rgb {
    // Three one-byte members leave no padding, so the stored size is 3. The member order matters
    // to the dump test: {1, 2, 0xAB} is printed as 0xab0201, with the last byte in the highest
    // place.
    std::uint8_t r, g, b;
};

// The signed base and the negative enumerator show that an enum is stored as its underlying
// number: it is expected under the same id and with the same 4 bytes as a plain std::int8_t.
enum class Shade : std::int8_t { dark = -1, light = 1 };

// Inline content with an id of its own choosing.
struct Stamp {
    std::int64_t ticks;
};

} // namespace

// This stands between two unnamed namespaces because a template can only be specialized from a
// namespace that encloses it. It must also come before the first use that stores a Stamp, or the
// default would already have been chosen.
template <>
struct proptree::type_id<Stamp> {
    static constexpr std::int32_t value = PROP_TYPE_INLINE8_15;
};

namespace {

// Expects `statement` to throw pt::error with `code`.
#define EXPECT_PT_ERROR(statement, expected)                                      \
    do {                                                                          \
        try {                                                                     \
            statement;                                                            \
            ADD_FAILURE() << #statement " did not throw";                         \
        } catch (const pt::error& e) {                                            \
            EXPECT_EQ(e.code(), (expected)) << #statement ": " << e.what();       \
        }                                                                         \
    } while (0)

// Live operator new blocks, where the library's own are seen too; the
// sanitizer build's leak checker covers the other builds.
class LiveBlocks {
public:
    // The baseline is taken at construction, so declare the object before whatever is to be
    // measured.
    LiveBlocks() : before_(proptest::LiveNewBlocks()) {}
    bool supported() const { return proptest::NewCountsSupported(); }
    // A positive result means that blocks made since construction are still live. Handles still in
    // scope count too, which is why the tests close an inner block before they ask.
    int64_t delta() const { return proptest::LiveNewBlocks() - before_; }

private:
    int64_t before_;
};

// Where the counts are not supported this checks nothing, so the tests that use it still run there
// for their other expectations.
#define EXPECT_NO_LEAK(blocks)                                                    \
    do {                                                                          \
        if ((blocks).supported()) {                                               \
            EXPECT_EQ((blocks).delta(), 0) << "operator new blocks left behind";  \
        }                                                                         \
    } while (0)

// The number goes under key 0 as a 64-bit signed integer. Keys0 and the orderings below read that
// key with that type, so all of them have to change together.
pt::Record IntRecord(std::int64_t k)
{
    pt::Record r;
    r.set(0, k);
    return r;
}

// Reads key 0 of each item in order. A null item would make get throw, so use this only on
// sequences whose items all come from IntRecord.
template <class Seq>
std::vector<std::int64_t> Keys0(const Seq& seq)
{
    std::vector<std::int64_t> out;
    for (const pt::Record& r : seq)
        out.push_back(r.get<std::int64_t>(0));
    return out;
}

// ---- Ownership -------------------------------------------------------------

TEST(CppHandles, ConstructionCopyMoveAndDestructionCountReferences)
{
    // A default-constructed wrapper owns a new object and is not null, so the count starts at 1.
    pt::Record a;
    // The raw handle takes no reference of its own. It lets the counts be read whichever wrapper
    // holds the object at the time.
    const PropHandle h = a.handle();
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(RefCount(h), 1);
    {
        pt::Record b = a; // shares
        EXPECT_EQ(b, a);
        EXPECT_EQ(RefCount(h), 2);
        // The move empties b and leaves the count at 2: a and c hold the object now.
        pt::Record c = std::move(b); // transfers
        EXPECT_FALSE(b);
        EXPECT_EQ(b.handle(), nullptr);
        EXPECT_EQ(c.handle(), h);
        EXPECT_EQ(RefCount(h), 2);
        // d begins with an object of its own, so the assignment below has to release one object
        // and take a reference to another. The count of 3 is then a, c and d.
        pt::Record d;
        EXPECT_NE(d, a);
        d = c; // the former object of d goes, a's is shared
        EXPECT_EQ(RefCount(h), 3);
        // The alias names d itself, so both assignments below have the same source and target. An
        // operator that cleared its source after a move, or released first and took the reference
        // later, could lose the object here.
        pt::Record& alias = d;
        d = alias; // self-assignment keeps the reference
        EXPECT_EQ(RefCount(h), 3);
        d = std::move(alias);
        EXPECT_EQ(RefCount(h), 3);
        EXPECT_EQ(d.handle(), h);
    }
    // c and d released their references at the end of the block and b had none left to release, so
    // 3 falls back to 1.
    EXPECT_EQ(RefCount(h), 1);

    // Containers such as std::vector move their elements while growing only if the move cannot
    // throw, and copy them otherwise. A copy here would cost a reference each way.
    static_assert(std::is_nothrow_move_constructible_v<pt::Record>);
    static_assert(std::is_nothrow_move_assignable_v<pt::List>);
    static_assert(std::is_nothrow_move_constructible_v<pt::Array>);
    static_assert(std::is_nothrow_move_assignable_v<pt::Value>);
    static_assert(!std::is_convertible_v<pt::Record, bool>, "operator bool must be explicit");
}

TEST(CppHandles, AdoptBorrowAndDetachMeetTheCInterface)
{
    LiveBlocks blocks;
    {
        PropHandle list = nullptr;
        ASSERT_EQ(PropList_Create(&list), PROP_S_OK);
        // PropList_Create leaves the count at 0, so this call brings it to 1. adopt adds nothing,
        // hence the 1 below; without this call the wrapper would later release a reference that
        // was never taken.
        PropList_AddRef(list); // the reference adopt takes over
        pt::List owned = pt::List::adopt(list);
        EXPECT_EQ(RefCount(list), 1);
        {
            // borrow takes a reference of its own and gives it back at the end of the block, so
            // the count goes from 1 to 2 and back.
            pt::List shared = pt::List::borrow(list);
            EXPECT_EQ(RefCount(list), 2);
        }
        EXPECT_EQ(RefCount(list), 1);

        // A borrowed getter result, kept past the list's own release.
        owned.push_back(IntRecord(7));
        // The getter adds no reference. The 2 seen after borrow is the list's reference and the
        // one held by kept, as the temporary from IntRecord has already gone.
        PropHandle item = nullptr;
        ASSERT_EQ(PropList_GetItemAt(list, 0, &item), PROP_S_OK);
        pt::Record kept = pt::Record::borrow(item);
        EXPECT_EQ(RefCount(item), 2);
        // Assigning a null wrapper drops the last reference to the list. The list goes and
        // releases its item, so the item's count falls from 2 to 1 and only kept holds it. The raw
        // variable list must not be used after this line.
        owned = pt::List::adopt(nullptr);
        EXPECT_FALSE(owned);
        EXPECT_EQ(RefCount(item), 1);
        EXPECT_EQ(kept.get<std::int64_t>(0), 7);

        // detach hands the reference to the C side.
        PropHandle raw = kept.detach();
        EXPECT_FALSE(kept);
        EXPECT_EQ(RefCount(raw), 1);
        EXPECT_EQ(Property_Release(raw), 0);

        // Null passes through both functions without an exception and gives a wrapper that tests
        // false.
        EXPECT_FALSE(pt::Value::borrow(nullptr));
        EXPECT_FALSE(pt::Array::adopt(nullptr));
    }
    EXPECT_NO_LEAK(blocks);
}

TEST(CppHandles, HandlesCompareAndHashByIdentity)
{
    pt::Array a;
    pt::Array same = a;
    // The clone has the same contents, none, but is another object. The inequality below therefore
    // shows that contents play no part in the comparison.
    pt::Array other = a.clone();
    EXPECT_TRUE(a == same);
    EXPECT_FALSE(a != same);
    EXPECT_TRUE(a != other);
    // Three handles go in but they name two objects. The hash has to agree with the comparison, or
    // a and same would both be kept.
    std::unordered_set<pt::Array> set{a, same, other};
    EXPECT_EQ(set.size(), 2u);
}

TEST(CppHandles, OperationsOnANullHandleThrowInvalidHandle)
{
    pt::Record r;
    // After the move r is null and moved holds the live record. The checks below use the null one
    // first as the target and then as the argument.
    pt::Record moved = std::move(r);
    EXPECT_PT_ERROR(r.size(), PROP_E_INVALIDHANDLE);
    EXPECT_PT_ERROR(r.contains(1), PROP_E_INVALIDHANDLE);
    EXPECT_PT_ERROR(r.get<int>(1), PROP_E_INVALIDHANDLE);
    EXPECT_PT_ERROR(r.keys(), PROP_E_INVALIDHANDLE);
    EXPECT_PT_ERROR(r.set(1, 2), PROP_E_INVALIDHANDLE);
    EXPECT_PT_ERROR(r.clone(), PROP_E_INVALIDHANDLE);
    EXPECT_PT_ERROR(moved.set(1, r), PROP_E_INVALIDHANDLE); // a copy of nothing
    // The target was live, but storing a record means copying it, and that copy failed. The key
    // must not have been written on the way.
    EXPECT_FALSE(moved.contains(1));
    pt::Value v;
    // A moved-from Value has no object at all. That is different from an empty Value, which is a
    // live object without content and can answer empty().
    pt::Value gone = std::move(v);
    EXPECT_PT_ERROR(v.get<int>(), PROP_E_INVALIDHANDLE);
    EXPECT_PT_ERROR(v.empty(), PROP_E_INVALIDHANDLE);
}

// The whole structure of the README, built, copied, read, sorted and dumped,
// with each operator new in turn failing: std::bad_alloc leaves as it is, and
// whatever was made is gone after it.
TEST(CppHandles, NoLeakWhenAnyAllocationFails)
{
    REQUIRE_NEW_FAILURES();
    // One baseline is taken outside build and serves every run, so blocks lost in one run would
    // also show up in all later ones.
    const int64_t before = proptest::LiveNewBlocks();
    // Everything build makes belongs to its own locals. Whether it returns or is left by an
    // exception, the live count must therefore come back to the baseline.
    const auto build = [&] {
        pt::Record person;
        person.set(1, "a name longer than any short-string buffer");
        person.set(2, std::int64_t{1815});
        person.set(4, std::u16string_view(u"sixteen-bit text, also long enough"));
        pt::List friends;
        for (std::int64_t k : {3, 1, 2})
            friends.push_back(IntRecord(k));
        friends.sort([](const pt::Record& a, const pt::Record& b) {
            return a.get<std::int64_t>(0) < b.get<std::int64_t>(0);
        });
        // An ordering that allocates: a failure inside it leaves the sort as
        // a kept exception and comes out as std::bad_alloc afterwards.
        friends.sort([](const pt::Record& a, const pt::Record& b) { return pt::dump(a) > pt::dump(b); });
        person.set(3, friends);
        pt::Array shared; // not holding person: that would be a cycle, which counts never free
        shared.push_back(friends[0]);
        person.set(5, pt::shared(shared));
        pt::Record copy = person.clone();
        EXPECT_EQ(copy.keys().size(), 5u);
        EXPECT_FALSE(pt::dump(copy).empty());
    };
    // The callback runs after a failed run, once the locals of build have been unwound, so any
    // surplus at that point was left behind by that failure path.
    const uint64_t failures = proptest::ForEachNewFailure(build, [&](uint64_t n) {
        EXPECT_EQ(proptest::LiveNewBlocks(), before) << "after allocation " << n << " failed";
    });
    // A lower bound on the failures keeps the test from passing when hardly any allocation was
    // reached.
    EXPECT_GT(failures, 20u);
    EXPECT_EQ(proptest::LiveNewBlocks(), before) << "after the run that completed";
    EXPECT_EQ(proptest::LiveNewBlocks(), before);
}

TEST(CppHandles, LengthErrorPassesAndTheNewValueIsFreed)
{
    LiveBlocks blocks;
    {
        // Fixed mode matters here: the key is a slot index, so a write at 2^62 would need 2^62 + 1
        // slots. In map mode a huge key is an ordinary one, as ~0 is in the enumeration test.
        pt::Record r = pt::Record::fixed();
        EXPECT_THROW(r.set(std::uint64_t{1} << 62, 1), std::length_error);
        // The refused growth must leave no slots behind, not just report the error.
        EXPECT_EQ(r.size(), 0u);
        pt::Array a;
        EXPECT_THROW(a.resize(std::uint64_t{1} << 62), std::length_error);
    }
    EXPECT_NO_LEAK(blocks);
}

// keys() ends its enumeration however it leaves: a later one starts at index 0.
TEST(CppHandles, KeysEndTheEnumerationWhenAnAllocationFails)
{
    REQUIRE_NEW_FAILURES();
    for (const bool fixed : {false, true}) {
        pt::Record r = fixed ? pt::Record::fixed() : pt::Record();
        // Forty keys give keys() a result that has to be allocated, so there are points at which
        // it can fail with the enumeration already open. The check after the loop asks for more
        // than one of them.
        for (std::uint64_t k = 0; k < 40; ++k)
            r.set(k, 1);
        const uint64_t failures = proptest::ForEachNewFailure([&] { r.keys(); }, [&](uint64_t n) {
            // index starts at 99 so that a call that left it untouched could not pass for one that
            // wrote 0.
            std::uint64_t index = 99, key = 0;
            ASSERT_EQ(Property_EnumKeysBegin(r.handle(), &index, &key), PROP_S_OK);
            EXPECT_EQ(index, 0u) << "an enumeration left open by failure " << n;
            // This ends the enumeration the check itself has opened. Otherwise the next round
            // would find it open and blame keys() for it.
            Property_EnumKeysEnd(r.handle(), index);
        });
        EXPECT_GT(failures, 1u);
    }
}

TEST(CppHandles, BufferFailureIsThrownAsOutOfMemoryAndChangesNothing)
{
    REQUIRE_MALLOC_FAILURES();
    pt::Record r;
    r.set(1, "kept");
    proptest::ScopedDisarm disarm;
    proptest::FailNthMalloc(1);
    // The value's buffer comes from malloc and not from operator new, so this failure arrives as a
    // result code inside pt::error and not as std::bad_alloc.
    EXPECT_PT_ERROR(r.set(1, "never stored"), PROP_E_OUTOFMEMORY);
    // The failure is switched off before the reads below, so that no allocation of theirs can meet
    // it.
    proptest::DisarmAllocFailures();
    EXPECT_EQ(r.get<std::string>(1), "kept");
    EXPECT_EQ(r.size(), 1u);
}

// ---- Copies ----------------------------------------------------------------

TEST(CppCopies, SetStoresPrivateCopiesAndSharedStoresTheObject)
{
    pt::List list;
    list.push_back(IntRecord(1));
    pt::Record holder;
    holder.set(1, list);             // a private copy
    holder.set(2, pt::shared(list)); // the list itself
    // This push comes after both stores and tells them apart: the copy under key 1 still has one
    // item, while key 2 leads to the list that now has two.
    list.push_back(IntRecord(2));

    EXPECT_EQ(holder.get<pt::Value>(1).type(), PROP_TYPE_LIST_COPY);
    EXPECT_EQ(holder.get<pt::Value>(2).type(), PROP_TYPE_SHARED_17);
    EXPECT_EQ(Keys0(holder.get<pt::List>(1)), (std::vector<std::int64_t>{1}));
    // Equality is identity, so this shows that reading the shared value returns the very list that
    // was stored. The copy under key 1 must be another object.
    EXPECT_EQ(holder.get<pt::List>(2), list);
    EXPECT_NE(holder.get<pt::List>(1), list);
    EXPECT_EQ(RefCount(list.handle()), 2); // ours and the shared value's
}

TEST(CppCopies, CloneIsDeepAndKeepsTheMode)
{
    pt::Record original = pt::Record::fixed();
    original.set(0, "x");
    pt::List inner;
    inner.push_back(IntRecord(5));
    original.set(1, inner);

    pt::Record copy = original.clone();
    EXPECT_NE(copy, original);
    EXPECT_TRUE(copy.is_fixed());
    // get returns a handle to the list held inside copy, not a further copy, so this write changes
    // the nested record in place. If clone had shared that list, the original would read 6 instead
    // of 5 below.
    copy.get<pt::List>(1)[0].set(0, std::int64_t{6});
    copy.set(0, "y");
    EXPECT_EQ(original.get<pt::List>(1)[0].get<std::int64_t>(0), 5);
    EXPECT_EQ(original.get<std::string_view>(0), "x");

    pt::Array array;
    array.push_back(original);
    pt::Array array_copy = array.clone();
    // push_back shares its item but clone does not: the cloned array holds a new record, so the
    // first items of the two differ.
    EXPECT_NE(array_copy[0], array[0]);
    pt::List list_copy = inner.clone();
    EXPECT_NE(list_copy[0], inner[0]);
    EXPECT_EQ(list_copy[0].get<std::int64_t>(0), 5);

    pt::Value v;
    v.set(std::u16string_view(u"w"));
    pt::Value w = v.clone();
    EXPECT_NE(w, v);
    EXPECT_EQ(w.get<std::u16string>(), u"w");
}

// ---- Type ids ----------------------------------------------------------------

struct StoredAs {
    std::int32_t id;
    std::uint64_t size;
};

// Stores x in a fresh value under its default id and returns only the reported id and size, so the
// value itself need not outlive the call.
template <class T>
StoredAs Store(const T& x)
{
    pt::Value v;
    v.set(x);
    return {v.type(), v.size()};
}

TEST(CppTypeIds, DefaultIdsFollowTheContent)
{
    // Text sizes include the terminator: "Ada" is 3 + 1 = 4 bytes, and u"Ada" is 4 units of 2
    // bytes, so 8. The string_view case covers only the first 3 characters of a longer literal and
    // must also give 4.
    const struct {
        const char* what;
        StoredAs got;
        StoredAs want;
    } cases[] = {
        // Numbers keep what they are: signed, unsigned or floating point,
        // narrower ones widened to 4 bytes, float to double.
        {"bool", Store(true), {PROP_TYPE_INLINE1, 1}},
        {"int8", Store(std::int8_t{-1}), {PROP_TYPE_INLINE4_3, 4}},
        {"uint8", Store(std::uint8_t{7}), {PROP_TYPE_INLINE4_4, 4}},
        {"int16", Store(std::int16_t{-7}), {PROP_TYPE_INLINE4_3, 4}},
        {"uint16", Store(std::uint16_t{7}), {PROP_TYPE_INLINE4_4, 4}},
        {"int32", Store(std::int32_t{7}), {PROP_TYPE_INLINE4_3, 4}},
        {"uint32", Store(std::uint32_t{7}), {PROP_TYPE_INLINE4_4, 4}},
        {"int64", Store(std::int64_t{7}), {PROP_TYPE_INLINE8_5, 8}},
        {"uint64", Store(std::uint64_t{7}), {PROP_TYPE_INLINE8_6, 8}},
        {"float", Store(1.5f), {PROP_TYPE_INLINE8_9, 8}},
        {"double", Store(2.5), {PROP_TYPE_INLINE8_9, 8}},
        {"char16_t", Store(u'x'), {PROP_TYPE_INLINE4_4, 4}},
        {"enum class : int8", Store(Shade::dark), {PROP_TYPE_INLINE4_3, 4}},
        {"nullptr", Store(nullptr), {PROP_TYPE_EMPTY, 0}},
        {"3 bytes", Store(Rgb{1, 2, 3}), {PROP_TYPE_INLINE_18, 3}},
        {"type_id", Store(Stamp{9}), {PROP_TYPE_INLINE8_15, 8}},
        {"literal", Store("Ada"), {PROP_TYPE_STRING, 4}},
        {"std::string", Store(std::string("Ada")), {PROP_TYPE_STRING, 4}},
        {"string_view", Store(std::string_view("Ada lovelace", 3)), {PROP_TYPE_STRING, 4}},
        {"u16", Store(std::u16string_view(u"Ada")), {PROP_TYPE_WSTRING, 8}},
        {"u16 literal", Store(u"Ada"), {PROP_TYPE_WSTRING, 8}},
        {"record", Store(pt::Record()), {PROP_TYPE_RECORD_COPY, 8}},
        {"array", Store(pt::Array()), {PROP_TYPE_ARRAY_COPY, 8}},
        {"list", Store(pt::List()), {PROP_TYPE_LIST_COPY, 8}},
        {"shared", Store(pt::shared(pt::Record())), {PROP_TYPE_SHARED_17, 8}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.got.id, c.want.id) << c.what;
        EXPECT_EQ(c.got.size, c.want.size) << c.what;
    }

    // Sixteen bytes take the same id as the three of Rgb. That id therefore does not imply a
    // width, and only the size tells the two apart.
    struct Wide {
        std::uint8_t bytes[16];
    };
    EXPECT_EQ(Store(Wide{}).id, PROP_TYPE_INLINE_18);
    EXPECT_EQ(Store(Wide{}).size, 16u);
    EXPECT_EQ(Store(pt::Value()).id, PROP_TYPE_EMPTY); // a copy of an empty value
}

TEST(CppTypeIds, ChosenIdsThatFitAreTakenAndOthersRefusedWithNothingChanged)
{
    pt::Record r;
    const std::int32_t number = 42;
    const pt::Record record;
    const pt::List list;

    // Taken.
    r.set(1, number, PROP_TYPE_INLINE4_4);
    // By default an std::int32_t would get PROP_TYPE_INLINE4_3. The chosen id has the same 4-byte
    // width, so it is accepted and the number still reads back as 42.
    EXPECT_EQ(r.get<pt::Value>(1).type(), PROP_TYPE_INLINE4_4);
    EXPECT_EQ(r.get<std::int32_t>(1), 42);
    r.set(1, std::int64_t{5}, PROP_TYPE_INLINE8_16);
    EXPECT_EQ(r.get<pt::Value>(1).type(), PROP_TYPE_INLINE8_16);
    r.set(1, pt::shared(record), PROP_TYPE_SHARED_20);
    // The other shared id also stores the object itself, so the comparison by identity holds.
    EXPECT_EQ(r.get<pt::Record>(1), record);
    r.set(1, "text", PROP_TYPE_STRING);
    EXPECT_EQ(r.get<pt::Value>(1).type(), PROP_TYPE_STRING);

    // Refused: the key keeps "text".
    const pt::Value kept = r.get<pt::Value>(1);
    // The entries only hold the calls; nothing runs until the loop invokes them. They capture by
    // reference, so all of them act on the same r, and each one relies on the earlier ones having
    // changed nothing.
    const struct {
        const char* what;
        std::function<void()> set;
    } refused[] = {
        {"number as string", [&] { r.set(1, number, PROP_TYPE_STRING); }},
        {"number as record copy", [&] { r.set(1, number, PROP_TYPE_RECORD_COPY); }},
        {"number as shared", [&] { r.set(1, number, PROP_TYPE_SHARED_17); }},
        {"number as empty", [&] { r.set(1, number, PROP_TYPE_EMPTY); }},
        {"number as id 21", [&] { r.set(1, number, 21); }},
        {"number as id -1", [&] { r.set(1, number, -1); }},
        {"text as 16-bit text", [&] { r.set(1, "x", PROP_TYPE_WSTRING); }},
        {"text as bytes", [&] { r.set(1, "x", PROP_TYPE_BYTES); }},
        {"text as inline", [&] { r.set(1, std::string("x"), PROP_TYPE_INLINE8_5); }},
        {"16-bit text as 8-bit", [&] { r.set(1, u"x", PROP_TYPE_STRING); }},
        {"record as list copy", [&] { r.set(1, record, PROP_TYPE_LIST_COPY); }},
        {"record as shared", [&] { r.set(1, record, PROP_TYPE_SHARED_17); }},
        {"list as record copy", [&] { r.set(1, list, PROP_TYPE_RECORD_COPY); }},
        {"shared as copy", [&] { r.set(1, pt::shared(record), PROP_TYPE_RECORD_COPY); }},
        {"value under another id", [&] { r.set(1, kept, PROP_TYPE_BYTES); }},
        {"null string pointer", [&] { r.set(1, static_cast<const char*>(nullptr)); }},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.what);
        // The baseline is taken anew for each case, so a leak is reported under the name of the
        // case that caused it.
        LiveBlocks blocks;
        EXPECT_PT_ERROR(c.set(), PROP_E_INVALIDARG);
        EXPECT_NO_LEAK(blocks);
        EXPECT_EQ(r.get<pt::Value>(1), kept);
        EXPECT_EQ(r.get<std::string_view>(1), "text");
        EXPECT_EQ(r.size(), 1u);
    }
}

// ---- Reads -------------------------------------------------------------------

TEST(CppReads, KeysThatHoldNoValueAreReportedAndNeverInserted)
{
    for (const bool fixed : {false, true}) {
        SCOPED_TRACE(fixed ? "fixed mode" : "map mode");
        pt::Record r = fixed ? pt::Record::fixed() : pt::Record();
        r.set(0, 1);
        ASSERT_EQ(Property_SetValue(r.handle(), 2, nullptr), PROP_S_OK); // a null handle
        r.put(3, pt::Value::adopt(nullptr));                             // and another
        const std::uint64_t size = r.size();
        // Map mode counts the entries 0, 2 and 3, null ones included, which makes 3. Fixed mode
        // counts the slots 0 to 3, also slot 1 that was never written, which makes 4.
        EXPECT_EQ(size, fixed ? 4u : 3u);

        // Keys 2 and 3 exist but hold null, while 9 and the largest possible key are absent. In
        // fixed mode the last two also lie beyond the slots, so a read that grew the record would
        // change its size.
        for (const std::uint64_t key : {std::uint64_t{2}, std::uint64_t{3}, std::uint64_t{9},
                                        ~std::uint64_t{0}}) {
            SCOPED_TRACE(key);
            EXPECT_FALSE(r.contains(key));
            EXPECT_FALSE(r.find<int>(key).has_value());
            // The result must be an optional without a value, not an optional that holds a null
            // Value.
            EXPECT_FALSE(r.find<pt::Value>(key).has_value());
            EXPECT_PT_ERROR(r.get<int>(key), PROP_E_INVALIDARG);
            EXPECT_PT_ERROR(r.get<pt::Record>(key), PROP_E_INVALIDARG);
            EXPECT_EQ(r.size(), size) << "a read inserted the key";
        }
        // The C call reports an absent key as an error code. contains has to turn that into false
        // and not throw it.
        EXPECT_EQ(Property_IsKeyExists(r.handle(), 9), PROP_E_INVALIDARG);
        EXPECT_TRUE(r.contains(0));
        EXPECT_EQ(r.find<int>(0), std::optional<int>(1));

        r.erase(0);
        EXPECT_FALSE(r.contains(0));
        // Fixed mode needs slots up to 5 for this key, so clear has written and null slots alike
        // to remove before the size is 0.
        r.set(5, 2);
        r.clear();
        EXPECT_EQ(r.size(), 0u);
        EXPECT_TRUE(r.empty());
    }
}

TEST(CppReads, WrongStorageClassIsRefused)
{
    pt::Record r;
    r.set(1, 7);
    r.set(2, "seven");
    r.set(3, pt::Record());
    r.set(4, std::u16string_view(u"seven"));
    r.put(5, pt::Value()); // an empty value: a value, but no content

    EXPECT_PT_ERROR(r.get<std::string_view>(1), PROP_E_INVALIDARG);
    EXPECT_PT_ERROR(r.get<std::string>(1), PROP_E_INVALIDARG);
    // find returns nothing only when the key holds no value. A value of the wrong kind still
    // throws, so a caller cannot mistake it for a missing key.
    EXPECT_PT_ERROR(r.find<std::string_view>(1), PROP_E_INVALIDARG);
    EXPECT_PT_ERROR(r.get<pt::Record>(2), PROP_E_INVALIDARG);
    EXPECT_PT_ERROR(r.get<int>(2), PROP_E_INVALIDARG);
    EXPECT_PT_ERROR(r.get<std::u16string_view>(2), PROP_E_INVALIDARG);
    EXPECT_PT_ERROR(r.get<std::string_view>(4), PROP_E_INVALIDARG);
    EXPECT_PT_ERROR(r.get<pt::List>(3), PROP_E_INVALIDARG);
    EXPECT_PT_ERROR(r.get<pt::Array>(3), PROP_E_INVALIDARG);
    EXPECT_PT_ERROR(r.get<double>(3), PROP_E_INVALIDARG);
    EXPECT_PT_ERROR(r.get<int>(5), PROP_E_INVALIDARG);
    // An empty value counts as present, although reading a number from it is refused above. Only a
    // null entry makes contains answer false.
    EXPECT_TRUE(r.contains(5));
    EXPECT_TRUE(r.get<pt::Value>(5).empty());
    // The same key reads fine as what it is, so the refusals for key 3 come from the requested
    // type and not from the key.
    EXPECT_NO_THROW(r.get<pt::Record>(3));
}

// Exact reads of numbers are in cpp_layer_faults_test.cpp; here, what the C
// getters see of the layer's numbers, and other inline content by its bytes.
TEST(CppReads, CGettersReadTheLayersNumbersAndOtherContentKeepsItsBytes)
{
    pt::Value v;
    v.set(std::int32_t{-2});
    std::int32_t c_int = 0;
    ASSERT_EQ(PropValue_GetAsInt(v.handle(), &c_int), PROP_S_OK);
    EXPECT_EQ(c_int, -2);
    v.set(std::int64_t{-3});
    std::int64_t c_int64 = 0;
    ASSERT_EQ(PropValue_GetAsInt64(v.handle(), &c_int64), PROP_S_OK);
    EXPECT_EQ(c_int64, -3);
    v.set(true);
    PropBool c_bool = 0;
    ASSERT_EQ(PropValue_GetAsBOOL(v.handle(), &c_bool), PROP_S_OK);
    EXPECT_EQ(c_bool, 1);
    v.set(0.25);
    double c_double = 0;
    // A floating-point value is stored as the eight bytes of the double itself. memcpy reads them
    // back without assumptions about the alignment of the buffer.
    std::memcpy(&c_double, v.record().data, sizeof c_double);
    EXPECT_EQ(c_double, 0.25);

    v.set(Rgb{4, 5, 6});
    // b is the last of the three bytes, so it shows that the whole width was stored and not just
    // the beginning.
    EXPECT_EQ(v.get<Rgb>().b, 6);
    v.set(Stamp{77});
    EXPECT_EQ(v.get<Stamp>().ticks, 77);
}

TEST(CppReads, TextRoundTripsAndReadsStringsSetFromC)
{
    pt::Record r;
    // The explicit length is needed: without it the constructor would stop at the embedded null
    // character and the text would be just "a".
    const std::string with_nul("a\0b", 3);
    r.set(1, with_nul);
    EXPECT_EQ(r.get<std::string>(1), with_nul);
    // Empty text is still content: it reads back as a string, whereas an empty value would be
    // refused.
    r.set(2, "");
    EXPECT_EQ(r.get<std::string_view>(2), "");
    const std::u16string wide = u"\u00e9t\u00e9 \u4e2d";
    r.set(3, wide);
    EXPECT_EQ(r.get<std::u16string>(3), wide);
    EXPECT_EQ(r.get<std::u16string_view>(3), wide);

    // C readers get terminated strings.
    char* narrow = nullptr;
    // The temporary Value goes at the end of the statement, but the record still holds the same
    // value object. The text must not be used after key 1 is rewritten.
    ASSERT_EQ(PropValue_GetAsPSTR(r.get<pt::Value>(1).handle(), &narrow), PROP_S_OK);
    // The three characters a, null and b take the indexes 0 to 2, so index 3 is the terminator
    // that the stored text has beyond its own length.
    EXPECT_EQ(narrow[3], '\0');
    PropWChar* w = nullptr;
    ASSERT_EQ(PropValue_GetAsPWSTR(r.get<pt::Value>(3).handle(), &w), PROP_S_OK);
    EXPECT_EQ(w[wide.size()], 0);

    // Set from C: with its terminator (size 0), and an exact size without one.
    const char* text = "from C";
    pt::Value terminated;
    ASSERT_EQ(PropValue_SetValue(terminated.handle(), PROP_TYPE_STRING, &text, 0), PROP_S_OK);
    EXPECT_EQ(terminated.get<std::string_view>(), "from C");
    pt::Value exact;
    // Four of the six characters are taken and the fifth is a space, not a terminator. The length
    // of the result must therefore come from the given size.
    ASSERT_EQ(PropValue_SetValue(exact.handle(), PROP_TYPE_STRING, &text, 4), PROP_S_OK);
    EXPECT_EQ(exact.get<std::string_view>(), "from");

#if defined(_WIN32)
    // wchar_t has 16 bits on Windows, so wide text shares the id of 16-bit text and can be read
    // back as either type.
    r.set(4, std::wstring_view(L"wide"));
    EXPECT_EQ(r.get<pt::Value>(4).type(), PROP_TYPE_WSTRING);
    EXPECT_EQ(r.get<std::wstring>(4), L"wide");
    EXPECT_EQ(r.get<std::u16string>(4), u"wide");
#endif
}

// ---- Iteration -----------------------------------------------------------------

TEST(CppIteration, KeysFollowTheEnumerationAndCloseIt)
{
    pt::Record map;
    EXPECT_TRUE(map.keys().empty());
    // The keys go in as 40, 2 and the maximum, and must come out in ascending order. The maximum
    // is an ordinary key and must not be taken for an end marker.
    for (std::uint64_t k : {std::uint64_t{40}, std::uint64_t{2}, ~std::uint64_t{0}})
        map.set(k, 1);
    EXPECT_EQ(map.keys(), (std::vector<std::uint64_t>{2, 40, ~std::uint64_t{0}}));

    pt::Record fixed = pt::Record::fixed();
    EXPECT_TRUE(fixed.keys().empty());
    // Writing slot 3 first makes four slots at once; slot 1 is then filled in, and 0 and 2 stay
    // null.
    fixed.set(3, 1);
    fixed.set(1, 1);
    EXPECT_EQ(fixed.keys(), (std::vector<std::uint64_t>{1, 3})); // not the null slots 0 and 2
    EXPECT_EQ(fixed.size(), 4u);
    for (const std::uint64_t k : fixed.keys())
        EXPECT_EQ(fixed.get<int>(k), 1);
    ASSERT_EQ(Property_SetValue(map.handle(), 7, nullptr), PROP_S_OK); // a null entry
    // The null entry 7 is skipped here although size counts it, so the number of keys can be lower
    // than the size.
    EXPECT_EQ(map.keys(), (std::vector<std::uint64_t>{2, 40, ~std::uint64_t{0}}));
    EXPECT_EQ(map.size(), 4u);

    // Every enumeration was ended: a new one starts at index 0 again.
    for (const pt::Record& r : {map, fixed}) {
        // The braced list holds copies of the handles, not clones, so these are the same objects
        // that keys() has walked, with whatever enumeration state it left.
        std::uint64_t index = 99, key = 0;
        ASSERT_EQ(Property_EnumKeysBegin(r.handle(), &index, &key), PROP_S_OK);
        EXPECT_EQ(index, 0u);
        Property_EnumKeysEnd(r.handle(), index);
    }
}

// The fixture has no state. It only lets each typed test run once with a List and once with an
// Array, so such a test may use nothing that just one of them offers.
template <class Seq>
class CppSequence : public ::testing::Test {
};
using SequenceTypes = ::testing::Types<pt::List, pt::Array>;
// The suite has to be set up before the first TYPED_TEST that names it.
TYPED_TEST_SUITE(CppSequence, SequenceTypes);

TYPED_TEST(CppSequence, PositionalAccessAndIterators)
{
    TypeParam seq;
    EXPECT_TRUE(seq.empty());
    EXPECT_EQ(seq.begin(), seq.end());
    for (std::int64_t k : {10, 20, 30})
        seq.push_back(IntRecord(k));
    // A null item takes a position like any other: it counts in the size and the iterators visit
    // it.
    seq.push_back(pt::Record::adopt(nullptr)); // a null item
    EXPECT_EQ(seq.size(), 4u);

    std::vector<PropHandle> walked;
    for (const pt::Record& r : seq)
        walked.push_back(r.handle());
    ASSERT_EQ(walked.size(), 4u);
    EXPECT_EQ(walked[3], nullptr);
    EXPECT_EQ(std::distance(seq.begin(), seq.end()), 4);
    // The test of r comes first because get on a null item would throw out of std::find_if.
    const auto it = std::find_if(seq.begin(), seq.end(),
                                 [](const pt::Record& r) { return r && r.get<std::int64_t>(0) == 20; });
    EXPECT_EQ(it.position(), 1u);
    // The type of the item depends on TypeParam here, so the word template is needed for the
    // compiler to read the < as the start of template arguments.
    EXPECT_EQ(it->template get<std::int64_t>(0), 20);
    EXPECT_EQ((*it).handle(), seq[1].handle());
    auto post = seq.begin();
    // The old position is returned while post itself moves on, which the next line checks.
    EXPECT_EQ(post++, seq.begin());
    EXPECT_EQ(post, std::next(seq.begin()));

    EXPECT_EQ(seq.at(2).template get<std::int64_t>(0), 30);
    // With 4 items, index 4 is one past the last. at throws the standard exception for it, while
    // the subscript passes on the library's refusal as pt::error.
    EXPECT_THROW(seq.at(4), std::out_of_range);
    EXPECT_PT_ERROR(seq[4], PROP_E_INVALIDARG);
    EXPECT_EQ(seq.front().template get<std::int64_t>(0), 10);
    // The last item is null and is returned as such, without an exception. Only an empty sequence
    // makes back throw, as checked at the end.
    EXPECT_FALSE(seq.back());

    // The null item is replaced first, giving 10, 20, 30, 40. Erasing position 0 leaves the three
    // keys expected below, and Keys0 can read them because no null is left.
    seq.set(3, IntRecord(40));
    seq.erase(0);
    EXPECT_EQ(Keys0(seq), (std::vector<std::int64_t>{20, 30, 40}));
    // Erasing through an iterator returns one to the item that moved up: 20 goes and 30 now stands
    // at position 0.
    auto next = seq.erase(seq.begin());
    EXPECT_EQ(next->template get<std::int64_t>(0), 30);
    // Two items are left at this point, so 5 is out of range both for erase and for set.
    EXPECT_PT_ERROR(seq.erase(5), PROP_E_INVALIDARG);
    EXPECT_PT_ERROR(seq.set(5, IntRecord(1)), PROP_E_INVALIDARG);
    seq.clear();
    EXPECT_EQ(seq.size(), 0u);
    EXPECT_PT_ERROR(seq.front(), PROP_E_INVALIDARG);
    EXPECT_PT_ERROR(seq.back(), PROP_E_INVALIDARG);
}

TYPED_TEST(CppSequence, ItemsAreSharedNotCopied)
{
    TypeParam seq;
    pt::Record item = IntRecord(1);
    seq.push_back(item);
    EXPECT_EQ(seq[0], item);
    // One reference is held by item and one by the sequence; the temporary from seq[0] has already
    // released its own.
    EXPECT_EQ(RefCount(item.handle()), 2);
    // The change is made through item and read through the sequence, which works only because
    // push_back stores the object itself. Record::set would have stored a private copy of a
    // container.
    item.set(0, std::int64_t{2});
    EXPECT_EQ(seq[0].template get<std::int64_t>(0), 2);
    seq.clear();
    EXPECT_EQ(RefCount(item.handle()), 1);
}

TEST(CppIteration, ListFrontAndArraySize)
{
    pt::List list;
    list.push_back(IntRecord(2));
    list.push_front(IntRecord(1));
    EXPECT_EQ(Keys0(list), (std::vector<std::int64_t>{1, 2}));
    EXPECT_EQ(list.back().get<std::int64_t>(0), 2);
    list.push_back(pt::Record::adopt(nullptr));
    EXPECT_PT_ERROR(list.erase(2), PROP_E_INVALIDHANDLE); // the C call keeps a null item
    EXPECT_EQ(list.size(), 3u);

    pt::Array array;
    array.reserve(10);
    // reserve makes room without changing the size, so the size becomes 3 here and not 13. The new
    // slots are null.
    array.resize(3);
    EXPECT_EQ(array.size(), 3u);
    EXPECT_FALSE(array[2]);
    array.erase(2); // an array removes null slots
    EXPECT_EQ(array.size(), 2u);
}

// ---- Sorting -------------------------------------------------------------------

struct Tantrum {
    // The type is not derived from std::exception, so a handler for standard exceptions alone
    // would not carry it across the sort. The number shows that the exception caught is the one
    // thrown.
    int after;
};

// Seq cannot be deduced from the arguments, so callers have to name it. The items keep the order
// of ks.
template <class Seq>
Seq Numbers(std::initializer_list<std::int64_t> ks)
{
    Seq seq;
    for (std::int64_t k : ks)
        seq.push_back(IntRecord(k));
    return seq;
}

// The set ignores the order but counts duplicates, so it shows a lost or doubled item after a
// sort. It holds raw handles and takes no references, which leaves the counts under test as they
// are.
std::multiset<PropHandle> Handles(const pt::List& l)
{
    std::multiset<PropHandle> out;
    for (const pt::Record& r : l)
        out.insert(r.handle());
    return out;
}
std::multiset<PropHandle> Handles(const pt::Array& a)
{
    std::multiset<PropHandle> out;
    for (const pt::Record& r : a)
        out.insert(r.handle());
    return out;
}

TYPED_TEST(CppSequence, SortTakesCallablesWithCaptures)
{
    TypeParam seq = Numbers<TypeParam>({5, 3, 9, 1, 7});
    int calls = 0;
    // The direction is read from a captured variable, so the descending result shows that the
    // callable's own state reaches each comparison.
    bool descending = true;
    seq.sort([&](const pt::Record& a, const pt::Record& b) {
        ++calls;
        const auto x = a.get<std::int64_t>(0), y = b.get<std::int64_t>(0);
        return descending ? x > y : x < y;
    });
    EXPECT_GT(calls, 0);
    EXPECT_EQ(Keys0(seq), (std::vector<std::int64_t>{9, 7, 5, 3, 1}));

    // A function object held as const, and a null item, which arrives null.
    seq.push_back(pt::Record::adopt(nullptr));
    // Null comes before anything else, and two nulls or two records are equivalent, which keeps
    // this a valid strict ordering. The null test also means that get is never called on a null
    // item.
    const auto nulls_first = [](const pt::Record& a, const pt::Record& b) {
        return !a && b;
    };
    seq.sort(nulls_first);
    // Only the first place is settled by this ordering. The records behind it are all equivalent,
    // so their order is not checked.
    EXPECT_FALSE(seq[0]);
}

TYPED_TEST(CppSequence, ExceptionFromTheOrderingIsRethrownWithEveryItemKept)
{
    TypeParam seq = Numbers<TypeParam>({8, 6, 7, 5, 3, 0, 9, 2, 4, 1});
    const std::multiset<PropHandle> before = Handles(seq);
    // The counts come out in the order of the set and not of the sequence. Two results for the
    // same set can therefore be compared position by position.
    const auto counts_of = [](const std::multiset<PropHandle>& handles) {
        std::vector<int32_t> out;
        for (PropHandle h : handles)
            out.push_back(RefCount(h));
        return out;
    };
    const std::vector<int32_t> counts = counts_of(before);

    for (const int after : {0, 1, 5, 8}) { // any sort of 10 items asks at least 9 times
        SCOPED_TRACE(after);
        LiveBlocks blocks;
        // The exception is kept until the sort has returned, and the sort may ask for more
        // comparisons meanwhile. Those have to be answered without calling the callable again.
        int calls = 0, calls_after_throw = 0;
        bool thrown = false;
        try {
            seq.sort([&](const pt::Record& a, const pt::Record& b) {
                if (thrown)
                    ++calls_after_throw;
                // The old count is compared, so the throw comes on call after + 1: 0 throws on the
                // first call and 8 on the ninth, which a sort of 10 items is sure to reach.
                if (calls++ == after) {
                    thrown = true;
                    throw Tantrum{after};
                }
                return a.get<std::int64_t>(0) < b.get<std::int64_t>(0);
            });
            ADD_FAILURE() << "the exception did not arrive";
        } catch (const Tantrum& t) {
            EXPECT_EQ(t.after, after);
        }
        EXPECT_EQ(calls_after_throw, 0) << "the callable was called after it threw";
        EXPECT_EQ(seq.size(), before.size());
        // An interrupted sort may leave the items in any order, so the handles are compared
        // without regard to it.
        EXPECT_EQ(Handles(seq), before);
        EXPECT_EQ(counts_of(before), counts);
        EXPECT_NO_LEAK(blocks);
    }

    // Standard exceptions keep their type, and the next sort works as usual.
    EXPECT_THROW(seq.sort([](const pt::Record&, const pt::Record&) -> bool { throw std::length_error("x"); }),
                 std::length_error);
    seq.sort([](const pt::Record& a, const pt::Record& b) {
        return a.get<std::int64_t>(0) < b.get<std::int64_t>(0);
    });
    EXPECT_EQ(Keys0(seq), (std::vector<std::int64_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
}

// The library refuses changes to a container while it is sorted: the refusal
// reaches the callable as proptree::error, and leaves the sort as any other
// exception does.
TYPED_TEST(CppSequence, ChangingTheSortedContainerThrowsTheRefusal)
{
    TypeParam seq = Numbers<TypeParam>({4, 2, 3, 1});
    const std::multiset<PropHandle> before = Handles(seq);
    try {
        // push_back throws on the first comparison, so the return statement is not reached and
        // only satisfies the declared result type.
        seq.sort([&](const pt::Record&, const pt::Record&) -> bool {
            seq.push_back(pt::Record());
            return false;
        });
        ADD_FAILURE() << "the refusal did not arrive";
    } catch (const pt::error& e) {
        EXPECT_EQ(e.code(), PROP_E_INVALIDARG);
    }
    // The refused push must have added nothing, and the sort must have kept the four items it
    // started with.
    EXPECT_EQ(Handles(seq), before);
    seq.push_back(pt::Record()); // and once the sort is over, it works
    EXPECT_EQ(seq.size(), before.size() + 1);
}

TEST(CppSorting, OrderingsMaySortOtherContainersNested)
{
    pt::List outer = Numbers<pt::List>({3, 1, 2});
    pt::Array inner = Numbers<pt::Array>({6, 4, 5});
    int inner_sorts = 0;
    std::vector<std::int64_t> seen_by_outer;
    outer.sort([&](const pt::Record& a, const pt::Record& b) {
        // Each comparison sorts another container in the opposite order
        // first; afterwards this callable must be the one in force again.
        inner.sort([&](const pt::Record& x, const pt::Record& y) {
            // The inner order is descending and the outer one ascending. If the nested sort left
            // its own callable in force, the outer list would not come out as 1, 2, 3.
            return x.get<std::int64_t>(0) > y.get<std::int64_t>(0);
        });
        ++inner_sorts;
        // The key is recorded after the nested sort has returned, which is when a mix-up of the
        // two callables or their items would show.
        seen_by_outer.push_back(a.get<std::int64_t>(0));
        return a.get<std::int64_t>(0) < b.get<std::int64_t>(0);
    });
    EXPECT_EQ(Keys0(outer), (std::vector<std::int64_t>{1, 2, 3}));
    EXPECT_EQ(Keys0(inner), (std::vector<std::int64_t>{6, 5, 4}));
    EXPECT_EQ(static_cast<size_t>(inner_sorts), seen_by_outer.size());
    EXPECT_GT(inner_sorts, 0);
    // The outer keys are 1 to 3 and the inner ones 4 to 6. As the ranges do not overlap, a stray
    // item is recognized by its key alone.
    for (std::int64_t k : seen_by_outer)
        EXPECT_TRUE(k >= 1 && k <= 3) << "the outer callable saw an inner item";

    // An exception out of the nested sort leaves the outer one the same way.
    const auto before = Handles(outer);
    EXPECT_THROW(outer.sort([&](const pt::Record&, const pt::Record&) {
        // Three items need at least one comparison, so the nested sort throws the first time the
        // outer callable runs. The exception then has to pass through both sorts.
        inner.sort([](const pt::Record&, const pt::Record&) -> bool { throw Tantrum{1}; });
        return true;
    }),
                 Tantrum);
    EXPECT_EQ(Handles(outer), before);
    EXPECT_EQ(inner.size(), 3u);
}

// ---- dump ----------------------------------------------------------------------

TEST(CppDump, DrawsTheTreeIndented)
{
    pt::Record person;
    person.set(1, "Ada \"A.\"");
    person.set(2, std::int64_t{1815});
    // The 16-bit number is widened to 4 bytes when stored, so it is drawn with id 3 and keeps its
    // sign.
    person.set(3, std::int16_t{-3});
    person.set(4, Rgb{1, 2, 0xAB});
    person.set(5, std::u16string_view(u"L\u00f6"));
    pt::List friends = Numbers<pt::List>({1, 2});
    friends.push_back(pt::Record::adopt(nullptr));
    // The same list is stored twice to show the difference: the copy is drawn with all its items,
    // while the shared one gets a single line and is not entered.
    person.set(6, friends);
    person.set(7, pt::shared(friends));
    // An empty value is drawn as "empty", while the null entry stored under key 10 below is drawn
    // as "null".
    person.put(8, pt::Value());
    pt::Record slots = pt::Record::fixed();
    // Writing slot 1 makes two slots, so the picture also has to show slot 0, which is null.
    slots.set(1, true);
    pt::Array array;
    array.push_back(slots);
    person.set(9, array);
    ASSERT_EQ(Property_SetValue(person.handle(), 10, nullptr), PROP_S_OK);
    pt::Value bytes;
    // Memory allocated without naming a type gives a value of raw bytes, drawn with id 7. Its
    // content is written through the buffer.
    ASSERT_EQ(PropValue_AllocMem(bytes.handle(), 3), PROP_S_OK);
    void* buffer = nullptr;
    ASSERT_EQ(PropValue_GetBuffer(bytes.handle(), &buffer), PROP_S_OK);
    std::memcpy(buffer, "\x01\x02\xff", 3);
    person.put(11, bytes);

    // The text is compared character for character: two spaces for each level, brackets around
    // positions but not around keys, and "1 key" beside "11 keys". Key 10 is drawn and counted
    // although it holds null, which keys() would have skipped.
    EXPECT_EQ(pt::dump(person),
              "record (map, 11 keys)\n"
              "  1: \"Ada \\\"A.\\\"\"\n"
              "  2: 1815 (id 5)\n"
              "  3: -3 (id 3)\n"
              "  4: 0xab0201 (id 18)\n"
              "  5: u\"L\xc3\xb6\"\n" // UTF-8, as the picture is
              "  6: list (3 items)\n"
              "    [0] record (map, 1 key)\n"
              "      0: 1 (id 5)\n"
              "    [1] record (map, 1 key)\n"
              "      0: 2 (id 5)\n"
              "    [2] null\n"
              "  7: shared (id 17)\n"
              "  8: empty\n"
              "  9: array (1 item)\n"
              "    [0] record (fixed, 2 slots)\n"
              "      0: null\n"
              "      1: true (id 1)\n"
              "  10: null\n"
              "  11: bytes (3, id 7) 01 02 ff\n");
    EXPECT_EQ(person.size(), 11u) << "dump inserted a key";

    // Drawn on its own, the list starts at the left margin, so the indentation depends on the
    // depth within the drawn object.
    EXPECT_EQ(pt::dump(friends), "list (3 items)\n"
                                 "  [0] record (map, 1 key)\n"
                                 "    0: 1 (id 5)\n"
                                 "  [1] record (map, 1 key)\n"
                                 "    0: 2 (id 5)\n"
                                 "  [2] null\n");
    EXPECT_EQ(pt::dump(pt::Array()), "array (0 items)\n");
    EXPECT_EQ(pt::dump(person.get<pt::Value>(2)), "1815 (id 5)\n");
    EXPECT_EQ(pt::dump(pt::Record::adopt(nullptr)), "null\n");
}

TEST(CppErrors, ErrorCarriesTheCodeAndNamesIt)
{
    const pt::error e(PROP_E_INVALIDSIZE, "here");
    EXPECT_EQ(e.code(), PROP_E_INVALIDSIZE);
    // The text is the given context, a colon and the name of the code.
    EXPECT_EQ(std::string(e.what()), "here: PROP_E_INVALIDSIZE");
    const std::runtime_error& base = e;
    EXPECT_NE(std::string(base.what()).find("INVALIDSIZE"), std::string::npos);
    // A code that the table does not know gives a fixed text, so the result can be printed without
    // a null check.
    EXPECT_STREQ(pt::error::code_name(0x1234u), "unknown result");
    try {
        pt::Value v;
        // A new Value is a live object without content, so the code is PROP_E_INVALIDARG. A
        // moved-from Value would give PROP_E_INVALIDHANDLE instead.
        v.get<int>();
        ADD_FAILURE();
    } catch (const pt::error& caught) {
        EXPECT_EQ(caught.code(), PROP_E_INVALIDARG);
        EXPECT_NE(std::string(caught.what()).find("PROP_E_INVALIDARG"), std::string::npos);
    }
}

} // namespace
