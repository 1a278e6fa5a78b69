// The program the debugger tests stop: it builds structures through the C
// interface and the C++ layer, writes what proptree::dump returns for each of
// them to a file, and stops in proptree_gdb_stop() for GDB to read the same
// structures from memory. check_printers.py compares the two.
//
//   gdb_target <expected-file> [seed]
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "proptree.hpp"
#include "core/object.h"

namespace pt = proptree;

namespace {

// An object on the library's two bases that is none of its four kinds.
class Stranger final : public orvane::ReferenceCounter, public orvane::PointerHandleObject {};

void Check(PropResult r, const char* what)
{
    if (!PROP_SUCCEEDED(r)) {
        std::fprintf(stderr, "%s failed: 0x%08" PRIx32 "\n", what, r);
        std::exit(2);
    }
}

// Every root is kept with one reference and given back at the end.
std::vector<PropHandle> g_roots;

PropHandle Keep(PropHandle h)
{
    PropValue_AddRef(h); // any kind
    g_roots.push_back(h);
    return h;
}

// A value of its own: created, filled, and stored by the caller without an
// AddRef, so that its holder owns it.
PropHandle NewValue(int32_t type, const void* source, uint64_t size)
{
    PropHandle v = nullptr;
    Check(PropValue_Create(&v), "PropValue_Create");
    Check(PropValue_SetValue(v, type, source, size), "PropValue_SetValue");
    return v;
}

// Destroys an object that a copy was made from.
void Drop(PropHandle h)
{
    PropValue_AddRef(h);
    PropValue_Release(h);
}

class Random {
public:
    explicit Random(uint64_t seed) : rng_(seed) {}
    uint64_t Bits() { return rng_(); }
    uint64_t Below(uint64_t n) { return n ? rng_() % n : 0; }
    bool OneIn(uint64_t n) { return Below(n) == 0; }

    // A store into `record` under `key` of a random value, `depth` levels
    // below the top (nested objects get rarer with depth).
    void StoreValue(PropHandle record, uint64_t key, int depth, std::vector<PropHandle>& shareable)
    {
        if (OneIn(12)) {
            Check(Property_SetValue(record, key, nullptr), "Property_SetValue");
            return;
        }
        PropHandle v = nullptr;
        Check(PropValue_Create(&v), "PropValue_Create");
        Fill(v, depth, shareable);
        Check(Property_SetValue(record, key, v), "Property_SetValue");
    }

    PropHandle NewRecord(int depth, std::vector<PropHandle>& shareable)
    {
        const bool fixed = OneIn(3);
        PropHandle r = nullptr;
        Check(Property_Create(&r, fixed ? 1 : 0), "Property_Create");
        const uint64_t n = Below(depth > 2 ? 3 : 6);
        for (uint64_t i = 0; i < n; ++i) {
            uint64_t key = fixed ? i : Key();
            if (fixed && OneIn(5))
                key = i + Below(3); // a gap of null slots
            StoreValue(r, key, depth, shareable);
        }
        return r;
    }

    PropHandle NewSequence(bool list, int depth, std::vector<PropHandle>& shareable)
    {
        PropHandle s = nullptr;
        Check(list ? PropList_Create(&s) : PropArray_Create(&s), "Create");
        const uint64_t n = Below(depth > 2 ? 3 : 5);
        PropHandle last = nullptr;
        for (uint64_t i = 0; i < n; ++i) {
            PropHandle item = nullptr;
            if (last && OneIn(4))
                item = last; // one record at two positions
            else if (!OneIn(8))
                item = NewRecord(depth + 1, shareable);
            Check(list ? PropList_PushBack(s, item) : PropArray_PushBack(s, item), "PushBack");
            if (item)
                last = item;
        }
        return s;
    }

private:
    uint64_t Key()
    {
        switch (Below(4)) {
        case 0: return Below(10);
        case 1: return Below(100000);
        case 2: return std::numeric_limits<uint64_t>::max() - Below(3);
        default: return Bits();
        }
    }

