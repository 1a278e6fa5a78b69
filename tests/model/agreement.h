// The checks the model tests of both interpreters make on a run: the library
// agreed with the model and gave back every block it took, over blocks of
// fixed seeds and over the stored fuzz inputs of one interpreter.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "model/interpreter.h"

namespace ptmodel {

using RunFunction = Outcome (*)(const uint8_t* data, size_t size, const Options& options);

// Seeds in blocks, so that a failure names a small range.
constexpr uint32_t kSeedsPerBlock = 25;
constexpr size_t kBytesPerSeed = 3000;

// Runs one input and checks that the library agreed with the model and gave
// back every block it took. Adds the calls it made to `made`.
void ExpectAgreement(RunFunction run, const uint8_t* bytes, size_t size, const std::string& name,
                     std::map<std::string, size_t>* made = nullptr);

// Runs the block of seeds from `first_seed` on; a block run at full scale
// must make every call of `to_reach`, or the comparison proves less than it
// seems.
void ExpectSeedBlockAgreement(RunFunction run, uint32_t first_seed, const std::vector<std::string>& to_reach);

// Every stored input whose name starts with `corpus` (at a reduced scale,
// tests/support/scale.h, only every SweepStride()-th of them) or with
// `regressions` (always).
void ExpectStoredInputsAgreement(RunFunction run, const char* corpus, const char* regressions);

} // namespace ptmodel
