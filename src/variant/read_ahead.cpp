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

// The distances are the fastest of those tried on walks over 100 000
// records (nearer ones leave the values too little time to arrive).
void PropertyArrayInnerObject::ReadAhead(uint64_t index) const noexcept
{
    using Record = PropertyInnerObject;
    const PropHandle* items = items_.data();
    const uint64_t n = items_.size();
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

// GCC takes code whose only work is prefetching for code without effect
// and drops it, calls to these functions included (the release build then
// had no value step): the empty volatile asm after each prefetch is an
// effect it keeps, and emits nothing.
#if defined(__GNUC__)
#define ORVANE_KEEP_PREFETCH() __asm__ __volatile__("")
#endif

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
