// The C printer (proptree_print.h), compiled as C89 in print_check.c: it must
// write exactly what the C++ layer's dump returns, for fixed structures of
// every kind of content, for random ones that share objects and hold
// themselves, and for a chain a million records deep on a small stack; its
// numbers are std::to_chars's; it refuses what is not an object, and a
// stream that takes no text, and gives back its memory on every way out.
#include <gtest/gtest.h>

#include <pthread.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "proptree.hpp"
#include "proptree_print.h" // also compiled as C++ here, for the exception path
#include "support/fail_alloc.h"
#include "support/probe.h"
#include "support/scale.h"
#include "support/scratch_file.h"

namespace pt = proptree;

extern "C" {
PropResult proptree_print_to(FILE* out, PropHandle object);
size_t proptree_print_number(char* out, double d);
}

namespace {

struct Printed {
    bool captured = false;
    PropResult result = 0;
    std::string text;
};

// What the C-compiled printer writes for `object`, read back from a file.
Printed PrintC(PropHandle object)
{
    Printed p;
    proptest::ScratchFile f;
    if (!f.get())
        return p;
    p.result = proptree_print_to(f.get(), object);
    p.captured = f.ReadWritten(p.text);
    return p;
}

template <class T>
void ExpectPrintsAsDump(const T& object, const std::string& what)
{
    const Printed p = PrintC(object.handle());
    ASSERT_TRUE(p.captured) << what << ": no file to print into";
    EXPECT_EQ(p.result, PROP_S_OK) << what;
    EXPECT_EQ(p.text, pt::dump(object)) << what;
}

// Stores `size` bytes of `data` under `id` into a new value, as C code would:
// inline ids take the bytes, heap ids (7, 12, 13, 14) a pointer to them.
pt::Value Raw(std::int32_t id, const void* data, std::uint64_t size)
{
    pt::Value v;
    const bool heap = id == PROP_TYPE_BUFFER || id == PROP_TYPE_STRING || id == PROP_TYPE_WSTRING || id == PROP_TYPE_BYTES;
    EXPECT_EQ(PropValue_SetValue(v.handle(), id, heap ? static_cast<const void*>(&data) : data, size), PROP_S_OK);
    return v;
}

// The whole literal, bytes of 0 included.
template <std::size_t N>
std::string Text(const char (&s)[N])
{
    return std::string(s, N - 1);
}

// A record holding one value of each kind, a fixed record with empty slots,
// lists and arrays with null items, and a chain deeper than the indentation.
std::vector<std::pair<std::string, pt::Record>> Structures()
{
    std::vector<std::pair<std::string, pt::Record>> out;
    {
        pt::Record r;
        const std::int16_t i16 = -2;
        const double d = 1.5;
        const unsigned char six[6] = {1, 2, 3, 0xfe, 0, 0x80};
        const unsigned char forty[40] = {9, 8, 7};
        const char no_terminator[3] = {'a', 'b', 'c'};
        const PropWChar wide[] = {0x4c, 0xf6, 0xd83d, 0xde00, 0xd800, 0x41, 0x7, 0};
        std::uint8_t byte2 = 2;
        r.set(0, "plain");
        r.set(1, Text("quote \" backslash \\ tab \t newline \n bell \x07 del \x7f"));
        r.set(2, Text("caf\xc3\xa9 \xff\xfe \xe2\x82"));
        r.set(3, Text("nul \0 inside"));
        r.put(4, Raw(PROP_TYPE_STRING, no_terminator, 3));
        r.put(5, Raw(PROP_TYPE_WSTRING, wide, sizeof wide));
        r.set(6, std::u16string(u""));
        r.set(7, true);
        r.set(8, false);
        r.put(9, Raw(PROP_TYPE_INLINE1, &byte2, 1));
        r.set(10, std::int32_t{-7});
        r.set(11, std::uint32_t{4000000000u});
        r.set(12, std::numeric_limits<std::int64_t>::min());
        r.set(13, std::numeric_limits<std::uint64_t>::max());
        r.set(14, 0.1);
        r.set(15, -1e-300);
        r.set(16, std::numeric_limits<double>::infinity());
        r.put(17, Raw(PROP_TYPE_INLINE2, &i16, 2));
        r.put(18, Raw(PROP_TYPE_INLINE8_15, &d, 8));
        r.put(19, Raw(PROP_TYPE_INLINE8_16, &d, 8));
        r.put(20, Raw(PROP_TYPE_INLINE_18, six, 6));
        r.put(21, Raw(PROP_TYPE_INLINE4_3, six, 2)); // a number id, not a number's size
        r.put(22, Raw(PROP_TYPE_BYTES, six, 6));
        r.put(23, Raw(PROP_TYPE_BYTES, forty, 40));
        pt::Value buffer;
        EXPECT_EQ(PropValue_AllocMem(buffer.handle(), 16), PROP_S_OK);
        void* p = nullptr;
        EXPECT_EQ(PropValue_GetBuffer(buffer.handle(), &p), PROP_S_OK);
        std::memset(p, 0xab, 16);
        r.put(24, buffer);
        r.put(25, pt::Value());
        EXPECT_EQ(Property_SetValue(r.handle(), 26, nullptr), PROP_S_OK);
        const pt::Record small{{0, 1}};
        r.set(27, pt::shared(small));
        const PropHandle held = small.handle();
        r.put(28, Raw(PROP_TYPE_SHARED_19, &held, 8));
        r.put(29, Raw(PROP_TYPE_SHARED_20, &held, 8));
        r.set(std::numeric_limits<std::uint64_t>::max(), 1);
        out.emplace_back("every kind of value", r);
    }
    {
        pt::Record slots = pt::Record::fixed();
        slots.set(3, "x");
        pt::List list{pt::Record{{1, 2}}, pt::Record::adopt(nullptr), slots};
        pt::Array array;
        array.push_back(slots);
        array.resize(3);
        pt::Record r{{1, list}, {2, array}, {3, slots}, {4, pt::List{}}, {5, pt::Array{}}, {6, pt::Record{}}};
        out.emplace_back("containers with null items and slots", r);
    }
    {
        pt::Record top;
        pt::Record at = top;
        for (int i = 0; i < 20; ++i) {
            at.set(1, i);
            at.set(2, pt::List{pt::Record{}});
            at = at.get<pt::List>(2).front();
        }
        out.emplace_back("deeper than the indentation", top);
    }
    {
        const pt::Record a{{0, 1}};
        pt::Record r{{1, pt::List{a, a}}};
        out.emplace_back("one record at two positions", r);
    }
    return out;
}

TEST(CPrinter, PrintsWhatDumpReturns)
{
    for (const auto& [what, record] : Structures()) {
        ExpectPrintsAsDump(record, what);
        pt::Value holding;
        holding.set(record);
        ExpectPrintsAsDump(holding, what + ", in a value");
        pt::List list{record, record};
        ExpectPrintsAsDump(list, what + ", in a list");
        pt::Array array;
        array.push_back(record);
        ExpectPrintsAsDump(array, what + ", in an array");
        for (const std::uint64_t key : record.keys())
            ExpectPrintsAsDump(record.at(key), what + ", the value at " + std::to_string(key));
    }
}

TEST(CPrinter, PrintsCyclesAsDumpNamesThem)
{
    pt::Record r{{1, pt::List{}}, {2, pt::Record{{0, 1}}}};
    pt::List held = r.get<pt::List>(1);
    held.push_back(r);
    pt::Record inner = r.get<pt::Record>(2);
    inner.put(1, r.at(2)); // the value that holds `inner`, stored inside it
    ExpectPrintsAsDump(r, "a record in its own list, a record in itself");
    ExpectPrintsAsDump(held, "the list of a cycle");
    ExpectPrintsAsDump(inner, "the record of a cycle");
    held.clear(); // reference cycles are never freed: undone for the leak checkers
    inner.erase(1);
}

// Random structures, built top-down through the handles of held objects, so
// that items are shared between lists and arrays and records end up inside
// themselves; every kind of content the C side can store.
class Builder {
public:
    explicit Builder(std::uint32_t seed) : rng_(seed) {}

