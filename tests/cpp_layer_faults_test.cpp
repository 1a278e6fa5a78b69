// The C++ layer on the inputs that used to break it: nullptr and null string
// pointers, numbers read back as other numbers, dump on deep structures, and
// the texts of its errors.
#include <gtest/gtest.h>

#include <pthread.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "proptree.hpp"
#include "support/test_util.h"

namespace pt = proptree;

namespace {

// The signed one-byte base lets the tables test both sign and range: -1 must come back as -1,
// while a stored 200 does not fit because int8 ends at 127.
enum class Shade : std::int8_t { dark = -1, light = 1 };

// Turns whatever a read gave back into text, so that rows reading different types can share one
// expected column. The branch is picked at compile time, and the order matters: bool also
// satisfies to_string, which would print true as "1".
template <class T>
std::string Text(T x)
{
    if constexpr (std::is_same_v<T, bool>) {
        return x ? "true" : "false";
    } else if constexpr (std::is_enum_v<T>) {
        // A scoped enum does not convert by itself, so it is cast. long long keeps the sign, so
        // Shade::dark prints as "-1".
        return std::to_string(static_cast<long long>(x));
    } else if constexpr (std::is_floating_point_v<T>) {
        // NaN and infinity are spelled out by hand because the C library may print NaN with a sign
        // or extra characters, and the tables compare exact text.
        if (std::isnan(x))
            return "nan";
        if (std::isinf(x))
            return x > 0 ? "inf" : "-inf";
        char buf[40];
        // Seventeen significant digits tell any two doubles apart, so a read that is off in the
        // last bit shows up as different text. The longest result, such as
        // -1.7976931348623157e+308, is 24 characters, well inside the buffer. A float widens to
        // double without change.
        std::snprintf(buf, sizeof buf, "%.17g", static_cast<double>(x));
        return buf;
    } else {
        // Integers narrower than int are promoted first, so an int8 prints as a number and not as
        // a character.
        return std::to_string(x);
    }
}

// What get<T> answers, as text, or "refused" for PROP_E_INVALIDARG.
using Reader = std::function<std::string(const pt::Value&)>;
// Wraps a typed get<T> in one common function type, so a table can hold readers for int8, double,
// bool and Shade side by side. Exceptions other than pt::error pass through to the test.
template <class T>
Reader As()
{
    return [](const pt::Value& v) -> std::string {
        try {
            return Text(v.get<T>());
        } catch (const pt::error& e) {
            // A different error code gives "error" and its number, which matches no expected text.
            // Failing for the wrong reason therefore does not count as a refusal.
            return e.code() == PROP_E_INVALIDARG ? "refused" : "error " + std::to_string(e.code());
        }
    };
}

using Writer = std::function<void(pt::Value&)>;
// The lambda keeps its own copy of x and stores it when the row runs, through the type that x had
// in the table. Set(1) and Set(1.0) therefore exercise different stores.
template <class T>
Writer Set(T x)
{
    return [x](pt::Value& v) { v.set(x); };
}

// Content as C code stores it: `size` bytes of `x` under `id`.
template <class T>
Writer FromC(std::int32_t id, T x, std::uint64_t size = sizeof(T))
{
    // The fatal assertion needs a function returning void, which Writer is. On failure it leaves
    // just this lambda, so the calling test goes on to its read. `size` must not exceed sizeof(T),
    // since the bytes are taken from the captured x.
    return [=](pt::Value& v) { ASSERT_EQ(PropValue_SetValue(v.handle(), id, &x, size), PROP_S_OK); };
}

// Passes when the statement throws pt::error with the expected code. It reports failures without
// ending the test, so checks after it can still show whether the refused call changed anything.
// The do/while form makes it behave as a single statement after an if.
#define EXPECT_PT_ERROR(statement, expected)                                      \
    do {                                                                          \
        try {                                                                     \
            statement;                                                            \
            ADD_FAILURE() << #statement " did not throw";                         \
        } catch (const pt::error& e) {                                            \
            EXPECT_EQ(e.code(), (expected)) << #statement ": " << e.what();       \
        }                                                                         \
    } while (0)

// ---- nullptr and null string pointers ---------------------------------------

TEST(CppFaults, NullptrStoresAnEmptyValue)
{
    // Both storage modes run through the same steps, since a key in a fixed record and one in a
    // map record must treat nullptr alike.
    for (const bool fixed : {false, true}) {
        SCOPED_TRACE(fixed ? "fixed mode" : "map mode");
        pt::Record r = fixed ? pt::Record::fixed() : pt::Record();
        r.set(1, "old");
        // Overwriting a string shows that nullptr replaces the content and does not erase the key:
        // contains stays true and the type becomes empty.
        r.set(1, nullptr);
        EXPECT_TRUE(r.contains(1));
        EXPECT_EQ(r.get<pt::Value>(1).type(), PROP_TYPE_EMPTY);
        EXPECT_TRUE(r.get<pt::Value>(1).empty());
        // Naming the empty id outright is accepted too, as it agrees with what nullptr stores.
        r.set(2, nullptr, PROP_TYPE_EMPTY);
        EXPECT_EQ(r.get<pt::Value>(2).type(), PROP_TYPE_EMPTY);
    }
    pt::Value v;
    v.set(7);
    v.set(nullptr);
    EXPECT_TRUE(v.empty());
    v.set(7);
    // An id that holds a number cannot take nullptr. The refusal must come before the old content
    // is dropped, so the 7 is still readable afterwards.
    EXPECT_PT_ERROR(v.set(nullptr, PROP_TYPE_INLINE8_5), PROP_E_INVALIDARG);
    EXPECT_EQ(v.get<int>(), 7);
}

TEST(CppFaults, NullStringPointersAreRefusedAndChangeNothing)
{
    // The casts matter: a bare nullptr has its own type and would store an empty value, as the
    // test above expects. A typed null pointer claims to be text and must be refused. Non-const
    // pointers get their own rows so that they cannot slip into another overload.
    const struct {
        const char* what;
        std::function<void(pt::Record&)> set;
    } cases[] = {
        {"const char*", [](pt::Record& r) { r.set(1, static_cast<const char*>(nullptr)); }},
        {"char*", [](pt::Record& r) { r.set(1, static_cast<char*>(nullptr)); }},
        {"const char16_t*", [](pt::Record& r) { r.set(1, static_cast<const char16_t*>(nullptr)); }},
        {"char16_t*", [](pt::Record& r) { r.set(1, static_cast<char16_t*>(nullptr)); }},
        {"const char* with id", [](pt::Record& r) { r.set(1, static_cast<const char*>(nullptr), PROP_TYPE_STRING); }},
#if defined(_WIN32)
        {"const wchar_t*", [](pt::Record& r) { r.set(1, static_cast<const wchar_t*>(nullptr)); }},
#endif
    };
    for (const bool fixed : {false, true}) {
        pt::Record r = fixed ? pt::Record::fixed() : pt::Record();
        r.set(1, "old");
        // Taken before the refusals, to compare the whole value afterwards and not just its text.
        const pt::Value kept = r.get<pt::Value>(1);
        for (const auto& c : cases) {
            SCOPED_TRACE(c.what);
            EXPECT_PT_ERROR(c.set(r), PROP_E_INVALIDARG);
            EXPECT_EQ(r.get<pt::Value>(1), kept);
            EXPECT_EQ(r.get<std::string>(1), "old");
            // A fixed record counts the positions up to its highest key, so key 1 alone gives 2
            // (keys 0 and 1). A map record counts the stored key, giving 1. A refused set must not
            // change either count.
            EXPECT_EQ(r.size(), fixed ? 2u : 1u);
        }
        // The same refusal on a Value by itself, with no record or key around it.
        pt::Value v;
        v.set("old");
        EXPECT_PT_ERROR(v.set(static_cast<const char*>(nullptr)), PROP_E_INVALIDARG);
        EXPECT_PT_ERROR(v.set(static_cast<const char16_t*>(nullptr)), PROP_E_INVALIDARG);
        EXPECT_EQ(v.get<std::string>(), "old");
    }
}

// ---- numbers --------------------------------------------------------------

constexpr double kTwo53 = 9007199254740992.0;
// Both constants are exact as doubles. Above 2^53 a double can no longer hold every integer. 2^63
// is one more than the largest int64, yet it fits uint64, and its negative is exactly the smallest
// int64.
constexpr double kTwo63 = 9223372036854775808.0;

// Each row stores a number in one type and reads it in another. The read must give the same number
// or be refused; rounding, wrapping and cutting off are all failures. For example, int32 -1 read
// as uint32 is refused and does not become 4294967295.
TEST(CppFaults, ReadsAnswerTheStoredNumberOrRefuse)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // This number needs 64 significant bits and a double has 53, so reading it as a double must be
    // refused; the nearest double is 2^64.
    const std::uint64_t u64max = std::numeric_limits<std::uint64_t>::max();
    // Exactness decides between floating types as well: 1.5 fits a float, but 0.1 as a double is
    // not the value of any float and is refused. Infinity and NaN have float counterparts and
    // pass. For content from C, the id decides: -5 under id 5 converts as a number, while under id
    // 15 the same 8 bytes are simply reread, so as uint64 they give 2^64 - 5, and a 4-byte read is
    // refused.
    const struct {
        const char* what;
        Writer set;
        Reader read;
        const char* want;
    } cases[] = {
        // Integers widen by their sign and narrow when the number fits.
        {"-1 as int64", Set(-1), As<std::int64_t>(), "-1"},
        {"int8 -1 as int64", Set(std::int8_t{-1}), As<std::int64_t>(), "-1"},
        {"int16 -300 as int8", Set(std::int16_t{-300}), As<std::int8_t>(), "refused"},
        {"int32 -1 as uint32", Set(std::int32_t{-1}), As<std::uint32_t>(), "refused"},
        {"int32 -1 as uint64", Set(std::int32_t{-1}), As<std::uint64_t>(), "refused"},
        {"uint32 max as int64", Set(std::uint32_t{0xFFFFFFFFu}), As<std::int64_t>(), "4294967295"},
        {"uint32 max as int32", Set(std::uint32_t{0xFFFFFFFFu}), As<std::int32_t>(), "refused"},
        {"uint8 200 as int8", Set(std::uint8_t{200}), As<std::int8_t>(), "refused"},
        {"uint8 200 as uint8", Set(std::uint8_t{200}), As<std::uint8_t>(), "200"},
        {"int64 2^32+2 as int32", Set(std::int64_t{0x100000002}), As<std::int32_t>(), "refused"},
        {"int64 -2^31 as int32", Set(std::int64_t{-2147483648LL}), As<std::int32_t>(), "-2147483648"},
        {"int64 max as uint64", Set(std::numeric_limits<std::int64_t>::max()), As<std::uint64_t>(),
         "9223372036854775807"},
        {"uint64 max as int64", Set(u64max), As<std::int64_t>(), "refused"},
        {"uint64 max as uint64", Set(u64max), As<std::uint64_t>(), "18446744073709551615"},
        // Integers and floating point meet where the number is the same.
        {"uint64 max as double", Set(u64max), As<double>(), "refused"},
        {"int64 2^53 as double", Set(std::int64_t{1} << 53), As<double>(), "9007199254740992"},
        {"int64 2^53+1 as double", Set((std::int64_t{1} << 53) + 1), As<double>(), "refused"},
        {"int64 2^53+1 as float", Set((std::int64_t{1} << 53) + 1), As<float>(), "refused"},
        {"int64 min as double", Set(std::numeric_limits<std::int64_t>::min()), As<double>(), "-9.2233720368547758e+18"},
        {"1.5 as double", Set(1.5), As<double>(), "1.5"},
        {"1.5 as int64", Set(1.5), As<std::int64_t>(), "refused"},
        {"1.5f as double", Set(1.5f), As<double>(), "1.5"},
        {"1.5 as float", Set(1.5), As<float>(), "1.5"},
        {"0.1 as float", Set(0.1), As<float>(), "refused"},
        {"1e300 as float", Set(1e300), As<float>(), "refused"},
        {"2.0 as int8", Set(2.0), As<std::int8_t>(), "2"},
        {"2^53 as int64", Set(kTwo53), As<std::int64_t>(), "9007199254740992"},
        {"2^63 as int64", Set(kTwo63), As<std::int64_t>(), "refused"},
        {"-2^63 as int64", Set(-kTwo63), As<std::int64_t>(), "-9223372036854775808"},
        {"2^63 as uint64", Set(kTwo63), As<std::uint64_t>(), "9223372036854775808"},
        {"-1.0 as uint32", Set(-1.0), As<std::uint32_t>(), "refused"},
        {"inf as double", Set(inf), As<double>(), "inf"},
        {"inf as float", Set(inf), As<float>(), "inf"},
        {"inf as int64", Set(inf), As<std::int64_t>(), "refused"},
        {"nan as float", Set(nan), As<float>(), "nan"},
        {"nan as int32", Set(nan), As<std::int32_t>(), "refused"},
        // bool is 0 or 1; enumerations are their underlying numbers.
        {"true as int", Set(true), As<int>(), "1"},
        {"1 as bool", Set(1), As<bool>(), "true"},
        {"0u as bool", Set(0u), As<bool>(), "false"},
        {"2 as bool", Set(2), As<bool>(), "refused"},
        {"Shade::dark as int8", Set(Shade::dark), As<std::int8_t>(), "-1"},
        {"-1 as Shade", Set(-1), As<Shade>(), "-1"},
        {"uint8 200 as Shade", Set(std::uint8_t{200}), As<Shade>(), "refused"},
        // Stored by C: the layer's number ids with their widths read as
        // numbers; any other id or width by width only.
        {"C: id 5, as int32", FromC(PROP_TYPE_INLINE8_5, std::int64_t{-5}), As<std::int32_t>(), "-5"},
        {"C: id 9, as float", FromC(PROP_TYPE_INLINE8_9, 0.5), As<float>(), "0.5"},
        {"C: PropBool 2, as bool", FromC(PROP_TYPE_INLINE1, PropBool{2}), As<bool>(), "true"},
        {"C: PropBool 2, as int", FromC(PROP_TYPE_INLINE1, PropBool{2}), As<int>(), "2"},
        {"C: id 15, as int64", FromC(PROP_TYPE_INLINE8_15, std::int64_t{-5}), As<std::int64_t>(), "-5"},
        {"C: id 15, as uint64", FromC(PROP_TYPE_INLINE8_15, std::int64_t{-5}), As<std::uint64_t>(),
         "18446744073709551611"},
        {"C: id 15, as int32", FromC(PROP_TYPE_INLINE8_15, std::int64_t{-5}), As<std::int32_t>(), "refused"},
        {"C: id 16 double, as double", FromC(PROP_TYPE_INLINE8_16, 2.25), As<double>(), "2.25"},
        {"C: id 2, as int16", FromC(PROP_TYPE_INLINE2, std::int16_t{-2}), As<std::int16_t>(), "-2"},
        {"C: id 2, as int32", FromC(PROP_TYPE_INLINE2, std::int16_t{-2}), As<std::int32_t>(), "refused"},
        {"C: id 5 of 4 bytes, as int32", FromC(PROP_TYPE_INLINE8_5, std::int32_t{-7}, 4), As<std::int32_t>(), "-7"},
        {"C: id 5 of 4 bytes, as int64", FromC(PROP_TYPE_INLINE8_5, std::int32_t{-7}, 4), As<std::int64_t>(),
         "refused"},
        {"C: id 18 of 8 bytes, as double", FromC(PROP_TYPE_INLINE_18, 1.5), As<double>(), "1.5"},
    };
    // A new Value for each row keeps content and type id from leaking into the next one.
    for (const auto& c : cases) {
        pt::Value v;
        c.set(v);
        // One side is a std::string, so this compares the characters and not the pointers.
        EXPECT_EQ(c.read(v), c.want) << c.what;
    }
}

