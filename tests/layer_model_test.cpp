// The C++ layer against the reference model (model/layer_interpreter.h):
// call sequences from fixed seeds and from the layer fuzzer's stored inputs,
// each compared call by call, then dropped; nothing may be left alive.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "model/agreement.h"
#include "model/layer_interpreter.h"
#include "model/options.h"
#include "support/fail_alloc.h"

namespace {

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
        "equal, a twin copying another object", "dump", "dump, an object held again",
        "iteration, the container reassigned to a new one", "iteration, the container reassigned to another",
        "iteration, the container dropped", "Record{entries}, twice", "Record::fixed(entries), twice",
#if PROPTREE_MODEL_SAFETY_CALLS
        "get<Record/List/Array> of a shared object of another kind",
#endif
    };
    static const std::vector<std::string> with_failures = [] {
        std::vector<std::string> all = calls;
        // Where an armed malloc failure cannot reach the library (the Windows
        // DLL has a C runtime of its own), the interpreter never arms one.
        if (proptest::MallocFailuresSupported()) {
            for (const char* call : {"clone, a buffer malloc failing", "Value::set of a copy, a buffer malloc failing",
                                     "Record::set of a copy, a buffer malloc failing"})
                all.push_back(call);
        }
        return all;
    }();
    return with_failures;
}

class LayerModelSeeds : public ::testing::TestWithParam<uint32_t> {};

TEST_P(LayerModelSeeds, LayerAgreesWithTheModel)
{
    // Other seeds than the C interpreter's: the same bytes would only repeat
    // its choices in another order.
    ptmodel::ExpectSeedBlockAgreement(ptmodel::RunLayer, 1000000 + GetParam() * ptmodel::kSeedsPerBlock,
                                      CallsToReach());
}

INSTANTIATE_TEST_SUITE_P(Blocks, LayerModelSeeds, ::testing::Range(0u, 4u));

// Every input the layer's fuzzer kept (fuzz/corpus-cpp) or that once found a
// fault (fuzz/regressions-cpp).
TEST(LayerModelStoredInputs, LayerAgreesWithTheModel)
{
    ptmodel::ExpectStoredInputsAgreement(ptmodel::RunLayer, "corpus-cpp/", "regressions-cpp/");
}

} // namespace
