// The library's C heap: every malloc and free of the library goes through
// these two.
//
// A build with PROPTREE_TEST_SEAM (a static library made for the test
// program only, never installed) sends them to hooks that the test program
// defines, so that a test can make the nth malloc fail and count the blocks
// still live where replacing malloc itself does not reach the library (under
// the address sanitizer, whose runtime owns malloc). Every other build calls
// the C library directly; the inline functions then cost nothing.
#pragma once

#include <cstddef>
#include <cstdlib>

#if defined(PROPTREE_TEST_SEAM)
namespace orvane::test_seam {
void* Malloc(std::size_t bytes) noexcept;
void Free(void* block) noexcept;
} // namespace orvane::test_seam
#endif

namespace orvane {

inline void* Malloc(std::size_t bytes) noexcept
{
#if defined(PROPTREE_TEST_SEAM)
    return test_seam::Malloc(bytes);
#else
    return std::malloc(bytes);
#endif
}

inline void Free(void* block) noexcept
{
#if defined(PROPTREE_TEST_SEAM)
    test_seam::Free(block);
#else
    std::free(block);
#endif
}

} // namespace orvane
