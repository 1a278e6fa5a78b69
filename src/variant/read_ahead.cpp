// The read-ahead of walks through an array by position (see the array's
// ReadAhead). A file of its own, last in the library, so that its code goes
// after the other functions, which keep their places: out of cache, a
// function's address alone moves the read and sort timings by several per
// cent.
#include <algorithm>
#include <cstdint>

#include "variant/array.h"
#include "variant/property.h"

namespace orvane::variant {

// GCC takes code whose only work is prefetching for code without effect
// and drops it, calls to these functions included (the release build then
// had no value step): the empty volatile asm after each prefetch is an
// effect it keeps, and emits nothing.
#if defined(__GNUC__)
#define ORVANE_KEEP_PREFETCH() __asm__ __volatile__("")
#endif

namespace {

// How far ahead the run of memory is asked for, and the longest run that
// is: records further apart than this are not taken for neighbours in
// allocation order, and what lies between them is not theirs to read.
constexpr uint64_t kRunAhead = 6;
constexpr uintptr_t kMaxRun = 4096;
constexpr uintptr_t kLine = 64;

// The lines from the object behind `from` up to the object behind `to`,
// when `to` lies above it and near. Integer arithmetic: a null handle has no
// object to step back into (and its address wraps round, so the test below
// leaves it out), and a prefetch never faults.
void PrefetchRun(PropHandle from, PropHandle to) noexcept
{
#if defined(__GNUC__)
    const uintptr_t begin = reinterpret_cast<uintptr_t>(from) - kHandleOffset;
    const uintptr_t end = reinterpret_cast<uintptr_t>(to) - kHandleOffset;
    if (end <= begin || end - begin > kMaxRun)
        return;
    for (uintptr_t at = begin & ~(kLine - 1); at < end; at += kLine) {
        __builtin_prefetch(reinterpret_cast<const void*>(at));
        ORVANE_KEEP_PREFETCH();
    }
#else
    (void)from;
    (void)to;
#endif
}

} // namespace

// The chain's distances are the fastest of those tried on walks over
// 100 000 records (nearer ones leave the values too little time to arrive).
void PropertyArrayInnerObject::ReadAhead(uint64_t index) const noexcept
{
    using Record = PropertyInnerObject;
    const PropHandle* items = items_.data();
    const uint64_t n = items_.size();
    if (index + kRunAhead + 1 < n)
        PrefetchRun(items[index + kRunAhead], items[index + kRunAhead + 1]);
    if (index + 5 < n)
        PrefetchObject(items[index + 5]);
    if (index + 4 < n) {
        const Record* r = FromHandleOfKind<Record>(items[index + 4]);
        if (r && r->Fixed())
            r->PrefetchTable();
    }
    if (index + 3 < n) {
        const Record* r = FromHandleOfKind<Record>(items[index + 3]);
        if (r && r->Fixed())
            r->PrefetchValues();
    }
}

void PropertyInnerObject::PrefetchTable() const noexcept
{
#if defined(__GNUC__)
    // One line: a second one for the table's end, where it has one,
    // measured slower (its prefetches then crowd out the values').
    __builtin_prefetch(slots_.data());
    ORVANE_KEEP_PREFETCH();
#endif
}

void PropertyInnerObject::PrefetchValues() const noexcept
{
#if defined(__GNUC__)
    // Only the first slots, whatever the record's size: the records a walk
    // reads keep a handful of keys.
    constexpr size_t kSlotsAhead = 8;
    const PropHandle* p = slots_.data();
    const PropHandle* const end = p + std::min<size_t>(slots_.size(), kSlotsAhead);
    for (; p != end; ++p) {
        // A value's reads go from its kind, near the start, to the end of
        // its content: the first line and the one 48 bytes on cover both
        // wherever the object starts. Integer arithmetic: a null slot has
        // no object to step back into, and a prefetch never faults.
        const uintptr_t at = reinterpret_cast<uintptr_t>(*p) - kHandleOffset;
        __builtin_prefetch(reinterpret_cast<const void*>(at));
        __builtin_prefetch(reinterpret_cast<const void*>(at + 48));
        ORVANE_KEEP_PREFETCH();
    }
#endif
}

} // namespace orvane::variant
