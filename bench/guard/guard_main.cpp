// proptree_guard: the list and key-enumeration steps of the memory guard
// (bench/memguard.py), one step per process, as a JSON line with what the
// step allocated (calls and bytes, counted exactly by the harness).
//
//   proptree_guard --step=NAME [--records=2000]
//
// Steps: list-push (records pushed alternately at the back and the front of
// a new list), list-at (every position read with PropList_GetItemAt, up and
// then down, the position cache's neighbour steps), list-cursor (an item
// enumeration over the list), list-sort (PropList_Sort by key 0),
// keys-fixed and keys-map (every key of every record by key enumeration,
// each value read with Property_GetValue). The records have keys 0..7, 64-bit
// integers, key 0 a random sort key; they are made before the step.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "alloc_count.h"
#include "proptree.h"

namespace {

void Check(PropResult r, const char* what)
{
    if (!PROP_SUCCEEDED(r)) {
        std::fprintf(stderr, "proptree_guard: %s answered 0x%08x\n", what, unsigned(r));
        std::exit(3);
    }
}
#define OK(expr) Check((expr), #expr)

// The timed step, a function of its own for callgrind's --toggle-collect.
template <class Step>
[[gnu::noinline]] void TimedStep(Step& step)
{
    step();
}

uint64_t SplitMix(uint64_t& state)
{
    uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

int64_t Int(PropHandle r, uint64_t key)
{
    PropHandle v = nullptr;
    OK(Property_GetValue(r, key, &v));
    int64_t x = 0;
    OK(PropValue_GetAsInt64(v, &x));
    return x;
}

PropBool LessByKey0(PropHandle a, PropHandle b) { return Int(a, 0) < Int(b, 0); }

// Records of keys 0..7 (key 0 random), each held by the caller.
std::vector<PropHandle> MakeRecords(size_t n, PropBool fixed)
{
    std::vector<PropHandle> records(n);
    uint64_t state = 20270103;
    for (size_t i = 0; i < n; ++i) {
        OK(Property_Create(&records[i], fixed));
        Property_AddRef(records[i]);
        for (uint64_t k = 0; k < 8; ++k) {
            const int64_t x = k == 0 ? int64_t(SplitMix(state) >> 2) : int64_t(i * 8 + k);
            PropHandle v = nullptr;
            OK(PropValue_Create(&v));
            OK(PropValue_SetValue(v, PROP_TYPE_INLINE8_5, &x, 0));
            OK(Property_SetValue(records[i], k, v));
        }
    }
    return records;
}

[[noreturn]] void Usage(const std::string& why)
{
    std::fprintf(stderr,
                 "proptree_guard: %s\n"
                 "usage: proptree_guard --step=list-push|list-at|list-cursor|list-sort|keys-fixed|keys-map"
                 " [--records=N]\n",
                 why.c_str());
    std::exit(2);
}

} // namespace

int main(int argc, char** argv)
{
    std::string step;
    size_t n = 2000;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a.rfind("--step=", 0) == 0)
            step = a.substr(7);
        else if (a.rfind("--records=", 0) == 0)
            n = std::strtoull(a.c_str() + 10, nullptr, 10);
        else
            Usage("unknown argument " + a);
    }
    const bool keys = step == "keys-fixed" || step == "keys-map";
    const bool list = step == "list-push" || step == "list-at" || step == "list-cursor" || step == "list-sort";
    if (!keys && !list)
        Usage("no step named '" + step + "'");
    if (n < 2)
        Usage("--records must be 2 or more");

    const std::vector<PropHandle> records = MakeRecords(n, step == "keys-map" ? 0 : 1);
    PropHandle l = nullptr;
    OK(PropList_Create(&l));
    PropList_AddRef(l);
    // Whatever the step, the list is filled the same way: back, front, back...
    auto push = [&] {
        for (size_t i = 0; i < n; ++i)
            OK(i % 2 ? PropList_PushFront(l, records[i]) : PropList_PushBack(l, records[i]));
    };
    uint64_t sum = 0, expected = 0;
    auto at = [&] {
        for (uint64_t pos = 0; pos < n; ++pos) {
            PropHandle item = nullptr;
            OK(PropList_GetItemAt(l, pos, &item));
            sum += uint64_t(Int(item, 1));
        }
        for (uint64_t pos = n; pos-- > 0;) {
            PropHandle item = nullptr;
            OK(PropList_GetItemAt(l, pos, &item));
            sum += uint64_t(Int(item, 1));
        }
    };
    auto cursor = [&] {
        uint64_t index = 0;
        PropHandle item = nullptr;
        PropResult rc = PropList_EnumItemBegin(l, &index, &item);
        while (rc == PROP_S_OK) {
            sum += uint64_t(Int(item, 1));
            rc = PropList_EnumItemNext(l, index, &item);
        }
        OK(PropList_EnumItemEnd(l, index));
    };
    auto sort = [&] { OK(PropList_Sort(l, LessByKey0)); };
    auto walk_keys = [&] {
        for (PropHandle r : records) {
            uint64_t index = 0, key = 0;
            PropResult rc = Property_EnumKeysBegin(r, &index, &key);
            while (rc == PROP_S_OK) {
                PropHandle v = nullptr;
                OK(Property_GetValue(r, key, &v));
                int64_t x = 0;
                OK(PropValue_GetAsInt64(v, &x));
                sum += uint64_t(x);
                rc = Property_EnumKeysNext(r, index, &key);
            }
            OK(Property_EnumKeysEnd(r, index));
        }
    };

    bench::AllocCounts made;
    auto timed = [&](auto& work) {
        const bench::AllocCounts a0 = bench::Counts();
        TimedStep(work);
        made = bench::Counts() - a0;
    };
    if (step == "list-push") {
        timed(push);
    } else if (step == "list-at") {
        push();
        timed(at);
        for (size_t i = 0; i < n; ++i)
            expected += 2 * uint64_t(i * 8 + 1);
    } else if (step == "list-cursor") {
        push();
        timed(cursor);
        for (size_t i = 0; i < n; ++i)
            expected += uint64_t(i * 8 + 1);
    } else if (step == "list-sort") {
        push();
        timed(sort);
        PropHandle prev = nullptr;
        for (uint64_t pos = 0; pos < n; ++pos) {
            PropHandle item = nullptr;
            OK(PropList_GetItemAt(l, pos, &item));
            if (prev && Int(prev, 0) > Int(item, 0)) {
                std::fprintf(stderr, "proptree_guard: the list is out of order at %llu\n", (unsigned long long)pos);
                return 3;
            }
            prev = item;
        }
    } else {
        timed(walk_keys);
        for (size_t i = 0; i < n; ++i)
            for (uint64_t k = 0; k < 8; ++k)
                expected += k == 0 ? uint64_t(Int(records[i], 0)) : uint64_t(i * 8 + k);
    }
    if (sum != expected) {
        std::fprintf(stderr, "proptree_guard: %s read %llu, expected %llu\n", step.c_str(), (unsigned long long)sum,
                     (unsigned long long)expected);
        return 3;
    }
    uint64_t size = 0;
    OK(PropList_GetSize(l, &size));
    if (list && size != n) {
        std::fprintf(stderr, "proptree_guard: the list holds %llu items\n", (unsigned long long)size);
        return 3;
    }
    std::printf("{\"step\": \"%s\", \"records\": %zu, \"alloc_calls\": %llu, \"alloc_bytes\": %llu, "
                "\"malloc_counted\": %s}\n",
                step.c_str(), n, (unsigned long long)made.Total(), (unsigned long long)made.bytes,
                bench::MallocCounted() ? "true" : "false");
    std::fflush(stdout);
    std::_Exit(0); // the records and the list are the process's to free
}