    double Real()
    {
        static const double special[] = {0.0, -0.0, 1.5, -2.25, 1e15, 1e16, 1e22, 0.0001, 1e-5,
                                         std::numeric_limits<double>::infinity(),
                                         -std::numeric_limits<double>::infinity(),
                                         std::numeric_limits<double>::quiet_NaN(), 5e-324,
                                         1.7976931348623157e308, 1180591620717411303424.0};
        if (OneIn(3))
            return special[Below(sizeof special / sizeof special[0])];
        if (OneIn(2))
            return static_cast<double>(static_cast<int64_t>(Bits()) >> Below(64));
        uint64_t u = Bits();
        double d;
        std::memcpy(&d, &u, sizeof d);
        return d;
    }

    std::string Bytes(size_t max)
    {
        // Pieces of every kind the quoting tells apart: ASCII and its
        // controls, well-formed UTF-8 (C1 controls among it), bytes that
        // begin no well-formed sequence, cut, overlong and surrogate forms.
        static const char* const pool[] = {"a", " ", "\"", "\\", "\n", "\t", "\x01", "\x7f", "\x80",
                                           "\xc3\xa9", "\xff", "\xc2\x85", "\xc2\xa0", "\xe2\x82",
                                           "\xe4\xb8\xad", "\xed\xa0\x80", "\xf0\x9f\x98\x80",
                                           "\xe0\x80\xaf", "\xf4\x90\x80\x80", "\xc0\xaf"};
        std::string s;
        const size_t n = Below(max + 1);
        for (size_t i = 0; i < n; ++i)
            s += OneIn(2) ? pool[Below(sizeof pool / sizeof pool[0])] : std::string(1, static_cast<char>('a' + Below(26)));
        return s;
    }

    void Fill(PropHandle v, int depth, std::vector<PropHandle>& shareable)
    {
        const bool nest = depth < 4 && OneIn(static_cast<uint64_t>(2 + depth));
        if (nest) {
            switch (Below(4)) {
            case 0: {
                PropHandle r = NewRecord(depth + 1, shareable);
                Check(PropValue_SetValue(v, PROP_TYPE_RECORD_COPY, &r, 0), "SetValue 8");
                Drop(r);
                return;
            }
            case 1: {
                PropHandle a = NewSequence(false, depth + 1, shareable);
                Check(PropValue_SetValue(v, PROP_TYPE_ARRAY_COPY, &a, 0), "SetValue 10");
                Drop(a);
                return;
            }
            case 2: {
                PropHandle l = NewSequence(true, depth + 1, shareable);
                Check(PropValue_SetValue(v, PROP_TYPE_LIST_COPY, &l, 8), "SetValue 11");
                Drop(l);
                return;
            }
            default: {
                if (shareable.empty())
                    break;
                PropHandle s = shareable[Below(shareable.size())];
                const int32_t ids[] = {PROP_TYPE_SHARED_17, PROP_TYPE_SHARED_19, PROP_TYPE_SHARED_20};
                Check(PropValue_SetValue(v, ids[Below(3)], &s, 0), "SetValue shared");
                return;
            }
            }
        }
        switch (Below(12)) {
        case 0:
            return; // empty
        case 1: {
            uint8_t b = static_cast<uint8_t>(OneIn(2) ? Below(2) : Bits());
            Check(PropValue_SetValue(v, PROP_TYPE_INLINE1, &b, 0), "SetValue 1");
            return;
        }
        case 2: {
            // Every inline id at its own width, and some at another.
            static const int32_t ids[] = {2, 3, 4, 5, 6, 15, 16, 18};
            const int32_t id = ids[Below(8)];
            uint64_t size = id == PROP_TYPE_INLINE_18 || OneIn(4) ? 1 + Below(16) : 0;
            uint8_t bytes[16];
            for (uint8_t& b : bytes)
                b = static_cast<uint8_t>(Bits());
            Check(PropValue_SetValue(v, id, bytes, size), "SetValue inline");
            return;
        }
        case 3: {
            int32_t x = static_cast<int32_t>(Bits() >> Below(32));
            Check(PropValue_SetValue(v, PROP_TYPE_INLINE4_3, &x, 0), "SetValue 3");
            return;
        }
        case 4: {
            uint64_t x = Bits() >> Below(64);
            Check(PropValue_SetValue(v, OneIn(2) ? PROP_TYPE_INLINE8_5 : PROP_TYPE_INLINE8_6, &x, 0), "SetValue 5/6");
            return;
        }
        case 5: {
            double d = Real();
            Check(PropValue_SetValue(v, PROP_TYPE_INLINE8_9, &d, 0), "SetValue 9");
            return;
        }
        case 6:
        case 7: {
            const std::string s = Bytes(12);
            const char* p = s.c_str();
            // Size 0 copies the terminator; a size given copies no terminator.
            Check(PropValue_SetValue(v, PROP_TYPE_STRING, &p, OneIn(2) ? 0 : s.size()), "SetValue 12");
            return;
        }
        case 8: {
            // Units of every kind: ASCII and its controls, C1 controls,
            // characters of one unit, pairs, and lone surrogates.
            static const char16_t pool[] = u"ab\"\\\n\u00e9\u00ff\u0085\u00a0\u0100\u4e2d\xd83d\xde00\xdc00\xd800\x01\x7f";
            std::u16string s;
            const size_t n = Below(10);
            for (size_t i = 0; i < n; ++i) {
                if (OneIn(4))
                    s += u"\U0001F600";
                else
                    s += pool[Below(sizeof pool / sizeof pool[0] - 1)];
            }
            const PropWChar* p = reinterpret_cast<const PropWChar*>(s.c_str());
            Check(PropValue_SetValue(v, PROP_TYPE_WSTRING, &p, OneIn(2) ? 0 : s.size() * 2), "SetValue 13");
            return;
        }
        case 9: {
            const std::string s = Bytes(40);
            const char* p = s.data();
            if (s.empty())
                return;
            Check(PropValue_SetValue(v, PROP_TYPE_BYTES, &p, s.size()), "SetValue 14");
            return;
        }
        case 10: {
            const uint32_t n = static_cast<uint32_t>(Below(30));
            Check(PropValue_AllocMem(v, n), "AllocMem");
            void* buf = nullptr;
            Check(PropValue_GetBuffer(v, &buf), "GetBuffer");
            for (uint32_t i = 0; i < n && buf; ++i)
                static_cast<unsigned char*>(buf)[i] = static_cast<unsigned char>(Bits());
            return;
        }
        default: {
            uint32_t x = static_cast<uint32_t>(Bits());
            Check(PropValue_SetValue(v, PROP_TYPE_INLINE4_4, &x, 0), "SetValue 4");
            return;
        }
        }
    }

