// Runs the benchmarks and ends with a table of each workload against its
// floor ("floor/<name>"): the time ratio and both allocation counts.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include <unistd.h>

#include <benchmark/benchmark.h>

#include "alloc_count.h"
#include "workload.h"

namespace {

class FloorRatioReporter : public benchmark::ConsoleReporter {
public:
    using ConsoleReporter::ConsoleReporter;

    // Shows one line per benchmark: the smallest of its repetitions when
    // there are several, else the single run.
    void ReportRuns(const std::vector<Run>& runs) override
    {
        std::vector<Run> shown;
        for (const Run& run : runs) {
            const bool repeated = run.repetitions > 1;
            if (run.run_type == Run::RT_Aggregate && (run.aggregate_name == "BigO" || run.aggregate_name == "RMS"))
                held_.push_back(run); // a complexity fit, over every run of the family
            else if (repeated ? run.run_type == Run::RT_Aggregate && run.aggregate_name == "min"
                              : run.run_type == Run::RT_Iteration)
                shown.push_back(run);
        }
        for (const Run& run : shown) {
            held_.push_back(run);
            if (run.error_occurred || run.iterations == 0)
                continue;
            Entry e;
            e.seconds = run.real_accumulated_time / double(run.iterations);
            auto it = run.counters.find("allocs/op");
            e.allocs = it == run.counters.end() ? -1 : double(it->second);
            e.rank = {run.family_index, run.per_family_instance_index};
            entries_[run.run_name.str()] = e;
        }
    }

    // Prints the held lines in registration order, whatever order the
    // interleaved repetitions finished in, then the table.
    void Finalize() override
    {
        // A family's fits come after its sizes.
        auto place = [](const Run& r) {
            const int fit = r.aggregate_name == "BigO" ? 1 : r.aggregate_name == "RMS" ? 2 : 0;
            return std::make_tuple(r.family_index, fit, r.per_family_instance_index);
        };
        std::stable_sort(held_.begin(), held_.end(), [&](const Run& a, const Run& b) { return place(a) < place(b); });
        for (const Run& run : held_)
            ConsoleReporter::ReportRuns({run});
        ConsoleReporter::Finalize();
        std::FILE* out = stdout;
        // Registration order, whatever order the repetitions ran in.
        std::vector<std::pair<std::pair<int64_t, int64_t>, std::string>> order;
        for (const auto& entry : entries_)
            order.emplace_back(entry.second.rank, entry.first);
        std::sort(order.begin(), order.end());
        bool header = false;
        for (const auto& ranked : order) {
            const std::string& name = ranked.second;
            auto floor = entries_.find("floor/" + name);
            if (floor == entries_.end())
                continue;
            if (!header) {
                std::fprintf(out, "\nAgainst the floor (time per iteration; allocs per iteration)\n");
                std::fprintf(out, "%-52s %12s %12s %7s %10s %10s\n", "workload", "library", "floor", "ratio",
                             "allocs", "floor");
                header = true;
            }
            const Entry& lib = entries_[name];
            std::string shown = name;
            const std::string suffix = "/manual_time";
            if (shown.size() > suffix.size() && shown.compare(shown.size() - suffix.size(), suffix.size(), suffix) == 0)
                shown.resize(shown.size() - suffix.size());
            std::fprintf(out, "%-52s %10.1fus %10.1fus %7.2f", shown.c_str(), lib.seconds * 1e6,
                         floor->second.seconds * 1e6, lib.seconds / floor->second.seconds);
            if (lib.allocs >= 0 && floor->second.allocs >= 0)
                std::fprintf(out, " %10.0f %10.0f", lib.allocs, floor->second.allocs);
            std::fprintf(out, "\n");
        }
        std::fflush(out);
    }

private:
    struct Entry {
        double seconds = 0;
        double allocs = -1;
        std::pair<int64_t, int64_t> rank;
    };
    std::map<std::string, Entry> entries_;
    std::vector<Run> held_;
};

bool HasFlag(int argc, char** argv, const char* prefix)
{
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], prefix, std::strlen(prefix)) == 0)
            return true;
    return false;
}

} // namespace

int main(int argc, char** argv)
{
    // Defaults for a run of about a minute that stays readable on a busy or
    // virtual machine: three short repetitions of each benchmark, interleaved
    // at random with the others, of which the smallest is shown. The same
    // flags on the command line win.
    std::vector<char*> args(argv, argv + argc);
    static char min_time[] = "--benchmark_min_time=0.05";
    static char repetitions[] = "--benchmark_repetitions=3";
    static char interleave[] = "--benchmark_enable_random_interleaving=true";
    for (char* flag : {min_time, repetitions, interleave}) {
        const std::string name(flag, std::strchr(flag, '=') - flag);
        if (!HasFlag(argc, argv, name.c_str()))
            args.insert(args.begin() + 1, flag);
    }
    int count = int(args.size());
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data()))
        return 1;

    if (!bench::MallocCounted())
        std::fprintf(stderr, "note: malloc is not counted in this build; allocs/op counts operator new only\n");
    bench::KeepHeapWarm();
    bench::Sizes(); // learned before any timing

    if (HasFlag(argc, argv, "--benchmark_format") || HasFlag(argc, argv, "--benchmark_list_tests")) {
        benchmark::RunSpecifiedBenchmarks();
    } else {
        FloorRatioReporter reporter(isatty(STDOUT_FILENO) ? benchmark::ConsoleReporter::OO_Color
                                                          : benchmark::ConsoleReporter::OO_None);
        benchmark::RunSpecifiedBenchmarks(&reporter);
    }
    benchmark::Shutdown();
    return 0;
}
