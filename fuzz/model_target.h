// What both libFuzzer targets do with an input: run it through their
// interpreter with the build's options and a shorter call budget (quick
// inputs keep the fuzzer fast), and abort on a difference with its
// description; the sanitizers catch everything else.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "model/interpreter.h"
#include "model/options.h"

namespace ptmodel {

// `who` names what was compared with the model, in front of the description.
inline int FuzzAgainstModel(Outcome (*run)(const uint8_t*, size_t, const Options&), const char* who,
                            const uint8_t* data, size_t size)
{
    Options options = BuildOptions();
    options.max_calls = 2000;
    const Outcome out = run(data, size, options);
    if (!out.difference.empty()) {
        std::fprintf(stderr, "%s %s\n", who, out.difference.c_str());
        std::abort();
    }
    return 0;
}

} // namespace ptmodel
