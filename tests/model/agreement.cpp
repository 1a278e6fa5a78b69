/*
 * Turns one comparison run into gtest expectations, then applies it to a block of generated seeds
 * or to the stored inputs. ExpectAgreement does the checking; the two other functions supply its
 * bytes and a name for the failure message. It brackets the run with live allocation counts, so
 * memory it holds itself has to be gone before the second reading.
 */
#include "model/agreement.h"

#include <gtest/gtest.h>

#include "model/inputs.h"
#include "model/options.h"
#include "support/fail_alloc.h"
#include "support/scale.h"

namespace ptmodel {

void ExpectAgreement(RunFunction run, const uint8_t* bytes, size_t size, const std::string& name,
                     std::map<std::string, size_t>* made)
{
    // The counts are compared with these readings and not with zero, because the test program has
    // blocks of its own alive.
    const int64_t new_start = proptest::LiveNewBlocks();
    const int64_t malloc_start = proptest::LiveMallocBlocks();
    Outcome out = run(bytes, size, BuildOptions());
    EXPECT_EQ(out.difference, "") << name;
    // Only names `made` already holds, and the outcome's own map freed
    // first: blocks held by the tally would count as left by the library.
    if (made) {
        for (const auto& [call, n] : out.made) {
            auto it = made->find(call);
            if (it != made->end())
                it->second += n;
        }
    }
    out.made.clear();
    if (!out.difference.empty())
        return; // the pool was left as it was
    EXPECT_TRUE(out.all_released) << name;
    if (proptest::NewCountsSupported()) {
        EXPECT_EQ(proptest::LiveNewBlocks(), new_start) << name << ": operator new blocks left";
    }
    if (proptest::MallocCountsSupported()) {
        EXPECT_EQ(proptest::LiveMallocBlocks(), malloc_start) << name << ": malloc blocks left";
    }
}

void ExpectSeedBlockAgreement(RunFunction run, uint32_t first_seed, const std::vector<std::string>& to_reach)
{
    const uint32_t seeds = uint32_t(proptest::Scaled(kSeedsPerBlock));
    std::map<std::string, size_t> made;
    // ExpectAgreement adds to entries that exist already, so a call missing here would not be
    // tallied.
    for (const std::string& call : to_reach)
        made[call] = 0;
    for (uint32_t i = 0; i < seeds; ++i) {
        const uint32_t seed = first_seed + i;
        const std::vector<uint8_t> bytes = SeedBytes(seed, kBytesPerSeed);
        ExpectAgreement(run, bytes.data(), bytes.size(), "seed " + std::to_string(seed), &made);
        // HasFailure looks at the whole current test, so an earlier failure also ends this block
        // after its first seed.
        if (::testing::Test::HasFailure())
            return;
    }
    if (seeds < kSeedsPerBlock)
        return; // a scaled-down run is too short to reach every call
    for (const std::string& call : to_reach)
        EXPECT_GT(made[call], 0u) << call << " never made";
}

void ExpectStoredInputsAgreement(RunFunction run, const char* corpus, const char* regressions)
{
    const uint64_t stride = proptest::SweepStride();
    size_t n = 0, kept = 0;
    for (const StoredInput* in = kStoredInputs; in->name; ++in) {
        const std::string name = in->name;
        const bool regression = name.rfind(regressions, 0) == 0;
        if (!regression && name.rfind(corpus, 0) != 0)
            continue; // the other interpreter's inputs
        // Regressions short-circuit before kept++ and do not shift the sampling. With stride 3,
        // the corpus matches numbered 0, 3 and 6 run.
        if (!regression && kept++ % stride != 0)
            continue;
        ExpectAgreement(run, in->bytes, in->size, in->name);
        ++n;
    }
    // A prefix that matches nothing would otherwise pass without a single run.
    EXPECT_GT(n, 0u);
}

} // namespace ptmodel
