// Runs the C cases of typed_helpers_check.c (the helpers of proptree_typed.h
// used from C89) and turns each failed check into a test failure; then the
// helpers and the C++ layer read what the other stored.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

#include "proptree.hpp"
#include "proptree_typed.h"

extern "C" {
typedef void (*TypedReport)(const char* name, const char* what, int line);
int proptree_typed_round_trips(TypedReport report);
int proptree_typed_objects(TypedReport report);
int proptree_typed_refusals(TypedReport report);
int proptree_typed_wrong_handles(TypedReport report);
int proptree_typed_records_and_sorts(TypedReport report);

static void typed_report(const char* name, const char* what, int line)
{
    ADD_FAILURE() << "typed_helpers_check.c:" << line << ": [" << name << "] " << what;
}
}

TEST(TypedHelpers, RoundTripEachTypeUnderItsId) { EXPECT_GT(proptree_typed_round_trips(typed_report), 0); }
TEST(TypedHelpers, CopiesAndSharesByKind) { EXPECT_GT(proptree_typed_objects(typed_report), 0); }
TEST(TypedHelpers, RefuseWhatTheRawCallsTakeBadlyAndChangeNothing) { EXPECT_GT(proptree_typed_refusals(typed_report), 0); }
TEST(TypedHelpers, AnswerForTheValueHandleFirst) { EXPECT_GT(proptree_typed_wrong_handles(typed_report), 0); }
TEST(TypedHelpers, RecordHelpersAndSortsWithAContextFromC89) { EXPECT_GT(proptree_typed_records_and_sorts(typed_report), 0); }

// The C helpers and the C++ layer give each number type the same id, so a
// number stored by one reads back exactly through the other, and each
// refuses what the other stored for another type.
namespace {

namespace pt = proptree;

TEST(TypedHelpers, NumbersCrossBetweenTheCHelpersAndTheCppLayer)
{
    const std::int64_t ints[] = {0, -1, 4294967295LL, std::numeric_limits<std::int64_t>::min(),
                                 std::numeric_limits<std::int64_t>::max()};
    const std::uint64_t uints[] = {0, 1ULL << 63, std::numeric_limits<std::uint64_t>::max()};
    const double doubles[] = {1.5, -0.0, 1e300, std::numeric_limits<double>::denorm_min()};
    pt::Value v;
    for (std::int64_t x : ints) {
        ASSERT_EQ(PropTyped_SetInt64(v.handle(), x), PROP_S_OK);
        EXPECT_EQ(v.type(), PROP_TYPE_INLINE8_5);
        EXPECT_EQ(v.get<std::int64_t>(), x);
        std::int64_t back = 7;
        v.set(x);
        ASSERT_EQ(PropTyped_GetInt64(v.handle(), &back), PROP_S_OK);
        EXPECT_EQ(back, x);
    }
    for (std::uint64_t x : uints) {
        ASSERT_EQ(PropTyped_SetUInt64(v.handle(), x), PROP_S_OK);
        EXPECT_EQ(v.type(), PROP_TYPE_INLINE8_6);
        EXPECT_EQ(v.get<std::uint64_t>(), x);
        std::uint64_t back = 7;
        v.set(x);
        ASSERT_EQ(PropTyped_GetUInt64(v.handle(), &back), PROP_S_OK);
        EXPECT_EQ(back, x);
    }
    for (double x : doubles) {
        ASSERT_EQ(PropTyped_SetDouble(v.handle(), x), PROP_S_OK);
        EXPECT_EQ(v.type(), PROP_TYPE_INLINE8_9);
        const double read = v.get<double>();
        EXPECT_EQ(std::memcmp(&read, &x, sizeof x), 0) << x; // bit for bit: -0.0 stays negative
        double back = 7;
        v.set(x);
        ASSERT_EQ(PropTyped_GetDouble(v.handle(), &back), PROP_S_OK);
        EXPECT_EQ(std::memcmp(&back, &x, sizeof x), 0) << x;
    }
    ASSERT_EQ(PropTyped_SetDouble(v.handle(), 1.5), PROP_S_OK);
    EXPECT_EQ(pt::dump(v), "1.5 (id 9)\n");

    // Each side refuses the other's other types, with nothing written.
    std::int64_t i = 7;
    double d = 7;
    v.set(1.5);
    EXPECT_EQ(PropTyped_GetInt64(v.handle(), &i), PROP_E_INVALIDARG);
    v.set(std::int32_t(-1)); // id 3: a 32-bit number, not a 64-bit one for the C helper
    EXPECT_EQ(PropTyped_GetInt64(v.handle(), &i), PROP_E_INVALIDARG);
    EXPECT_EQ(i, 7);
    v.set(std::uint64_t(1) << 63);
    EXPECT_EQ(PropTyped_GetDouble(v.handle(), &d), PROP_E_INVALIDARG);
    EXPECT_EQ(d, 7);
    ASSERT_EQ(PropTyped_SetDouble(v.handle(), 0.5), PROP_S_OK);
    EXPECT_THROW(v.get<std::int64_t>(), pt::error); // 0.5 is no integer
}

TEST(TypedHelpers, StringsAndObjectsCrossBetweenTheCHelpersAndTheCppLayer)
{
    pt::Value v;
    ASSERT_EQ(PropTyped_SetString(v.handle(), "Ada"), PROP_S_OK);
    EXPECT_EQ(v.get<std::string>(), "Ada");
    const char* text = nullptr;
    std::uint64_t length = 0;
    v.set(std::string("Grace"));
    ASSERT_EQ(PropTyped_GetString(v.handle(), &text, &length), PROP_S_OK);
    EXPECT_EQ(std::string(text, length), "Grace");

    static const PropWChar wide[] = {0x41, 0x263A, 0};
    ASSERT_EQ(PropTyped_SetWString(v.handle(), wide), PROP_S_OK);
    EXPECT_EQ(v.get<std::u16string>(), std::u16string(u"A\u263A"));

    // A record the C++ layer shares (id 17) is a record for the C getter; a
    // record the C helper shares is the same object for the layer.
    pt::Record r;
    r.set(1, 42);
    v.set(pt::shared(r));
    PropHandle got = nullptr;
    ASSERT_EQ(PropTyped_GetRecord(v.handle(), &got), PROP_S_OK);
    EXPECT_EQ(got, r.handle());
    pt::List l;
    ASSERT_EQ(PropTyped_SetListShared(v.handle(), l.handle()), PROP_S_OK);
    EXPECT_EQ(v.get<pt::List>(), l);
    ASSERT_EQ(PropTyped_SetRecordCopy(v.handle(), r.handle()), PROP_S_OK);
    const pt::Record copy = v.get<pt::Record>();
    EXPECT_NE(copy, r);
    EXPECT_EQ(copy.get<int>(1), 42);
}

} // namespace
