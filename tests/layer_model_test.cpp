// The C++ layer against the reference model (model/layer_interpreter.h):
// call sequences from fixed seeds and from the layer fuzzer's stored inputs,
// each compared call by call, then dropped; nothing may be left alive.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "model/inputs.h"
#include "model/interpreter.h"
#include "model/layer_interpreter.h"
#include "model/options.h"
#include "support/fail_alloc.h"
#include "support/scale.h"

namespace {

void ExpectLayerAgreement(const uint8_t* bytes, size_t size, const std::string& name,
                          std::map<std::string, size_t>* made = nullptr)
{
    const int64_t new_start = proptest::LiveNewBlocks();
    const int64_t malloc_start = proptest::LiveMallocBlocks();
    ptmodel::Outcome out = ptmodel::RunLayer(bytes, size, ptmodel::BuildOptions());
    EXPECT_EQ(out.difference, "") << name;
    if (made) {
        for (const auto& [call, n] : out.made) {
            auto it = made->find(call);
            if (it != made->end())
                it->second += n;
        }
    }
    out.made.clear();
    if (!out.difference.empty())
        return;
    EXPECT_TRUE(out.all_released) << name;
    if (proptest::NewCountsSupported()) {
        EXPECT_EQ(proptest::LiveNewBlocks(), new_start) << name << ": operator new blocks left";
    }
    if (proptest::MallocCountsSupported()) {
        EXPECT_EQ(proptest::LiveMallocBlocks(), malloc_start) << name << ": malloc blocks left";
    }
}

// Each block of seeds must make every kind of call the interpreter knows, or
// the comparison proves less than it seems.
const std::vector<std::string>& CallsToReach()
{
    static const std::vector<std::string> calls = {
        "Value()", "Record()", "Record::fixed()", "List()", "Array()", "copy construction", "copy assignment",
        "move construction", "move assignment", "swap", "detach and adopt", "borrow", "destructor",
        "set(number)", "set(number, a number id)", "set(number, another inline id)",
        "set(number, an id that does not fit)", "set(std::string)", "set(const char*)", "set(std::u16string)",
        "set(nullptr)", "set(a null const char*)", "set(a null const char16_t*)", "set(object)",
        "set(object, its copy id)", "set(shared(object))", "set(shared(object), a shared id)", "set(Value)",
        "set(text, an id that does not fit)", "[key] = x", "[key] = [other key]", "get<std::string>",
        "get<std::u16string>", "get<number>", "get<number>, another number", "get<number> by width", "get<number> of no number",
        "get<Record/List/Array>", "Value::clear", "clone", "Record::put", "Record::contains",
        "Record::get<Value>", "Record::find", "Record::get of no value", "Record::at", "Value(r[key])",
        "[key].get of no value", "Record::erase", "Record::clear", "Record::keys", "key/value walk",
        "key/value walk, erasing", "Record::size/empty/is_fixed", "push_back", "push_front", "set(pos, item)",
        "erase(pos)", "at(pos)", "[pos]", "front()", "back()", "iteration", "clear", "resize", "sort",
        "sort, the callable throws", "sort, the callable sorts another container",
        "sort, the callable changes the container", "a call on a null handle", "equal", "equal, a twin sharing another object",
        "equal, a twin copying another object", "dump"};
    return calls;
}

constexpr uint32_t kSeedsPerBlock = 25;
constexpr size_t kBytesPerSeed = 3000;

class LayerModelSeeds : public ::testing::TestWithParam<uint32_t> {};

TEST_P(LayerModelSeeds, LayerAgreesWithTheModel)
{
    const uint32_t seeds = uint32_t(proptest::Scaled(kSeedsPerBlock));
    std::map<std::string, size_t> made;
    for (const std::string& call : CallsToReach())
        made[call] = 0;
    for (uint32_t i = 0; i < seeds; ++i) {
        // Other seeds than the C interpreter's: the same bytes would only
        // repeat its choices in another order.
        const uint32_t seed = 1000000 + GetParam() * kSeedsPerBlock + i;
        const std::vector<uint8_t> bytes = ptmodel::SeedBytes(seed, kBytesPerSeed);
        ExpectLayerAgreement(bytes.data(), bytes.size(), "seed " + std::to_string(seed), &made);
        if (::testing::Test::HasFailure())
            return;
    }
    if (seeds < kSeedsPerBlock)
        return;
    for (const std::string& call : CallsToReach())
        EXPECT_GT(made[call], 0u) << call << " never made";
}

INSTANTIATE_TEST_SUITE_P(Blocks, LayerModelSeeds, ::testing::Range(0u, 4u));

// Every input the layer's fuzzer kept (fuzz/corpus-cpp) or that once found a
// fault (fuzz/regressions-cpp); at a reduced scale, every SweepStride()-th
// corpus input and every regression.
TEST(LayerModelStoredInputs, LayerAgreesWithTheModel)
{
    const uint64_t stride = proptest::SweepStride();
    size_t n = 0, corpus = 0;
    for (const ptmodel::StoredInput* in = ptmodel::kStoredInputs; in->name; ++in) {
        const std::string name = in->name;
        const bool regression = name.rfind("regressions-cpp/", 0) == 0;
        if (!regression && name.rfind("corpus-cpp/", 0) != 0)
            continue;
        if (!regression && corpus++ % stride != 0)
            continue;
        ExpectLayerAgreement(in->bytes, in->size, in->name);
        ++n;
    }
    EXPECT_GT(n, 0u);
}

} // namespace
