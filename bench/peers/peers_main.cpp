// proptree_peers: one sample of one workload on one library, as a JSON line.
//
//   proptree_peers --list
//   proptree_peers --backend=NAME --workload=W1..W6|W4r|R1..R5 --heap=warm|cold
//                  [--records=100000] [--churn=1000000]
//
// R1 to R5 read the built array by position in orders other than a walk
// from the first item on, for the backends that have them (proptree's):
// R1 every item once in a random order, R3 a walk backwards, R4 a walk by
// a stride of 16 (every 16th item, from each of the first 16 in turn), all
// three reading every key as W2 does; R2 one binary search over key 1
// (ascending in the order built) per record, for the records' keys in a
// random order, reading key 1 of each item probed; R5 the same over key 0
// once W4 has sorted the array by it. ns per item read, or per search.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <malloc.h>
#include <sys/resource.h>

#include "alloc_count.h"
#include "peers.h"

namespace peers {

namespace {

// Makes the test data, picks one backend by name and times one workload on it, then prints a JSON
// line. The generator starts from a fixed state, so every backend gets identical records. Steps
// run in a set order, each working on the tree that the earlier ones left, and just the requested
// one is measured. Sums worked out from the plain records check what the library reads back. Bad
// arguments exit with 2 and a failed check with 3, so no result line appears for either.
uint64_t SplitMix(uint64_t& state)
{
    uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

} // namespace

std::vector<uint32_t> Permutation(size_t n, uint64_t seed)
{
    std::vector<uint32_t> p(n);
    for (size_t i = 0; i < n; ++i)
        p[i] = uint32_t(i);
    uint64_t state = seed;
    for (size_t i = n; i > 1; --i)
        std::swap(p[i - 1], p[SplitMix(state) % i]);
    return p;
}

const char* const kKeyNames[8] = {"0", "1", "2", "3", "4", "5", "6", "7"};

std::vector<Rec> MakeData(size_t n)
{
    std::vector<Rec> data(n);
    uint64_t state = 20261225;
    for (size_t i = 0; i < n; ++i) {
        Rec& r = data[i];
        // The shift leaves 62 bits, so the key is never negative as an int64_t.
        r.k0 = int64_t(SplitMix(state) >> 2);
        r.k1 = int32_t(i);
        r.k2 = int32_t(i * 3 + 1);
        r.k3 = -int32_t(i);
        for (char* s : {r.s4, r.s5}) {
            const uint64_t bits = SplitMix(state);
            // The largest shift is 5 * 11 = 55, which still leaves 9 bits to draw the last letter
            // from.
            for (size_t c = 0; c < kStringLength; ++c)
                s[c] = char('a' + (bits >> (5 * c)) % 26);
            s[kStringLength] = 0;
        }
        // Times 4 this is i + 0.5, which Sum::Real cuts to i: for i = 3, 0.875 * 4 = 3.5 gives 3.
        // Quarters and eighths are exact in binary, so no rounding can shift the sum.
        r.d6 = double(i) * 0.25 + 0.125;
        r.n0 = int32_t(i * 7);
        r.n1 = int32_t(i ^ 0x5555);
    }
    return data;
}

// Uses the same Sum as the backends, so widening and wraparound agree. Addition ignores order, so
// the result also holds after the sort.
uint64_t ExpectedSum(const std::vector<Rec>& data)
{
    Sum s;
    for (const Rec& r : data) {
        s.Int(r.k0);
        s.Int(r.k1);
        s.Int(r.k2);
        s.Int(r.k3);
        s.Str(r.s4, kStringLength);
        s.Str(r.s5, kStringLength);
        s.Real(r.d6);
        s.Int(r.n0);
        s.Int(r.n1);
    }
    return s.v;
}

// For count 2 the values are 0 to 15 and the sum is 120.
uint64_t ExpectedChurnSum(size_t count)
{
    uint64_t sum = 0;
    for (size_t j = 0; j < count; ++j)
        for (int k = 0; k < 8; ++k)
            sum += uint64_t(int64_t(ChurnValue(j, k)));
    return sum;
}

std::vector<BackendInfo>& Registry()
{
    // A local static is built on first use, so the registrars in other source files can add to it
    // during static initialization, in whatever order they run.
    static std::vector<BackendInfo> registry;
    return registry;
}

// The volatile pointer keeps the compiler from dropping the malloc and free as a pair without
// effect.
void ForceDeferredFrees()
{
    // A request above the small-bin sizes makes glibc merge every pending
    // fast-bin block and sort the unsorted ones first.
    void* volatile p = std::malloc(4096);
    std::free(p);
}

} // namespace peers

namespace {

using Clock = std::chrono::steady_clock;

// The timed step, kept a function of its own so that an instruction count
// can be taken of it alone (bench/icount.py: callgrind's --toggle-collect on
// this name).
template <class Step>
[[gnu::noinline]] void TimedStep(Step& step)
{
    step();
}

[[noreturn]] void Usage(const char* why)
{
    std::fprintf(stderr,
                 "proptree_peers: %s\n"
                 "usage: proptree_peers --list\n"
                 "       proptree_peers --backend=NAME --workload=W1|W2|W3|W4|W4r|W5a|W5b|W6|R1..R5 --heap=warm|cold\n"
                 "                      [--records=N] [--churn=N]\n",
                 why);
    std::exit(2);
}

[[noreturn]] void CheckFailed(const char* what, unsigned long long got, unsigned long long want)
{
    std::fprintf(stderr, "proptree_peers: check failed: %s (got %llu, expected %llu)\n", what, got, want);
    std::exit(3);
}

// uordblks covers blocks in use inside the heap and hblkhd those that malloc maps separately.
// Without the second, a large array block on a cold heap could go uncounted.
size_t HeapInUse()
{
    const struct mallinfo2 m = mallinfo2();
    return m.uordblks + m.hblkhd;
}

// The count runs from the start of the process, so only differences between two calls mean
// anything.
uint64_t MinorFaults()
{
    struct rusage u;
    getrusage(RUSAGE_SELF, &u);
    return uint64_t(u.ru_minflt);
}

// A warm heap: what is freed stays mapped (no trimming, no mmap for blocks
// up to 32 MiB) and the pages the workload will use are touched once first.
void WarmHeap(size_t bytes)
{
    // These must be set before the chunks below are allocated: the 1 MiB chunks then stay under
    // the mmap threshold, come from the heap and remain there once freed.
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    mallopt(M_TOP_PAD, 0);
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    constexpr size_t kChunk = 1 << 20;
    std::vector<void*> chunks;
    // Rounds up to whole chunks: 100000 records ask for 409600000 bytes, which takes 391 chunks.
    for (size_t done = 0; done < bytes; done += kChunk) {
        void* p = std::malloc(kChunk);
        // Running out of memory is no error here; the heap is just warmed less.
        if (!p)
            break;
        // Not zero: the compiler would turn malloc + memset(0) into a
        // calloc, which skips fresh pages without touching them.
        std::memset(p, 0xa5, kChunk);
        chunks.push_back(p);
    }
    // Freed from the last to the first, so that chunks next to the heap's top can merge into it
    // one after another.
    for (auto it = chunks.rbegin(); it != chunks.rend(); ++it)
        std::free(*it);
    peers::ForceDeferredFrees();
}

} // namespace

int main(int argc, char** argv)
{
    std::string backend, workload, heap;
    size_t records = 100000;
    size_t churn = 1000000;
    bool list = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&](const char* name) -> const char* {
            const size_t n = std::strlen(name);
            return a.compare(0, n, name) == 0 ? argv[i] + n : nullptr;
        };
        if (a == "--list")
            list = true;
        else if (const char* v = value("--backend="))
            backend = v;
        else if (const char* v = value("--workload="))
            workload = v;
        else if (const char* v = value("--heap="))
            heap = v;
        else if (const char* v = value("--records="))
            records = std::strtoull(v, nullptr, 10);
        else if (const char* v = value("--churn="))
            churn = std::strtoull(v, nullptr, 10);
        else
            Usage(("unknown argument " + a).c_str());
    }
    auto& registry = peers::Registry();
    std::stable_sort(registry.begin(), registry.end(),
                     [](const peers::BackendInfo& a, const peers::BackendInfo& b) { return a.name < b.name; });
    if (list) {
        for (const auto& b : registry)
            std::printf("%s\t%s\n", b.name.c_str(), b.how.c_str());
        return 0;
    }
    const peers::BackendInfo* info = nullptr;
    for (const auto& b : registry)
        if (b.name == backend)
            info = &b;
    if (!info)
        Usage(("no backend named '" + backend + "' in this build (see --list)").c_str());
    static const char* const kWorkloads[] = {"W1", "W2", "W3", "W4", "W4r", "W5a", "W5b", "W6",
                                             "R1", "R2", "R3", "R4", "R5"};
    if (std::find_if(std::begin(kWorkloads), std::end(kWorkloads),
                     [&](const char* w) { return workload == w; }) == std::end(kWorkloads))
        Usage("--workload must be one of W1 W2 W3 W4 W4r W5a W5b W6 R1 R2 R3 R4 R5");
    if (heap != "warm" && heap != "cold")
        Usage("--heap must be warm or cold");
    if (records < 2 || churn < 1)
        Usage("--records must be 2 or more, --churn 1 or more");

    const bool is_churn = workload == "W6";
    const std::vector<peers::Rec> data = is_churn ? std::vector<peers::Rec>() : peers::MakeData(records);
    // Room for the original and its copy at up to 4 KiB per record.
    if (heap == "warm")
        WarmHeap(is_churn ? (64u << 20) : records * 4096);

    std::unique_ptr<peers::Backend> b = info->make();
    Clock::duration elapsed{};
    uint64_t allocs = 0;
    uint64_t alloc_bytes = 0;
    uint64_t faults = 0;
    double bytes_per_record = -1;
    size_t per = is_churn ? churn : records;
    auto timed = [&](auto&& step) {
        const uint64_t f0 = MinorFaults();
        const bench::AllocCounts a0 = bench::Counts();
        const auto t0 = Clock::now();
        TimedStep(step);
        const auto t1 = Clock::now();
        const bench::AllocCounts made = bench::Counts() - a0;
        allocs = made.Total();
        alloc_bytes = made.bytes;
        faults = MinorFaults() - f0;
        elapsed = t1 - t0;
    };
    auto maybe = [&](const char* w, auto&& step) {
        if (workload == w)
            timed(step);
        else
            step();
    };

    const bool by_position = workload[0] == 'R';
    if (by_position && !b->ReadsByPosition())
        Usage(("backend '" + backend + "' has no workload " + workload).c_str());

    if (by_position) {
        const uint64_t expected = peers::ExpectedSum(data);
        // What every search's answer sums to: each record's own position.
        const uint64_t positions = uint64_t(records) * (records - 1) / 2;
        const std::vector<uint32_t> shuffled = peers::Permutation(records, 20270103);
        b->Build(data);
        if (workload == "R1" || workload == "R3" || workload == "R4") {
            std::vector<uint32_t> order;
            if (workload == "R1") {
                order = shuffled;
            } else if (workload == "R3") {
                for (size_t i = records; i-- > 0;)
                    order.push_back(uint32_t(i));
            } else {
                constexpr size_t kStride = 16;
                for (size_t first = 0; first < kStride; ++first)
                    for (size_t i = first; i < records; i += kStride)
                        order.push_back(uint32_t(i));
            }
            uint64_t sum = 0;
            timed([&] { sum = b->ReadAt(order); });
            if (sum != expected)
                CheckFailed("read by position", sum, expected);
        } else {
            const uint64_t key = workload == "R2" ? 1 : 0;
            if (key == 0)
                b->Sort();
            std::vector<int64_t> targets;
            targets.reserve(records);
            if (key == 1) {
                for (uint32_t i : shuffled)
                    targets.push_back(data[i].k1);
            } else {
                std::vector<int64_t> sorted;
                for (const peers::Rec& r : data)
                    sorted.push_back(r.k0);
                std::sort(sorted.begin(), sorted.end());
                for (uint32_t i : shuffled)
                    targets.push_back(sorted[i]);
            }
            uint64_t found = 0;
            timed([&] { found = b->Search(key, targets); });
            if (found != positions)
                CheckFailed("sum of the positions found", found, positions);
        }
    } else if (is_churn) {
        uint64_t sum = 0;
        timed([&] { sum = b->Churn(churn); });
        if (sum != peers::ExpectedChurnSum(churn))
            CheckFailed("W6 read back", sum, peers::ExpectedChurnSum(churn));
    } else {
        const uint64_t expected = peers::ExpectedSum(data);
        const size_t before = HeapInUse();
        maybe("W1", [&] { b->Build(data); });
        bytes_per_record = double(HeapInUse() - before) / double(records);
        for (;;) {
            uint64_t sum = 0;
            maybe("W2", [&] { sum = b->Read(); });
            if (sum != expected)
                CheckFailed("W2 read", sum, expected);
            if (workload == "W1" || workload == "W2")
                break;
            maybe("W3", [&] { b->Copy(); });
            if (b->ReadCopy() != expected)
                CheckFailed("W3 copy read", b->ReadCopy(), expected);
            if (workload == "W3")
                break;
            maybe("W4", [&] { b->Sort(); });
            for (size_t i = 1; i < records; ++i)
                if (b->Key0At(i - 1) > b->Key0At(i))
                    CheckFailed("W4 order at item", i, i);
            // W4r: W2's read of the sorted records, which no longer lie in
            // the order they were made.
            uint64_t sorted_sum = 0;
            maybe("W4r", [&] { sorted_sum = b->Read(); });
            if (sorted_sum != expected)
                CheckFailed("W4 read after the sort", sorted_sum, expected);
            if (workload == "W4" || workload == "W4r")
                break;
            peers::ForceDeferredFrees();
            maybe("W5a", [&] {
                b->FreeOriginal();
                peers::ForceDeferredFrees();
            });
            if (workload == "W5a")
                break;
            timed([&] {
                b->FreeCopy();
                peers::ForceDeferredFrees();
            });
            break;
        }
    }
    const double ns = std::chrono::duration<double, std::nano>(elapsed).count();
    std::printf("{\"backend\": \"%s\", \"workload\": \"%s\", \"heap\": \"%s\", \"records\": %zu, "
                "\"ns_per_record\": %.3f, \"allocs_per_record\": %.3f, \"faults_per_record\": %.4f, "
                "\"bytes_per_record\": %.1f, \"alloc_calls\": %llu, \"alloc_bytes\": %llu, \"malloc_counted\": %s}\n",
                backend.c_str(), workload.c_str(), heap.c_str(), per, ns / double(per), double(allocs) / double(per),
                double(faults) / double(per), bytes_per_record, (unsigned long long)allocs, (unsigned long long)alloc_bytes,
                bench::MallocCounted() ? "true" : "false");
    // The rest is freed by the process's end; W1..W4 leave trees behind.
    std::fflush(stdout);
    std::_Exit(0);
}
