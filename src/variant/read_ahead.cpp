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

// Whether the object behind `to` lies above the one behind `from` and
// near, so that the run between them is asked for. Integer arithmetic: a
// null handle has no object to step back into (and its address wraps round,
// so the test leaves it out).
bool RunBetween(PropHandle from, PropHandle to) noexcept
{
    const uintptr_t begin = reinterpret_cast<uintptr_t>(from) - kHandleOffset;
    const uintptr_t end = reinterpret_cast<uintptr_t>(to) - kHandleOffset;
    return end > begin && end - begin <= kMaxRun;
}

// The lines from the object behind `from` up to the object behind `to`,
// when RunBetween holds. A prefetch never faults.
void PrefetchRun(PropHandle from, PropHandle to) noexcept
{
#if defined(__GNUC__)
    if (!RunBetween(from, to))
        return;
    const uintptr_t begin = reinterpret_cast<uintptr_t>(from) - kHandleOffset;
    const uintptr_t end = reinterpret_cast<uintptr_t>(to) - kHandleOffset;
    // Two lines a turn, then the last one if left: the same requests in
    // the same order, with fewer instructions of loop between them.
    uintptr_t at = begin & ~(kLine - 1);
    for (; at + kLine < end; at += 2 * kLine) {
        __builtin_prefetch(reinterpret_cast<const void*>(at));
        __builtin_prefetch(reinterpret_cast<const void*>(at + kLine));
        ORVANE_KEEP_PREFETCH();
    }
    if (at < end) {
        __builtin_prefetch(reinterpret_cast<const void*>(at));
        ORVANE_KEEP_PREFETCH();
    }
#else
    (void)from;
    (void)to;
#endif
}

// Which reads by position are steps of a walk: per thread, for the last few
// arrays it read by position, the position it read last and the step that
// led there. A read that makes the same step as the two reads before it,
// or one at position 0, takes a walk in that direction and stride to be
// under way; any other read (a random position, a binary search's probe)
// has nobody coming for what lies ahead and reads nothing ahead. One
// repeat is not enough: a binary search often ends on two equal steps of
// one position, on records out of cache, where a run read ahead for nobody
// delays the reads the search does make. Per thread, so that reads of one
// array from several threads stay free of writes to shared memory; a stale
// entry (an array freed and another made at its address) costs at most a
// read-ahead of the new array's own records. The initial-exec model makes
// an access one load from the thread pointer, where the default model of a
// shared library calls __tls_get_addr each time.
struct WalkHint {
    const void* array;
    uint64_t last;
    int64_t step;
    uint64_t repeated; // the read at `last` made `step` too
};

constexpr size_t kWalkHints = 8;

#if defined(__GNUC__) && !defined(_WIN32)
#define ORVANE_TLS_INITIAL_EXEC __attribute__((tls_model("initial-exec")))
#else
#define ORVANE_TLS_INITIAL_EXEC
#endif

thread_local WalkHint t_walk_hints[kWalkHints] ORVANE_TLS_INITIAL_EXEC;

WalkHint& HintFor(const void* array) noexcept
{
    // Arrays made one after another lie 64 bytes apart: the bits from there
    // up keep such neighbours in entries of their own.
    return t_walk_hints[(reinterpret_cast<uintptr_t>(array) >> 6) & (kWalkHints - 1)];
}

// Notes a read that does not continue the walk its entry holds, at a
// position other than 0: a read of the same array keeps the step that led
// to it, a read of another array takes the entry over. Out of line, and
// called last, so that the walk's own steps pay for none of it.
ORVANE_NOINLINE void NoteTurn(WalkHint& h, const void* array, uint64_t index, uint64_t last) noexcept
{
    const int64_t made = h.array == array ? int64_t(index - last) : 0;
    h.repeated = made != 0 && made == h.step;
    h.step = made;
    h.array = array;
}

} // namespace

