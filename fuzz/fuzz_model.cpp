// libFuzzer target: the bytes are a call sequence for the model interpreter
// (tests/model/interpreter.h), which makes every call on the library and on
// the reference model and compares them. A difference aborts with its
// description; the sanitizers catch everything else.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "model/interpreter.h"
#include "model/options.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ptmodel::Options options = ptmodel::BuildOptions();
    options.max_calls = 2000;
    const ptmodel::Outcome out = ptmodel::Run(data, size, options);
    if (!out.difference.empty()) {
        std::fprintf(stderr, "proptree and its model differ %s\n", out.difference.c_str());
        std::abort();
    }
    return 0;
}