    std::mt19937_64 rng_;
};

} // namespace

// What the debugger reads: handles of every kind and state, and the C++
// layer's four owning types.
extern "C" {
PropHandle g_handles[64];
int g_handle_count;
PropHandle g_null;
PropHandle g_dead;
PropHandle g_stranger;
PropHandle g_not_an_object;
PropHandle g_unreadable;
int g_sanitized;
}
unsigned char g_plain_memory[64];
pt::Record g_small_record = pt::Record::adopt(nullptr);
pt::Record g_fixed_record = pt::Record::adopt(nullptr);
pt::List g_list = pt::List::adopt(nullptr);
pt::Array g_array = pt::Array::adopt(nullptr);
pt::Value g_number = pt::Value::adopt(nullptr);
pt::Value g_text = pt::Value::adopt(nullptr);
pt::Value g_copy = pt::Value::adopt(nullptr);
pt::Record g_moved_from = pt::Record::adopt(nullptr);

// A list in the middle of its sort: the debugger stops in the ordering
// function the first time it is called.
extern "C" {
PropHandle g_sorting;
}
extern "C" __attribute__((noinline)) void proptree_gdb_sorting(void)
{
    static volatile int hits;
    hits = hits + 1;
}

static bool g_sort_stopped = false;

static PropBool StopOnce(PropHandle a, PropHandle b)
{
    if (!g_sort_stopped) {
        g_sort_stopped = true;
        proptree_gdb_sorting();
    }
    return a < b;
}

// gdb_target_c.c
extern "C" PropHandle gdb_target_c_build(void);

// Where the debugger stops. Not inlined and with a side effect the compiler
// must keep, so the breakpoint is hit in every build.
extern "C" __attribute__((noinline)) void proptree_gdb_stop(void)
{
    static volatile int hits;
    hits = hits + 1;
}

