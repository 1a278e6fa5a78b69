// The library against the reference model (model/): call sequences from a
// fixed set of seeds and from the stored fuzz inputs, each compared call by
// call, then released; nothing may be left alive.
#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "model/inputs.h"
#include "model/interpreter.h"
#include "model/options.h"
#include "support/fail_alloc.h"
#include "support/scale.h"

namespace {

// Runs one input and checks that the library agreed with the model and gave
// back every block it took. Returns the number of calls made.
size_t ExpectAgreement(const uint8_t* bytes, size_t size, const std::string& name)
{
    const int64_t new_start = proptest::LiveNewBlocks();
    const int64_t malloc_start = proptest::LiveMallocBlocks();
    const ptmodel::Outcome out = ptmodel::Run(bytes, size, ptmodel::BuildOptions());
    EXPECT_EQ(out.difference, "") << name;
    if (!out.difference.empty())
        return out.calls; // the pool was left as it was
    EXPECT_TRUE(out.all_released) << name;
    if (proptest::NewCountsSupported()) {
        EXPECT_EQ(proptest::LiveNewBlocks(), new_start) << name << ": operator new blocks left";
    }
    if (proptest::MallocCountsSupported()) {
        EXPECT_EQ(proptest::LiveMallocBlocks(), malloc_start) << name << ": malloc blocks left";
    }
    return out.calls;
}

// Seeds in blocks, so that a failure names a small range.
constexpr uint32_t kSeedsPerBlock = 25;
constexpr size_t kBytesPerSeed = 3000;

class ModelSeeds : public ::testing::TestWithParam<uint32_t> {};

TEST_P(ModelSeeds, LibraryAgreesWithTheModel)
{
    const uint32_t seeds = uint32_t(proptest::Scaled(kSeedsPerBlock));
    size_t calls = 0;
    for (uint32_t i = 0; i < seeds; ++i) {
        const uint32_t seed = GetParam() * kSeedsPerBlock + i;
        const std::vector<uint8_t> bytes = ptmodel::SeedBytes(seed, kBytesPerSeed);
        calls += ExpectAgreement(bytes.data(), bytes.size(), "seed " + std::to_string(seed));
        if (::testing::Test::HasFailure())
            return;
    }
    // The inputs must reach deep enough to mean something.
    EXPECT_GT(calls, size_t(seeds) * 500);
}

INSTANTIATE_TEST_SUITE_P(Blocks, ModelSeeds, ::testing::Range(0u, 8u));

// Every input the fuzzer kept (fuzz/corpus) or that once found a fault
// (fuzz/regressions).
TEST(ModelStoredInputs, LibraryAgreesWithTheModel)
{
    size_t n = 0;
    for (const ptmodel::StoredInput* in = ptmodel::kStoredInputs; in->name; ++in, ++n)
        ExpectAgreement(in->bytes, in->size, in->name);
    EXPECT_GT(n, 0u);
}

} // namespace