// A chosen number id takes the number as that id holds numbers, when it fits;
// any other inline id takes its bytes.
TEST(CppFaults, ChosenNumberIdsConvertExactlyOrRefuse)
{
    // The cases call Record::set with an id chosen by the caller. The number is converted to that
    // id's form: int32 -1 under id 5 grows to 8 bytes and still reads as -1. A number that would
    // change is refused: 2^53 + 1 under id 9 would round to 2^53, and 2^32 is one too large for
    // the 4 bytes of id 4.
    const struct {
        const char* what;
        std::function<void(pt::Record&)> set;
        std::int32_t id;
        // The expected width belongs to the chosen id and not to the source type: a one-byte uint8
        // under id 6 takes 8 bytes.
        std::uint64_t size;
        // A null reader marks a row that must be refused.
        Reader read;
        const char* want;
    } cases[] = {
        {"int32 -1 under id 5", [](pt::Record& r) { r.set(1, std::int32_t{-1}, PROP_TYPE_INLINE8_5); },
         PROP_TYPE_INLINE8_5, 8, As<std::int64_t>(), "-1"},
        {"uint8 7 under id 6", [](pt::Record& r) { r.set(1, std::uint8_t{7}, PROP_TYPE_INLINE8_6); },
         PROP_TYPE_INLINE8_6, 8, As<std::uint64_t>(), "7"},
        {"2 under id 9", [](pt::Record& r) { r.set(1, 2, PROP_TYPE_INLINE8_9); }, PROP_TYPE_INLINE8_9, 8, As<double>(),
         "2"},
        {"2.0 under id 3", [](pt::Record& r) { r.set(1, 2.0, PROP_TYPE_INLINE4_3); }, PROP_TYPE_INLINE4_3, 4,
         As<std::int32_t>(), "2"},
        {"1 under id 1", [](pt::Record& r) { r.set(1, 1, PROP_TYPE_INLINE1); }, PROP_TYPE_INLINE1, 1, As<bool>(),
         "true"},
        {"int64 5 under id 16", [](pt::Record& r) { r.set(1, std::int64_t{5}, PROP_TYPE_INLINE8_16); },
         PROP_TYPE_INLINE8_16, 8, As<std::int64_t>(), "5"},
        {"int16 under id 2", [](pt::Record& r) { r.set(1, std::int16_t{-4}, PROP_TYPE_INLINE2); }, PROP_TYPE_INLINE2,
         2, As<std::int16_t>(), "-4"},
        // Refused: the key keeps what it held.
        {"-1 under id 6", [](pt::Record& r) { r.set(1, -1, PROP_TYPE_INLINE8_6); }, PROP_TYPE_STRING, 4, nullptr, ""},
        {"300 under id 1", [](pt::Record& r) { r.set(1, 300, PROP_TYPE_INLINE1); }, PROP_TYPE_STRING, 4, nullptr, ""},
        {"2.5 under id 3", [](pt::Record& r) { r.set(1, 2.5, PROP_TYPE_INLINE4_3); }, PROP_TYPE_STRING, 4, nullptr, ""},
        {"2^32 under id 4", [](pt::Record& r) { r.set(1, std::int64_t{1} << 32, PROP_TYPE_INLINE4_4); },
         PROP_TYPE_STRING, 4, nullptr, ""},
        {"2^53+1 under id 9", [](pt::Record& r) { r.set(1, (std::int64_t{1} << 53) + 1, PROP_TYPE_INLINE8_9); },
         PROP_TYPE_STRING, 4, nullptr, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        pt::Record r;
        r.set(1, "old");
        // An empty std::function tests false, which sends the row to the refusal branch.
        if (c.read) {
            c.set(r);
            // Fetched as a Value so that the stored id and width can be checked before the number
            // itself. A correct number under the wrong id would otherwise pass.
            const pt::Value v = r.get<pt::Value>(1);
            EXPECT_EQ(v.type(), c.id);
            EXPECT_EQ(v.size(), c.size);
            EXPECT_EQ(c.read(v), c.want);
        } else {
            EXPECT_PT_ERROR(c.set(r), PROP_E_INVALIDARG);
            // The key held a string before the call, so reading it back shows that the failed
            // conversion left the key alone.
            EXPECT_EQ(r.get<std::string>(1), "old");
        }
    }
}

// ---- dump -------------------------------------------------------------------

TEST(CppFaults, DumpPrintsNumbersAsStored)
{
    // Floating point appears in a short form that still names the number, so 0.1 is "0.1" and not
    // the 17 digits Text would give. Ids without a number meaning appear as hex of their stored
    // width: int16 -2 becomes 0xfffe. A PropBool of 2 prints as 2, because calling it true would
    // hide what is stored.
    const struct {
        const char* what;
        Writer set;
        const char* want;
    } cases[] = {
        {"1.5", Set(1.5), "1.5 (id 9)\n"},
        {"0.1", Set(0.1), "0.1 (id 9)\n"},
        {"1.5f", Set(1.5f), "1.5 (id 9)\n"},
        {"1e300", Set(1e300), "1e+300 (id 9)\n"},
        {"-1", Set(-1), "-1 (id 3)\n"},
        {"uint32 max", Set(std::uint32_t{0xFFFFFFFFu}), "4294967295 (id 4)\n"},
        {"uint64 max", Set(std::numeric_limits<std::uint64_t>::max()), "18446744073709551615 (id 6)\n"},
        {"int64 min", Set(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808 (id 5)\n"},
        {"false", Set(false), "false (id 1)\n"},
        {"C: PropBool 2", FromC(PROP_TYPE_INLINE1, PropBool{2}), "2 (id 1)\n"},
        {"C: 1.5 under id 15", FromC(PROP_TYPE_INLINE8_15, 1.5), "0x3ff8000000000000 (id 15)\n"},
        {"C: int16 under id 2", FromC(PROP_TYPE_INLINE2, std::int16_t{-2}), "0xfffe (id 2)\n"},
        {"nullptr", Set(nullptr), "empty\n"},
    };
    for (const auto& c : cases) {
        pt::Value v;
        c.set(v);
        // The final newline is part of the expected text, even for a single value.
        EXPECT_EQ(pt::dump(v), c.want) << c.what;
    }
}

// PROPTREE_DEEP_LEVELS lowers the depth under memory checkers, as for the
// C interface's deep structures.
std::uint64_t Levels()
{
    // The setting must be a number of at least 1. Text that is not a number parses as 0, and Chain
    // still makes one record for 0, so the deep test would then fail.
    if (const char* s = std::getenv("PROPTREE_DEEP_LEVELS"))
        return std::strtoull(s, nullptr, 10);
    // With a 1 MiB stack, a million levels leave about one byte of stack per level, so code that
    // recurses once per level cannot get through.
    return 1000000;
}

// Runs `work` on a thread with a 1 MiB stack. A thread that dies of its stack
// (which under Wine can look like an ordinary end) never sets `finished`.
std::string OnSmallStack(const std::function<std::string()>& work)
{
    // Shared between the two threads without a lock: the worker writes result and finished, and
    // the starter reads them after the join. `work` is borrowed from the caller, who waits here
    // until the thread ends.
    struct Job {
        const std::function<std::string()>* work;
        std::string result;
        bool finished;
    } job{&work, {}, false};
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, 1 << 20);
    pthread_t thread;
    // The lambda captures nothing, so that it converts to the plain function pointer
    // pthread_create takes; its data travels through the void pointer instead.
    const int started = pthread_create(
        &thread, &attr,
        [](void* p) -> void* {
            auto* j = static_cast<Job*>(p);
            j->result = (*j->work)();
            // Set last, after the result is stored, so a true flag means that the work ran to its
            // end.
            j->finished = true;
            return nullptr;
        },
        &job);
    pthread_attr_destroy(&attr);
    // Any non-empty text fails the caller's comparison with "", so a thread that could not start
    // is not mistaken for success.
    if (started != 0)
        return "no thread";
    // job lives in this stack frame, so the thread has to be over before the function returns. The
    // join also makes the worker's writes visible here.
    pthread_join(thread, nullptr);
    return job.finished ? job.result : "the thread did not finish";
}

// record -8-> record -8-> ..., `levels` records, built top-down.
pt::Record Chain(std::uint64_t levels)
{
    // top and at begin as two handles to one record, so writing through at builds the structure
    // that top will return.
    pt::Record top;
    pt::Record at = top;
    // Starts at 1 because the top record is already there: Chain(3) runs the loop twice and yields
    // three records, the last one empty.
    for (std::uint64_t i = 1; i < levels; ++i) {
        at.set(0, pt::Record());
        // get hands back the record now held under key 0. The next round must write into that one
        // for the chain to grow downward.
        at = at.get<pt::Record>(0);
    }
    return top;
}

// The line dump draws for the record at `depth` of such a chain.
std::string ChainLine(std::uint64_t depth, bool last)
{
    // Two spaces per level, stopping at 32. Depth 3 gives 6 spaces, while depth 18 gives 32
    // followed by "(depth 18) ". The limit keeps the whole picture linear in the number of levels.
    std::string line(2 * std::min<std::uint64_t>(depth, 16), ' ');
    if (depth > 16)
        line += "(depth " + std::to_string(depth) + ") ";
    // The top record is held under no key, so its line has no key prefix.
    if (depth > 0)
        line += "0: ";
    return line + (last ? "record (map, 0 keys)" : "record (map, 1 key)");
}

// Building, dumping, cloning, comparing and releasing the chain all happen on the small stack, as
// the records are local to the lambda. Recursion by level in any of these steps would overflow it.
TEST(CppFaults, DumpAndEqualHaveNoDepthLimitAndDumpGrowsLinearly)
{
    const std::uint64_t levels = Levels();
    // The work returns a description of the first problem, or an empty string. The check itself is
    // made on the test's own thread once the worker has been joined.
    const std::string outcome = OnSmallStack([&]() -> std::string {
        const pt::Record top = Chain(levels);
        {
            // The inner block frees the text before the chain is cloned. At a million levels a
            // late line takes about 70 bytes, so the picture is roughly 70 MB; with full
            // indentation the spaces alone would come to about 10^12 bytes.
            const std::string picture = pt::dump(top);
            std::uint64_t depth = 0;
            std::size_t at = 0;
            // depth counts the lines consumed, and at is the offset where the next line starts.
            // Lines are compared one at a time, so a failure reports one line and not the entire
            // picture.
            for (; at < picture.size(); ++depth) {
                const std::size_t end = picture.find('\n', at);
                if (end == std::string::npos)
                    return "the last line has no newline";
                const std::string line = picture.substr(at, end - at);
                if (line != ChainLine(depth, depth + 1 == levels))
                    return "line " + std::to_string(depth) + " reads \"" + line + "\"";
                at = end + 1;
            }
            // Needed besides the line check: if dump stopped early, each line it did print could
            // still be right.
            if (depth != levels)
                return std::to_string(depth) + " lines for " + std::to_string(levels) + " levels";
        }
        // equal walks as dump does: the chain equals its copy, and a
        // difference at the bottom is found.
        const pt::Record copy = top.clone();
        if (!pt::equal(top, copy))
            return "the chain differs from its copy";
        // bottom starts as a second handle to the copy. Moving it down changes the handle and not
        // the chain, so the set below lands in the last record of copy while top stays as it was.
        pt::Record bottom = copy;
        while (bottom.contains(0))
            bottom = bottom.get<pt::Record>(0);
        bottom.set(1, 1);
        // The two chains now differ in the deepest record alone, so equal has to go through all
        // levels to notice.
        if (pt::equal(top, copy))
            return "a difference at the bottom was missed";
        return "";
    });
    EXPECT_EQ(outcome, "");
}

TEST(CppFaults, DumpStaysIndentedUpToItsFixedDepth)
{
    // Nineteen records occupy depths 0 to 18, which puts lines on both sides of the last indented
    // depth, 16.
    pt::Record top = Chain(19);
    const std::string picture = pt::dump(top);
    // The newline before the 32 spaces and the "0: " after them fix the indentation exactly.
    // Searching for the spaces alone would also match a deeper line.
    EXPECT_NE(picture.find("\n" + std::string(32, ' ') + "0: record (map, 1 key)\n"), std::string::npos);
    EXPECT_NE(picture.find("\n" + std::string(32, ' ') + "(depth 18) 0: record (map, 0 keys)\n"), std::string::npos);
    // 34 spaces would be the indentation of depth 17, which must not occur anywhere.
    EXPECT_EQ(picture.find(std::string(34, ' ')), std::string::npos);
}

// A record stored into what one of its own values holds (through the held
// object's handle) makes a cycle: dump names it instead of running on
// without end, and equal ends.
TEST(CppFaults, CyclesThroughHeldObjectsEnd)
{
    pt::Record r{{1, pt::List{}}};
    pt::List held = r.get<pt::List>(1); // the list the value holds, not a copy
    // The list keeps r itself, so r leads to the list and the list leads back to r.
    held.push_back(r);
    pt::Record s{{1, pt::List{}}};
    // s is built separately with the same shape as r, to give equal two distinct cycles to
    // compare.
    pt::List held_s = s.get<pt::List>(1);
    held_s.push_back(s);
    pt::Record t{{2, pt::Record{{0, 1}}}};
    pt::Record held_t = t.get<pt::Record>(2);
    held_t.put(1, t.at(2)); // the value that holds held_t, stored inside it

    // The line number in the note counts the lines of this dump from 1 and points to where the
    // object was opened.
    EXPECT_EQ(pt::dump(r), "record (map, 1 key)\n"
                           "  1: list (1 item)\n"
                           "    [0] record (open at line 1: a cycle, not followed)\n");
    EXPECT_EQ(pt::dump(t), "record (map, 1 key)\n"
                           "  2: record (map, 2 keys)\n"
                           "    0: 1 (id 3)\n"
                           "    1: record (open at line 2: a cycle, not followed)\n");
    // It is the same cycle as in r, entered at the list. The note now falls on the list, because
    // that is what is still open.
    EXPECT_EQ(pt::dump(held), "list (1 item)\n"
                              "  [0] record (map, 1 key)\n"
                              "    1: list (open at line 1: a cycle, not followed)\n");
    // Met again beside itself, not inside: no cycle, and drawn once.
    const pt::Record a{{0, 1}};
    // The list holds one record twice. When the second item is reached the first has been closed,
    // so the note says "printed" and not "open".
    EXPECT_EQ(pt::dump(pt::List{a, a}), "list (2 items)\n"
                                        "  [0] record (map, 1 key)\n"
                                        "    0: 1 (id 3)\n"
                                        "  [1] record (printed at line 2: held again, not repeated)\n");
    EXPECT_TRUE(pt::equal(r, s));
    EXPECT_FALSE(pt::equal(r, t));
    // A second item in the list of s makes the lists differ in length, and equal must see this
    // although both structures are still cyclic.
    held_s.push_back(pt::Record());
    EXPECT_FALSE(pt::equal(r, s));

    // Reference cycles are never freed: undone here for the leak checkers.
    held.clear();
    held_s.clear();
    // Key 1 is the link back to the holding value; key 0 holds a plain number and can stay.
    held_t.erase(1);
}

// ---- error texts ----------------------------------------------------------

TEST(CppFaults, ErrorsNameTheOperationThePlaceAndTheResultOnce)
{
    // The stored keys cover different kinds of content, and 3, 4 and 7 stay unset: 3 and 4 are
    // targets for refused sets, 7 is the absent key. All rows share this record, which works
    // because none of the calls is expected to change it.
    pt::Record r;
    r.set(0, -1);
    r.set(1, 1.5);
    r.set(2, "abc");
    r.set(5, pt::List{});
    r.set(6, nullptr);
    r.set(8, true);
    // Two 32-bit integers give a type of 8 bytes that is neither a number nor text, so it can be
    // read by width alone. "abc" takes 4 bytes with its terminator and does not match.
    struct Pair {
        std::int32_t a, b;
    };
    pt::Record gone;
    // Moving takes the handle out of gone and leaves it null, which is what the "null record" row
    // needs.
    pt::Record taken = std::move(gone);
    pt::Value from_c;
    const std::int64_t bits = 5;
    // Stored through the C interface so that the content sits under an id whose bytes have no
    // number meaning, for the "by width" row.
    ASSERT_EQ(PropValue_SetValue(from_c.handle(), PROP_TYPE_INLINE8_15, &bits, 8), PROP_S_OK);
    pt::List list;
    // Each wanted text names the operation, then the key or position where there is one, then the
    // reason if one is given, and for pt::error the result code once at the end. Repeating the
    // code or leaving out the place would break the exact match.
    const struct {
        const char* what;
        std::function<void()> call;
        const char* want;
        // The default lets the rows for pt::error leave the field out; the three `at` rows at the
        // end set it to true.
        bool out_of_range = false; // std::out_of_range instead of pt::error
    } cases[] = {
        {"absent key", [&] { r.get<int>(7); }, "proptree: Record::get, key 7: the key holds no value: PROP_E_INVALIDARG"},
        {"null string", [&] { r.set(3, static_cast<const char*>(nullptr)); },
         "proptree: Record::set, key 3: a null string pointer: PROP_E_INVALIDARG"},
        {"number out of range", [&] { r.get<std::uint32_t>(0); },
         "proptree: Record::get, key 0: holds the signed integer -1 (id 3, 4 bytes), which an unsigned 32-bit "
         "integer cannot hold: PROP_E_INVALIDARG"},
        {"fraction", [&] { r.find<std::int64_t>(1); },
         "proptree: Record::find, key 1: holds the floating point number 1.5 (id 9, 8 bytes), which a signed "
         "64-bit integer cannot hold: PROP_E_INVALIDARG"},
        {"not text", [&] { r.get<std::string>(1); },
         "proptree: Record::get, key 1: holds the floating point number 1.5 (id 9, 8 bytes), not 8-bit text: "
         "PROP_E_INVALIDARG"},
        {"string as a number", [&] { r.get<int>(2); },
         "proptree: Record::get, key 2: holds a string (id 12, 4 bytes), not a number: PROP_E_INVALIDARG"},
        {"string as bytes", [&] { r.get<Pair>(2); },
         "proptree: Record::get, key 2: holds a string (id 12, 4 bytes), not the 8 bytes of the type given: "
         "PROP_E_INVALIDARG"},
        {"list as a record", [&] { r.get<pt::Record>(5); },
         "proptree: Record::get, key 5: holds a private copy of a list (id 11), not a record: PROP_E_INVALIDARG"},
        {"number as an array", [&] { r.get<pt::Array>(0); },
         "proptree: Record::get, key 0: holds the signed integer -1 (id 3, 4 bytes), not an array: "
         "PROP_E_INVALIDARG"},
        {"empty as text", [&] { r.get<std::u16string>(6); },
         "proptree: Record::get, key 6: holds nothing (id 0), not 16-bit text: PROP_E_INVALIDARG"},
        {"bool as text", [&] { r.get<std::string>(8); },
         "proptree: Record::get, key 8: holds the bool true (id 1, 1 byte), not 8-bit text: PROP_E_INVALIDARG"},
        {"text under a number id", [&] { r.set(4, "abc", PROP_TYPE_INLINE8_5); },
         "proptree: Record::set, key 4: type id 5 holds a signed integer, not 8-bit text: PROP_E_INVALIDARG"},
        {"number under a string id", [&] { r.set(4, 7, PROP_TYPE_STRING); },
         "proptree: Record::set, key 4: type id 12 holds a string, not a number: PROP_E_INVALIDARG"},
        {"record under a shared id", [&] { r.set(4, pt::Record(), PROP_TYPE_SHARED_17); },
         "proptree: Record::set, key 4: type id 17 holds a shared object, not a private copy of a record: "
         "PROP_E_INVALIDARG"},
        {"shared under a copy id", [&] { r.set(4, pt::shared(list), PROP_TYPE_LIST_COPY); },
         "proptree: Record::set, key 4: type id 11 holds a private copy of a list, not a shared object: "
         "PROP_E_INVALIDARG"},
        {"a value under another id", [&] { r.set(4, r.at(2), PROP_TYPE_WSTRING); },
         "proptree: Record::set, key 4: a Value keeps its own type id (12), not 13: PROP_E_INVALIDARG"},
        {"by width", [&] { from_c.get<std::int32_t>(); },
         "proptree: Value::get: holds raw bytes (id 15, 8 bytes), not the 4 bytes of a signed 32-bit integer: "
         "PROP_E_INVALIDARG"},
        {"chosen id", [&] { r.set(4, 300, PROP_TYPE_INLINE1); },
         "proptree: Record::set, key 4: 300 does not fit id 1: PROP_E_INVALIDARG"},
        {"list position", [&] { list[3]; }, "proptree: PropList_GetItemAt, position 3: PROP_E_INVALIDARG"},
        {"null record", [&] { gone.erase(4); }, "proptree: Property_DeleteKey, key 4: PROP_E_INVALIDHANDLE"},
        {"null value", [] { pt::Value v; pt::Value w = std::move(v); v.get<int>(); },
         "proptree: Value::get: PROP_E_INVALIDHANDLE"},
        {"record at", [&] { r.at(7); }, "proptree: Record::at, key 7: the key holds no value", true},
        {"list at", [&] { list.at(0); }, "proptree: List::at, position 0: past the end", true},
        {"array at", [] { pt::Array{pt::Record()}.at(1); }, "proptree: Array::at, position 1: past the end", true},
    };
    for (const auto& c : cases) {
        try {
            c.call();
            ADD_FAILURE() << c.what << ": no exception";
        } catch (const pt::error& e) {
            // Arriving in the wrong handler is a failure of its own, even if the text happened to
            // match.
            EXPECT_FALSE(c.out_of_range) << c.what;
            // Both sides are C strings, so a plain equality check would compare addresses instead
            // of characters.
            EXPECT_STREQ(e.what(), c.want) << c.what;
        } catch (const std::out_of_range& e) {
            EXPECT_TRUE(c.out_of_range) << c.what;
            EXPECT_STREQ(e.what(), c.want) << c.what;
        }
    }
}

} // namespace
