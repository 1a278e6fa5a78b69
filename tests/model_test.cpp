// The library against the reference model (model/): call sequences from a
// fixed set of seeds and from the stored fuzz inputs, each compared call by
// call, then released; nothing may be left alive.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "model/inputs.h"
#include "model/interpreter.h"
#include "model/options.h"
#include "support/fail_alloc.h"
#include "support/scale.h"

namespace {

// Runs one input and checks that the library agreed with the model and gave
// back every block it took. Adds the calls it made to `made`.
void ExpectAgreement(const uint8_t* bytes, size_t size, const std::string& name,
                     std::map<std::string, size_t>* made = nullptr)
{
    const int64_t new_start = proptest::LiveNewBlocks();
    const int64_t malloc_start = proptest::LiveMallocBlocks();
    ptmodel::Outcome out = ptmodel::Run(bytes, size, ptmodel::BuildOptions());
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

// Every kind of call the interpreter makes, as it names them: each block of
// seeds must reach all of them, or the comparison proves less than it seems.
std::vector<std::string> CallsToReach()
{
    std::vector<std::string> calls = {
        "PropValue_Create", "PropValue_SetValue", "PropValue_SetValue (from its own content)",
        "PropValue_AllocMem", "PropValue_GetBuffer (and a write)", "PropValue_Clear", "PropValue_Assign",
        "PropValue_GetAs*", "Property_Create", "Property_SetValue", "Property_GetValue", "Property_DeleteKey",
        "Property_Clear", "Property_IsKeyExists", "Property_EnumKeysBegin", "Property_EnumKeysNext",
        "Property_EnumKeysEnd", "Property_Assign", "PropList_Create", "PropList_PushFront", "PropList_PushBack",
        "PropList_SetItemAt", "PropList_EraseAt", "PropList_GetItemAt", "PropList_GetFirstItem/GetLastItem",
        "PropList_Clear", "PropList_EnumItemBegin", "PropList_EnumItemNext", "PropList_EnumItemEnd",
        "PropList_Erase", "PropList_Sort", "PropList_Assign", "PropArray_Create", "PropArray_Resize",
        "PropArray_PushBack", "PropArray_SetItemAt", "PropArray_EraseAt", "PropArray_Clear",
        "PropArray_GetItemAt", "PropArray_Sort", "PropArray_Assign", "AddRef", "Release",
        "AddRef (into the pool)", "Release (out of the pool)", "AddRef(null)/Release(null)"};
    if (ptmodel::BuildOptions().wrong_kind_calls) {
        for (const char* c : {"a call on a handle of another kind", "PropValue_SetValue (copy source of another kind)",
                              "PropValue_Assign (source of another kind)", "Property_Assign (source of another kind)",
                              "Assign (source of another kind)"})
            calls.push_back(c);
    }
    if (ptmodel::BuildOptions().mutate_during_sort)
        calls.push_back("a change during the sort");
    return calls;
}

// Seeds in blocks, so that a failure names a small range.
constexpr uint32_t kSeedsPerBlock = 25;
constexpr size_t kBytesPerSeed = 3000;

class ModelSeeds : public ::testing::TestWithParam<uint32_t> {};

TEST_P(ModelSeeds, LibraryAgreesWithTheModel)
{
    const uint32_t seeds = uint32_t(proptest::Scaled(kSeedsPerBlock));
    const std::vector<std::string> to_reach = CallsToReach();
    std::map<std::string, size_t> made;
    for (const std::string& call : to_reach)
        made[call] = 0;
    for (uint32_t i = 0; i < seeds; ++i) {
        const uint32_t seed = GetParam() * kSeedsPerBlock + i;
        const std::vector<uint8_t> bytes = ptmodel::SeedBytes(seed, kBytesPerSeed);
        ExpectAgreement(bytes.data(), bytes.size(), "seed " + std::to_string(seed), &made);
        if (::testing::Test::HasFailure())
            return;
    }
    if (seeds < kSeedsPerBlock)
        return; // a scaled-down run is too short to reach every call
    for (const std::string& call : to_reach)
        EXPECT_GT(made[call], 0u) << call << " never made";
}

INSTANTIATE_TEST_SUITE_P(Blocks, ModelSeeds, ::testing::Range(0u, 8u));

// Every input the fuzzer kept (fuzz/corpus) or that once found a fault
// (fuzz/regressions). At a reduced scale (tests/support/scale.h) only every
// SweepStride()-th corpus input is replayed; the regressions always are.
TEST(ModelStoredInputs, LibraryAgreesWithTheModel)
{
    const uint64_t stride = proptest::SweepStride();
    size_t n = 0, corpus = 0;
    for (const ptmodel::StoredInput* in = ptmodel::kStoredInputs; in->name; ++in) {
        const bool regression = std::string(in->name).rfind("regressions/", 0) == 0;
        if (!regression && std::string(in->name).rfind("corpus/", 0) != 0)
            continue; // the layer fuzzer's inputs: layer_model_test.cpp
        if (!regression && corpus++ % stride != 0)
            continue;
        ExpectAgreement(in->bytes, in->size, in->name);
        ++n;
    }
    EXPECT_GT(n, 0u);
}

} // namespace
