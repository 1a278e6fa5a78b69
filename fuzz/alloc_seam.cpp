// The fuzz programs' own allocation seam: the library's sources are built
// here with PROPTREE_TEST_SEAM, so their malloc and free (src/core/alloc.h)
// arrive at the two hooks below, which the layer's interpreter arms to make a
// chosen buffer malloc fail and which count the blocks still live. Only the
// part of support/fail_alloc.h the interpreters use is defined: the test
// suite's version also replaces operator new and delete, which would take
// them away from the address sanitizer and with them its checks of
// mismatched and repeated deletes.
#include <cstdint>
#include <cstdlib>

#include "core/alloc.h"
#include "support/fail_alloc.h"

namespace {

// The fuzz programs run one input at a time on one thread.
uint64_t g_countdown = 0;
int64_t g_live = 0;
bool g_fired = false;

} // namespace

namespace orvane::test_seam {

void* Malloc(std::size_t bytes) noexcept
{
    if (g_countdown != 0 && --g_countdown == 0) {
        g_fired = true;
        return nullptr;
    }
    void* block = std::malloc(bytes);
    if (block)
        ++g_live;
    return block;
}

void Free(void* block) noexcept
{
    if (block)
        --g_live;
    std::free(block);
}

} // namespace orvane::test_seam

namespace proptest {

bool MallocFailuresSupported() { return true; }

void FailNthMalloc(uint64_t n)
{
    g_countdown = n;
    g_fired = false;
}

void DisarmAllocFailures() { g_countdown = 0; }

bool AllocFailureFired() { return g_fired; }

bool MallocCountsSupported() { return true; }

int64_t LiveMallocBlocks() { return g_live; }

} // namespace proptest