    pt::Record Make()
    {
        pt::Record top = Chance(4) ? pt::Record::fixed() : pt::Record();
        made_.push_back(top);
        Fill(top, 0);
        return top;
    }

    // Breaks every cycle built, so that the structures can be freed.
    void Untie()
    {
        for (auto& l : lists_)
            l.clear();
        for (auto& a : arrays_)
            a.clear();
        for (auto& r : made_)
            r.clear();
    }

private:
    bool Chance(unsigned in) { return rng_() % in == 0; }
    unsigned Below(unsigned n) { return static_cast<unsigned>(rng_() % n); }

    void Bytes(unsigned char* out, std::size_t n)
    {
        static const unsigned char picks[] = {'a', 'Z', ' ', '"', '\\', '\n', '\t', 0, 1, 0x1f, 0x7f, 0x80,
                                              0xbf, 0xc2, 0xc3, 0xa9, 0xe2, 0x82, 0xac, 0xed, 0xa0, 0xf0,
                                              0x9f, 0x98, 0x80, 0xf4, 0x90, 0xff, 0xc0, 0xe0};
        for (std::size_t i = 0; i < n; ++i)
            out[i] = Chance(3) ? static_cast<unsigned char>(rng_()) : picks[Below(sizeof picks)];
    }

    void Content(pt::Value v, std::size_t depth)
    {
        unsigned char data[48];
        Bytes(data, sizeof data);
        const unsigned pick = Below(depth < 5 ? 13 : 9);
        PropHandle object = nullptr;
        switch (pick) {
        case 0: // a number id at its size, or at another
        case 1: {
            static const std::int32_t ids[] = {1, 3, 4, 5, 6, 9};
            static const std::uint64_t sizes[] = {1, 4, 4, 8, 8, 8};
            const unsigned i = Below(6);
            if (ids[i] == 9 && Chance(2)) {
                const double d = std::ldexp(static_cast<double>(rng_() % 100000) - 50000.0, int(Below(200)) - 100);
                std::memcpy(data, &d, 8);
            }
            EXPECT_EQ(PropValue_SetValue(v.handle(), ids[i], data, Chance(6) ? 1 + Below(16) : sizes[i]), PROP_S_OK);
            break;
        }
        case 2: {
            static const std::int32_t ids[] = {2, 15, 16, 18};
            EXPECT_EQ(PropValue_SetValue(v.handle(), ids[Below(4)], data, 1 + Below(16)), PROP_S_OK);
            break;
        }
        case 3:
        case 4:
            EXPECT_EQ(PropValue_Assign(v.handle(), Raw(PROP_TYPE_STRING, data, 1 + Below(20)).handle()), PROP_S_OK);
            break;
        case 5: {
            PropWChar units[12];
            static const PropWChar picks[] = {0x41, 0x22, 0x5c, 0x0a, 0x00, 0x1b, 0x7f, 0x85, 0xe9, 0x20ac,
                                              0xd83d, 0xde00, 0xdbff, 0xdfff, 0xdc00, 0xfffd, 0xffff};
            for (auto& u : units)
                u = Chance(4) ? static_cast<PropWChar>(rng_()) : picks[Below(sizeof picks / sizeof picks[0])];
            EXPECT_EQ(PropValue_Assign(v.handle(), Raw(PROP_TYPE_WSTRING, units, 2 * (1 + Below(12))).handle()), PROP_S_OK);
            break;
        }
        case 6:
            EXPECT_EQ(PropValue_Assign(v.handle(), Raw(PROP_TYPE_BYTES, data, 1 + Below(40)).handle()), PROP_S_OK);
            break;
        case 7:
            break; // empty
        case 8: {
            static const std::int32_t ids[] = {17, 19, 20};
            object = made_[Below(static_cast<unsigned>(made_.size()))].handle();
            EXPECT_EQ(PropValue_SetValue(v.handle(), ids[Below(3)], &object, 8), PROP_S_OK);
            break;
        }
        case 9:
        case 10: {
            pt::Record r = Chance(3) ? pt::Record::fixed() : pt::Record();
            v.set(r);
            pt::Record held = v.get<pt::Record>();
            made_.push_back(held);
            Fill(held, depth + 1);
            break;
        }
        default: {
            if (Chance(2)) {
                v.set(pt::List{});
                pt::List held = v.get<pt::List>();
                lists_.push_back(held);
                Items(held, depth + 1);
            } else {
                v.set(pt::Array{});
                pt::Array held = v.get<pt::Array>();
                arrays_.push_back(held);
                Items(held, depth + 1);
            }
            break;
        }
        }
    }