namespace {

FILE* g_out;

std::string DumpAs(PropHandle h)
{
    orvane::ReferenceCounter* c = orvane::CounterFromHandle(h);
    switch (c->GetKind()) {
    case orvane::Kind::Value: return pt::dump(pt::Value::borrow(h));
    case orvane::Kind::Record: return pt::dump(pt::Record::borrow(h));
    case orvane::Kind::List: return pt::dump(pt::List::borrow(h));
    default: return pt::dump(pt::Array::borrow(h));
    }
}

// One case of the file: the expression GDB evaluates and what dump returns.
void Expect(const std::string& expr, const std::string& dumped)
{
    std::fprintf(g_out, "case %s\n%zu\n", expr.c_str(), dumped.size());
    std::fwrite(dumped.data(), 1, dumped.size(), g_out);
    std::fputc('\n', g_out);
}

void ExpectHandle(PropHandle h)
{
    const int i = g_handle_count++;
    g_handles[i] = h;
    Expect("g_handles[" + std::to_string(i) + "]", DumpAs(h));
}

// A map record holding one value of every kind of content.
PropHandle EveryContent()
{
    PropHandle r = nullptr;
    Check(Property_Create(&r, 0), "Property_Create");
    uint64_t key = 0;
    auto put = [&](PropHandle v) { Check(Property_SetValue(r, key++, v), "Property_SetValue"); };
    put(NewValue(PROP_TYPE_EMPTY, nullptr, 0));
    const uint8_t t = 1, f = 0, seven = 7;
    put(NewValue(PROP_TYPE_INLINE1, &t, 0));
    put(NewValue(PROP_TYPE_INLINE1, &f, 0));
    put(NewValue(PROP_TYPE_INLINE1, &seven, 0));
    const uint16_t two = 0xab01;
    put(NewValue(PROP_TYPE_INLINE2, &two, 0));
    const int32_t minus = -1;
    put(NewValue(PROP_TYPE_INLINE4_3, &minus, 0));
    put(NewValue(PROP_TYPE_INLINE4_3, &minus, 2)); // not a number's width: bytes
    const uint32_t big = 4000000000u;
    put(NewValue(PROP_TYPE_INLINE4_4, &big, 0));
    const int64_t lowest = std::numeric_limits<int64_t>::min();
    put(NewValue(PROP_TYPE_INLINE8_5, &lowest, 0));
    const uint64_t highest = std::numeric_limits<uint64_t>::max();
    put(NewValue(PROP_TYPE_INLINE8_6, &highest, 0));
    for (double d : {1.5, -0.0, 1e22, 0.1, std::nan("")}) {
        put(NewValue(PROP_TYPE_INLINE8_9, &d, 0));
    }
    put(NewValue(PROP_TYPE_INLINE8_15, &highest, 0));
    put(NewValue(PROP_TYPE_INLINE8_16, &lowest, 0));
    const uint8_t bytes18[16] = {1, 2, 0xab, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 0xff};
    put(NewValue(PROP_TYPE_INLINE_18, bytes18, 3));
    put(NewValue(PROP_TYPE_INLINE_18, bytes18, 16));
    const char* text = "Ada \"the first\" \\ caf\xc3\xa9\n\t\x01";
    put(NewValue(PROP_TYPE_STRING, &text, 0));
    put(NewValue(PROP_TYPE_STRING, &text, 3)); // no terminator
    const char16_t* wide = u"Zo\u00eb \u4e2d\U0001F600 \"\\\n";
    const PropWChar* w = reinterpret_cast<const PropWChar*>(wide);
    put(NewValue(PROP_TYPE_WSTRING, &w, 0));
    const char* raw = "\x00\x01\x02\xfe\xff";
    put(NewValue(PROP_TYPE_BYTES, &raw, 5));
    const char* long_raw = "0123456789abcdefghijklmnop";
    put(NewValue(PROP_TYPE_BYTES, &long_raw, 20)); // more than are shown
    PropHandle buffer = NewValue(PROP_TYPE_EMPTY, nullptr, 0);
    Check(PropValue_AllocMem(buffer, 4), "AllocMem");
    void* p = nullptr;
    Check(PropValue_GetBuffer(buffer, &p), "GetBuffer");
    std::memcpy(p, "\xde\xad\xbe\xef", 4);
    put(buffer);
    PropHandle empty_buffer = NewValue(PROP_TYPE_EMPTY, nullptr, 0);
    Check(PropValue_AllocMem(empty_buffer, 0), "AllocMem");
    put(empty_buffer);

    PropHandle inner = nullptr;
    Check(Property_Create(&inner, 1), "Property_Create");
    Check(Property_SetValue(inner, 0, NewValue(PROP_TYPE_INLINE4_3, &minus, 0)), "Property_SetValue");
    Check(Property_SetValue(inner, 2, NewValue(PROP_TYPE_STRING, &text, 0)), "Property_SetValue");
    put(NewValue(PROP_TYPE_RECORD_COPY, &inner, 0));
    PropHandle list = nullptr;
    Check(PropList_Create(&list), "PropList_Create");
    Check(PropList_PushBack(list, inner), "PushBack");
    Check(PropList_PushBack(list, nullptr), "PushBack");
    put(NewValue(PROP_TYPE_LIST_COPY, &list, 8));
    PropHandle array = nullptr;
    Check(PropArray_Create(&array), "PropArray_Create");
    put(NewValue(PROP_TYPE_ARRAY_COPY, &array, 0));
    put(NewValue(PROP_TYPE_SHARED_17, &inner, 0));
    Drop(list);
    Drop(array);
    put(nullptr);
    Check(Property_SetValue(r, highest, NewValue(PROP_TYPE_INLINE1, &t, 0)), "Property_SetValue");
    return r;
}

// A record that holds, through a private copy, a list that holds the record.
PropHandle Cycle()
{
    PropHandle r = nullptr;
    Check(Property_Create(&r, 0), "Property_Create");
    PropHandle l = nullptr;
    Check(PropList_Create(&l), "PropList_Create");
    PropHandle v = NewValue(PROP_TYPE_LIST_COPY, &l, 8);
    Drop(l);
    Check(Property_SetValue(r, 7, v), "Property_SetValue");
    PropHandle held = nullptr;
    Check(PropValue_GetAsVarProp(v, &held), "GetAsVarProp");
    Check(PropList_PushBack(held, r), "PushBack");
    return r;
}

// A chain of records `levels` deep, each under key 1 of the one above.
PropHandle Chain(int levels)
{
    PropHandle top = nullptr;
    Check(Property_Create(&top, 0), "Property_Create");
    PropHandle at = top;
    for (int i = 0; i < levels; ++i) {
        PropHandle next = nullptr;
        Check(Property_Create(&next, i % 2), "Property_Create");
        const int32_t n = i;
        Check(Property_SetValue(next, 0, NewValue(PROP_TYPE_INLINE4_3, &n, 0)), "Property_SetValue");
        PropHandle v = NewValue(PROP_TYPE_RECORD_COPY, &next, 0);
        Drop(next);
        Check(Property_SetValue(at, 1, v), "Property_SetValue");
        Check(PropValue_GetAsVarProp(v, &at), "GetAsVarProp");
    }
    return top;
}

// A record whose value holds a list of two items that are one record, whose
// value holds such a list, `levels` deep: the bottom record is reached along
// 2^levels paths. (Stored into the held list, so that no copy splits it.)
PropHandle Diamond(int levels)
{
    PropHandle below = nullptr;
    Check(Property_Create(&below, 1), "Property_Create");
    const int32_t n = 0;
    Check(Property_SetValue(below, 0, NewValue(PROP_TYPE_INLINE4_3, &n, 0)), "Property_SetValue");
    for (int i = 0; i < levels; ++i) {
        PropHandle r = nullptr;
        Check(Property_Create(&r, 0), "Property_Create");
        PropHandle empty = nullptr;
        Check(PropList_Create(&empty), "PropList_Create");
        PropHandle v = NewValue(PROP_TYPE_LIST_COPY, &empty, 8);
        Drop(empty);
        Check(Property_SetValue(r, 1, v), "Property_SetValue");
        PropHandle held = nullptr;
        Check(PropValue_GetAsVarProp(v, &held), "GetAsVarProp");
        Check(PropList_PushBack(held, below), "PushBack");
        Check(PropList_PushBack(held, below), "PushBack");
        below = r;
    }
    return below;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <expected-file> [seed]\n", argv[0]);
        return 2;
    }
    g_out = std::fopen(argv[1], "wb");
    if (!g_out) {
        std::perror(argv[1]);
        return 2;
    }
    const uint64_t seed = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 1;
#if defined(__SANITIZE_ADDRESS__)
    g_sanitized = 1;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    g_sanitized = 1;
#endif
#endif

