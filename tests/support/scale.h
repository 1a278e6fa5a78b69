// How much work the heaviest tests do. PROPTREE_TEST_SCALE, a factor in
// (0, 1] (1 when unset or unreadable), lets a slow runner scale them down:
// the valgrind step of .ci/run runs the suite at 0.1. A test that scales
// keeps its checks and only does fewer rounds, a shorter chain or a sparser
// sweep.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace proptest {

inline double TestScale()
{
    static const double scale = [] {
        const char* text = std::getenv("PROPTREE_TEST_SCALE");
        if (!text)
            return 1.0;
        char* end = nullptr;
        const double v = std::strtod(text, &end);
        return end != text && v > 0 && v <= 1 ? v : 1.0;
    }();
    return scale;
}

// `n` at the current scale, at least `floor`.
inline uint64_t Scaled(uint64_t n, uint64_t floor = 1)
{
    const auto v = static_cast<uint64_t>(std::llround(double(n) * TestScale()));
    return v < floor ? floor : v;
}

// The step between the failure points an allocation sweep tries: every one
// at full scale, about every 1 / scale-th below it.
inline uint64_t SweepStride()
{
    const auto v = static_cast<uint64_t>(std::llround(1.0 / TestScale()));
    return v < 1 ? 1 : v;
}

} // namespace proptest
