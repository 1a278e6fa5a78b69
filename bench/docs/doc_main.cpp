// proptree_docs: one sample of one step of the document workload on one
// library, as a JSON line.
//
//   proptree_docs --list
//   proptree_docs --backend=NAME --doc=SHAPE --step=D1|D2|D3|D4 [--nodes=300000]
//
// D1 builds the tree from the generated document, D2 deep-copies it, D3
// walks every node of the original (after the copy, so that both trees are
// in memory, as D2 left them), D4 frees the original. The steps before the
// timed one run untimed; every tree is checked against the document's sum.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <malloc.h>

#include "alloc_count.h"
#include "doc.h"

namespace {

using Clock = std::chrono::steady_clock;

// The timed step, a function of its own for callgrind's --toggle-collect.
template <class Step>
[[gnu::noinline]] void TimedStep(Step& step)
{
    step();
}

[[noreturn]] void Usage(const std::string& why)
{
    std::fprintf(stderr,
                 "proptree_docs: %s\n"
                 "usage: proptree_docs --list\n"
                 "       proptree_docs --backend=NAME --doc=geo|catalogue|feed|nest4|nest64 --step=D1|D2|D3|D4\n"
                 "                     [--nodes=N]\n",
                 why.c_str());
    std::exit(2);
}

[[noreturn]] void CheckFailed(const char* what, unsigned long long got, unsigned long long want)
{
    std::fprintf(stderr, "proptree_docs: check failed: %s (got %llu, expected %llu)\n", what, got, want);
    std::exit(3);
}

size_t HeapInUse()
{
    const struct mallinfo2 m = mallinfo2();
    return m.uordblks + m.hblkhd;
}

// glibc merges small freed blocks only at the next large request: one made
// inside the free timing charges that work to the free.
void ForceDeferredFrees()
{
    void* volatile p = std::malloc(4096);
    std::free(p);
}

// What is freed stays mapped, and the pages the trees will use are touched
// once before anything is timed.
void WarmHeap(size_t bytes)
{
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    mallopt(M_TOP_PAD, 0);
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    constexpr size_t kChunk = 1 << 20;
    std::vector<void*> chunks;
    for (size_t done = 0; done < bytes; done += kChunk) {
        void* p = std::malloc(kChunk);
        if (!p)
            break;
        std::memset(p, 0xa5, kChunk); // not 0: malloc + memset(0) may become calloc
        chunks.push_back(p);
    }
    for (auto it = chunks.rbegin(); it != chunks.rend(); ++it)
        std::free(*it);
    ForceDeferredFrees();
}

} // namespace

int main(int argc, char** argv)
{
    std::string backend, shape, step;
    size_t nodes = 300000;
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
        else if (const char* v = value("--doc="))
            shape = v;
        else if (const char* v = value("--step="))
            step = v;
        else if (const char* v = value("--nodes="))
            nodes = std::strtoull(v, nullptr, 10);
        else
            Usage("unknown argument " + a);
    }
    auto& registry = docs::Registry();
    std::stable_sort(registry.begin(), registry.end(),
                     [](const docs::BackendInfo& a, const docs::BackendInfo& b) { return a.name < b.name; });
    if (list) {
        for (const auto& b : registry)
            std::printf("%s\t%s\n", b.name.c_str(), b.how.c_str());
        return 0;
    }
    const docs::BackendInfo* info = nullptr;
    for (const auto& b : registry)
        if (b.name == backend)
            info = &b;
    if (!info)
        Usage("no backend named '" + backend + "' in this build (see --list)");
    const auto shapes = docs::ShapeNames();
    if (std::find(shapes.begin(), shapes.end(), shape) == shapes.end())
        Usage("--doc must be one of geo catalogue feed nest4 nest64");
    if (step != "D1" && step != "D2" && step != "D3" && step != "D4")
        Usage("--step must be one of D1 D2 D3 D4");
    if (nodes < 1)
        Usage("--nodes must be 1 or more");

    const docs::Doc doc = docs::MakeDoc(shape, nodes);
    const size_t count = doc.nodes.size();
    WarmHeap(count * 1024);

    std::unique_ptr<docs::Backend> b = info->make();
    Clock::duration elapsed{};
    bench::AllocCounts allocs;
    auto timed = [&](auto&& work) {
        const bench::AllocCounts a0 = bench::Counts();
        const auto t0 = Clock::now();
        TimedStep(work);
        const auto t1 = Clock::now();
        allocs = bench::Counts() - a0;
        elapsed = t1 - t0;
    };
    auto maybe = [&](const char* s, auto&& work) {
        if (step == s)
            timed(work);
        else
            work();
    };

    const size_t before = HeapInUse();
    maybe("D1", [&] { b->Build(doc); });
    const double bytes_per_node = double(HeapInUse() - before) / double(count);
    if (b->Walk(false) != doc.checksum)
        CheckFailed("the built tree's walk", b->Walk(false), doc.checksum);
    if (step != "D1") {
        maybe("D2", [&] { b->Copy(); });
        if (b->Walk(true) != doc.checksum)
            CheckFailed("the copy's walk", b->Walk(true), doc.checksum);
    }
    if (step == "D3" || step == "D4") {
        uint64_t sum = 0;
        maybe("D3", [&] { sum = b->Walk(false); });
        if (sum != doc.checksum)
            CheckFailed("the walk", sum, doc.checksum);
    }
    if (step == "D4") {
        ForceDeferredFrees();
        timed([&] {
            b->Free();
            ForceDeferredFrees();
        });
    }
    const double ns = std::chrono::duration<double, std::nano>(elapsed).count();
    std::printf("{\"backend\": \"%s\", \"doc\": \"%s\", \"step\": \"%s\", \"nodes\": %zu, \"depth\": %zu, "
                "\"keys\": %zu, \"ns_per_node\": %.3f, \"allocs_per_node\": %.4f, \"bytes_per_node\": %.1f}\n",
                backend.c_str(), shape.c_str(), step.c_str(), count, doc.depth, doc.key_names.size(),
                ns / double(count), double(allocs.Total()) / double(count), bytes_per_node);
    std::fflush(stdout);
    std::_Exit(0); // the trees left are the process's to free
}