    void Fill(pt::Record& r, std::size_t depth)
    {
        const unsigned n = Below(5);
        for (unsigned i = 0; i < n; ++i) {
            const std::uint64_t key = !r.is_fixed() && Chance(5) ? rng_() : Below(8);
            if (Chance(10)) {
                EXPECT_EQ(Property_SetValue(r.handle(), key, nullptr), PROP_S_OK);
                continue;
            }
            pt::Value v;
            r.put(key, v);
            Content(v, depth);
        }
    }

    template <class C>
    void Items(C& c, std::size_t depth)
    {
        const unsigned n = Below(4);
        for (unsigned i = 0; i < n; ++i) {
            if (Chance(6)) {
                c.push_back(pt::Record::adopt(nullptr));
            } else if (Chance(3)) {
                c.push_back(made_[Below(static_cast<unsigned>(made_.size()))]); // shared, perhaps an ancestor
            } else {
                pt::Record r = Chance(3) ? pt::Record::fixed() : pt::Record();
                made_.push_back(r);
                c.push_back(r);
                Fill(r, depth);
            }
        }
    }

    std::mt19937 rng_;
    std::vector<pt::Record> made_;
    std::vector<pt::List> lists_;
    std::vector<pt::Array> arrays_;
};

TEST(CPrinter, PrintsRandomStructuresAsDumpDoes)
{
    const std::uint32_t rounds = static_cast<std::uint32_t>(proptest::Scaled(400, 40));
    for (std::uint32_t seed = 1; seed <= rounds; ++seed) {
        Builder b(seed);
        {
            const pt::Record r = b.Make();
            ExpectPrintsAsDump(r, "seed " + std::to_string(seed));
            if (HasFailure())
                return;
        }
        b.Untie();
    }
}

// Numbers print as std::to_chars writes them: the shortest text that reads
// back as the same double, fixed or scientific, whichever is shorter.
TEST(CPrinter, DoublesPrintAsToChars)
{
    std::vector<double> cases = {0.0, -0.0, 0.1, 0.3, 1.5, 2.5, 100, 1e15, 1e16, 1e21, 1e22, 1e23,
                                 123456789012345680000.0, 9223372036854775808.0, 9007199254740993.0,
                                 std::numeric_limits<double>::denorm_min(), std::numeric_limits<double>::min(),
                                 std::numeric_limits<double>::max(), std::numeric_limits<double>::infinity(),
                                 -std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN(),
                                 -std::numeric_limits<double>::quiet_NaN()};
    // Powers of two and their neighbours (where the gap below is half the
    // gap above), powers of ten, whole numbers and short decimals.
    for (int e = -1074; e <= 1023; ++e) {
        const double d = std::ldexp(1.0, e);
        cases.insert(cases.end(), {d, std::nextafter(d, 0.0), std::nextafter(d, HUGE_VAL)});
    }
    for (int k = -325; k <= 308; ++k) {
        const double d = std::strtod(("1e" + std::to_string(k)).c_str(), nullptr);
        cases.insert(cases.end(), {d, std::nextafter(d, 0.0), std::nextafter(d, HUGE_VAL)});
    }
    std::mt19937_64 rng(7);
    const std::uint64_t draws = proptest::Scaled(200000, 1000);
    for (std::uint64_t i = 0; i < draws; ++i) {
        const std::uint64_t bits = rng();
        double d;
        std::memcpy(&d, &bits, 8);
        cases.insert(cases.end(), {d, static_cast<double>(bits >> 11), static_cast<double>(bits % 100000) / 1000.0,
                                   static_cast<double>(bits % 100000) * 1e15});
    }
    int shown = 0;
    for (const double d : cases) {
        char want[64];
        const std::to_chars_result r = std::to_chars(want, want + sizeof want, d);
        char got[40];
        const std::size_t n = proptree_print_number(got, d);
        if (std::string(want, r.ptr) != std::string(got, n) && shown++ < 10)
            ADD_FAILURE() << std::string(want, r.ptr) << " printed as " << std::string(got, n);
    }
}

std::uint64_t Levels()
{
    if (const char* s = std::getenv("PROPTREE_DEEP_LEVELS"))
        return std::strtoull(s, nullptr, 10);
    return 1000000;
}

// A chain a million records deep prints on a thread with a 1 MiB stack. A
// thread that dies of its stack (which under Wine can look like an ordinary
// end) never sets `finished`.
TEST(CPrinter, PrintsAnyDepthOnASmallStack)
{
    const std::uint64_t levels = Levels();
    pt::Record top;
    {
        pt::Record at = top;
        for (std::uint64_t i = 1; i < levels; ++i) {
            at.set(0, pt::Record());
            at = at.get<pt::Record>(0);
        }
    }
    struct Job {
        PropHandle top;
        Printed printed;
        bool finished;
    } job{top.handle(), {}, false};
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, 1 << 20);
    pthread_t thread;
    ASSERT_EQ(pthread_create(
                  &thread, &attr,
                  [](void* p) -> void* {
                      auto* j = static_cast<Job*>(p);
                      j->printed = PrintC(j->top);
                      j->finished = true;
                      return nullptr;
                  },
                  &job),
              0);
    pthread_attr_destroy(&attr);
    pthread_join(thread, nullptr);
    ASSERT_TRUE(job.finished) << "the printing thread did not finish";
    ASSERT_TRUE(job.printed.captured);
    EXPECT_EQ(job.printed.result, PROP_S_OK);
    const std::string want = pt::dump(top);
    EXPECT_EQ(job.printed.text.size(), want.size());
    EXPECT_TRUE(job.printed.text == want) << "the deep chain prints otherwise than dump draws it";
}

