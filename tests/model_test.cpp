// The library against the reference model (model/): call sequences from a
// fixed set of seeds and from the stored fuzz inputs, each compared call by
// call, then released; nothing may be left alive.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "model/agreement.h"
#include "model/interpreter.h"
#include "model/options.h"

namespace {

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

class ModelSeeds : public ::testing::TestWithParam<uint32_t> {};

TEST_P(ModelSeeds, LibraryAgreesWithTheModel)
{
    ptmodel::ExpectSeedBlockAgreement(ptmodel::Run, GetParam() * ptmodel::kSeedsPerBlock, CallsToReach());
}

INSTANTIATE_TEST_SUITE_P(Blocks, ModelSeeds, ::testing::Range(0u, 8u));

// Every input the fuzzer kept (fuzz/corpus) or that once found a fault
// (fuzz/regressions); the layer fuzzer's inputs are layer_model_test.cpp's.
TEST(ModelStoredInputs, LibraryAgreesWithTheModel)
{
    ptmodel::ExpectStoredInputsAgreement(ptmodel::Run, "corpus/", "regressions/");
}

} // namespace