    // The C++ layer's four types.
    g_small_record = pt::Record{{1, "Ada"}, {2, 1815}};
    g_fixed_record = pt::Record::fixed({{0, 1.5}, {2, true}});
    g_list = pt::List{g_small_record, g_fixed_record};
    g_list.push_back(pt::Record::adopt(nullptr));
    g_array = pt::Array{g_fixed_record};
    g_number = pt::Value();
    g_number.set(-42);
    g_text = pt::Value();
    g_text.set(std::u16string(u"Zo\u00eb"));
    g_copy = pt::Value();
    g_copy.set(g_small_record);
    pt::Record moved = std::move(g_moved_from);
    (void)moved;
    Expect("g_small_record", pt::dump(g_small_record));
    Expect("g_fixed_record", pt::dump(g_fixed_record));
    Expect("g_list", pt::dump(g_list));
    Expect("g_array", pt::dump(g_array));
    Expect("g_number", pt::dump(g_number));
    Expect("g_text", pt::dump(g_text));
    Expect("g_copy", pt::dump(g_copy));

    // Through the C interface.
    PropHandle from_c = gdb_target_c_build(); // kept by the C unit
    g_roots.push_back(from_c);
    Expect("g_from_c", DumpAs(from_c));
    ExpectHandle(Keep(EveryContent()));
    ExpectHandle(Keep(Cycle()));
    ExpectHandle(Keep(Chain(20)));
    ExpectHandle(Keep(Diamond(12)));
    {
        PropHandle list = nullptr;
        Check(PropList_Create(&list), "PropList_Create");
        PropHandle r = nullptr;
        Check(Property_Create(&r, 0), "Property_Create");
        Check(PropList_PushBack(list, r), "PushBack");
        Check(PropList_PushBack(list, r), "PushBack"); // the same record twice
        Check(PropList_PushFront(list, nullptr), "PushFront");
        ExpectHandle(Keep(list));
    }
    Random random(seed);
    std::vector<PropHandle> shareable;
    for (int i = 0; i < 24; ++i) {
        PropHandle h;
        switch (random.Below(4)) {
        case 0: h = random.NewSequence(true, 0, shareable); break;
        case 1: h = random.NewSequence(false, 0, shareable); break;
        default: h = random.NewRecord(0, shareable); break;
        }
        ExpectHandle(Keep(h));
        shareable.push_back(h);
    }

    Check(PropList_Create(&g_sorting), "PropList_Create");
    for (int i = 0; i < 3; ++i) {
        PropHandle r = nullptr;
        Check(Property_Create(&r, 0), "Property_Create");
        Check(PropList_PushBack(g_sorting, r), "PushBack");
    }
    Keep(g_sorting);
    Check(PropList_Sort(g_sorting, StopOnce), "PropList_Sort");

    // Handles that name no live object of a known kind.
    Check(Property_Create(&g_dead, 0), "Property_Create");
    Property_AddRef(g_dead);
    Property_Release(g_dead);
    auto* stranger = new Stranger;
    g_stranger = stranger->GetHandle();
    PropValue_AddRef(g_stranger);
    g_not_an_object = reinterpret_cast<PropHandle>(g_plain_memory + 16);
    g_unreadable = reinterpret_cast<PropHandle>(uintptr_t(16));
    std::fclose(g_out);

    proptree_gdb_stop();

    if (argc > 3 && std::strcmp(argv[3], "abort") == 0)
        std::abort();
    for (PropHandle h : g_roots)
        PropValue_Release(h);
    PropValue_Release(g_stranger);
    return 0;
}