TEST(CPrinter, RefusesWhatIsNoObjectAndAStreamThatTakesNothing)
{
    PropHandle probe = proptest::NewProbe({});
    PropArray_AddRef(probe); // stored nowhere: held by this test alone
    const struct {
        const char* what;
        PropHandle h;
    } no_object[] = {{"null", nullptr}, {"an object of none of the four kinds", probe}};
    for (const auto& c : no_object) {
        const Printed p = PrintC(c.h);
        ASSERT_TRUE(p.captured) << c.what;
        EXPECT_EQ(p.result, PROP_E_INVALIDHANDLE) << c.what;
        EXPECT_EQ(p.text, "") << c.what << ": written before the refusal";
    }
    PropArray_Release(probe);

    const pt::Record r{{1, "x"}};
    EXPECT_EQ(proptree_print_to(nullptr, r.handle()), PROP_E_INVALIDARG);
    // A stream open for reading only takes no text: the first write fails.
    FILE* f = nullptr;
    const std::string path = testing::TempDir() + "proptree_print_read_only.txt";
    f = std::fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    f = std::fopen(path.c_str(), "r");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(proptree_print_to(f, r.handle()), PROP_E_INVALIDARG);
    std::fclose(f);
    std::remove(path.c_str());
}

// Each of the printer's own allocations failing in turn: PROP_E_OUTOFMEMORY,
// then a whole picture once none fails. Its malloc is the program's, which
// the test replaces only where it wraps malloc itself (glibc, no sanitizer;
// elsewhere the failures reach only the library's test build).
TEST(CPrinter, AnswersOutOfMemoryWhenItsOwnMemoryFails)
{
    if (!proptest::MallocFailuresSupported() || proptest::MallocCountsSupported())
        GTEST_SKIP() << "malloc of the test program cannot be made to fail here";
    pt::Record top;
    pt::Record at = top;
    for (int i = 0; i < 200; ++i) { // past the first size of every block
        at.set(1, pt::List{pt::Record{{0, i}}});
        at.set(0, pt::Record());
        at = at.get<pt::Record>(0);
    }
    const std::string want = pt::dump(top);
    proptest::ScopedDisarm disarm;
    std::uint64_t failed = 0;
    static char buffer[1 << 16]; // the stream's own, or its first write would malloc one
    for (std::uint64_t n = 1;; ++n) {
        proptest::ScratchFile f;
        ASSERT_NE(f.get(), nullptr);
        ASSERT_EQ(std::setvbuf(f.get(), buffer, _IOFBF, sizeof buffer), 0);
        proptest::FailNthMalloc(n);
        const PropResult r = proptree_print_to(f.get(), top.handle());
        const bool fired = proptest::AllocFailureFired();
        proptest::DisarmAllocFailures();
        if (!fired) {
            EXPECT_EQ(r, PROP_S_OK);
            break;
        }
        EXPECT_EQ(r, PROP_E_OUTOFMEMORY) << "malloc " << n;
        ++failed;
        ASSERT_LT(n, 1000u);
    }
    EXPECT_GE(failed, 3u) << "the work stack, the table of objects and the path each allocate";
    const Printed p = PrintC(top.handle());
    EXPECT_EQ(p.text, want);
}

// Compiled as C++, the printer lets std::bad_alloc from the key enumeration
// go on, having ended the enumeration it had open and freed its memory.
TEST(CPrinter, EndsItsEnumerationWhenAnExportThrows)
{
    if (!proptest::NewFailuresSupported())
        GTEST_SKIP() << "the library's operator new cannot be made to fail here";
    const pt::Record r{{1, pt::Record{{2, 3}}}, {4, "x"}};
    proptest::ScratchFile f;
    ASSERT_NE(f.get(), nullptr);
    const std::uint64_t failures = proptest::ForEachNewFailure(
        [&] { EXPECT_EQ(PropTyped_Print(f.get(), r.handle()), PROP_S_OK); },
        [&](std::uint64_t) {
            for (PropHandle h : {r.handle(), r.get<pt::Record>(1).handle()}) {
                std::uint64_t index = 99, key = 0;
                ASSERT_EQ(Property_EnumKeysBegin(h, &index, &key), PROP_S_OK);
                EXPECT_EQ(index, 0u) << "an enumeration was left open";
                Property_EnumKeysEnd(h, index);
            }
        });
    EXPECT_GE(failures, 1u);
}

} // namespace
