// libFuzzer target over the C++ layer: the bytes are a call sequence for the
// layer's interpreter (tests/model/layer_interpreter.h), which makes each call
// through proptree.hpp, mirrors it on the reference model and compares the
// whole state after every call. A difference aborts with its description;
// the sanitizers catch everything else.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "model/layer_interpreter.h"
#include "model/options.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ptmodel::Options options = ptmodel::BuildOptions();
    options.max_calls = 2000;
    const ptmodel::Outcome out = ptmodel::RunLayer(data, size, options);
    if (!out.difference.empty()) {
        std::fprintf(stderr, "proptree.hpp and the model differ %s\n", out.difference.c_str());
        std::abort();
    }
    return 0;
}