// The chain's distances are the fastest of those tried on walks over
// 100 000 records (nearer ones leave the values too little time to arrive),
// counted in steps of the walk, whatever its stride and direction. The run
// is that of the record a walk reaches six steps on, up to the record made
// after it (one position higher), whichever way the walk goes.
inline void PropertyArrayInnerObject::PrefetchSteps(uint64_t index, int64_t step) const noexcept
{
    using Record = PropertyInnerObject;
    const PropHandle* items = items_.data();
    const uint64_t n = items_.size();
    // Position `k` steps on, taken modulo 2^64: one that lies before the
    // array wraps round to above any size an array can have, so that a
    // single comparison with the size tells whether it lies in the array.
    auto ahead = [&](uint64_t k) -> uint64_t { return index + k * uint64_t(step); };
    if (const uint64_t p = ahead(kRunAhead); p < n - 1)
        PrefetchRun(items[p], items[p + 1]);
    if (const uint64_t p = ahead(5); p < n)
        PrefetchObject(items[p]);
    if (const uint64_t p = ahead(4); p < n) {
        const Record* r = FromHandleOfKind<Record>(items[p]);
        if (r && r->Fixed())
            r->PrefetchTable();
    }
    if (const uint64_t p = ahead(3); p < n) {
        const Record* r = FromHandleOfKind<Record>(items[p]);
        if (r && r->Fixed())
            r->PrefetchValues();
        else if (r && !(p + 1 < n && RunBetween(items[p], items[p + 1])))
            // A map-mode record that the run did not reach three calls ago:
            // the array no longer holds its records in the order they were
            // made (sorted, say), or they were not made one after another.
            r->PrefetchMapNodes();
    }
}

void PropertyArrayInnerObject::ReadAhead(uint64_t index) const noexcept
{
    // `repeated` is never set for a step of 0 (the position read last, read
    // again), which is no walk either.
    WalkHint& h = HintFor(this);
    const uint64_t last = h.last;
    h.last = index;
    int64_t step = h.step;
    if (h.array != this || int64_t(index - last) != step || !h.repeated) {
        if (index != 0)
            return NoteTurn(h, this, index, last);
        // Position 0: a walk forwards starts here.
        h.array = this;
        h.step = step = 1;
        h.repeated = 1;
    }
    PrefetchSteps(index, step);
}

void PropertyArrayInnerObject::ReadAheadForwards(uint64_t index) const noexcept
{
    PrefetchSteps(index, 1);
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

// A descent through a map-mode record waits on one node after another, and
// prefetching the tree level by level waits the same way. glibc hands out
// the blocks a record's building makes one after another, so its nodes, and
// the values and strings made between them, mostly share a run of memory
// that the record, its first node, its root and its last node bound; those
// four addresses are in the record itself (the map's header), so the run is
// asked for with no load waiting on another. Runs longer than kMaxRun are
// not taken for one record's: then only the record and three nodes are.
void PropertyInnerObject::PrefetchMapNodes() const noexcept
{
#if defined(__GNUC__) && defined(__GLIBCXX__)
    // libstdc++'s header node: root, leftmost and rightmost node, read by
    // the names its iterators make public.
    const auto* header = map_.end()._M_node;
    const void* const root = header->_M_parent;
    if (!root)
        return;
    const void* const ends[] = {this, root, header->_M_left, header->_M_right};
    uintptr_t lo = reinterpret_cast<uintptr_t>(this);
    uintptr_t hi = lo;
    for (const void* p : ends) {
        lo = std::min(lo, reinterpret_cast<uintptr_t>(p));
        hi = std::max(hi, reinterpret_cast<uintptr_t>(p));
    }
    if (hi - lo > kMaxRun) {
        for (const void* p : ends) {
            __builtin_prefetch(p);
            ORVANE_KEEP_PREFETCH();
        }
        return;
    }
    // Up to the end of the highest of them (a node, unless all are the
    // record itself, which then is the only line asked for).
    const uintptr_t end = hi + sizeof(std::_Rb_tree_node<KeyMap::value_type>);
    for (uintptr_t at = lo & ~(kLine - 1); at < end; at += kLine) {
        __builtin_prefetch(reinterpret_cast<const void*>(at));
        ORVANE_KEEP_PREFETCH();
    }
#elif defined(__GNUC__)
    // Another standard library's map: its first node, which the record's
    // header names.
    if (!map_.empty()) {
        __builtin_prefetch(&*map_.begin());
        ORVANE_KEEP_PREFETCH();
    }
#endif
}

} // namespace orvane::variant
