// libFuzzer target: the bytes are a call sequence for the model interpreter
// (tests/model/interpreter.h), which makes every call on the library and on
// the reference model and compares them.
#include <cstddef>
#include <cstdint>

#include "model_target.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return ptmodel::FuzzAgainstModel(ptmodel::Run, "proptree and its model differ", data, size);
}
