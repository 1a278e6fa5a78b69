// libFuzzer target over the C++ layer: the bytes are a call sequence for the
// layer's interpreter (tests/model/layer_interpreter.h), which makes each call
// through proptree.hpp, mirrors it on the reference model and compares the
// whole state after every call.
#include <cstddef>
#include <cstdint>

#include "model/layer_interpreter.h"
#include "model_target.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return ptmodel::FuzzAgainstModel(ptmodel::RunLayer, "proptree.hpp and the model differ", data, size);
}
