#include "variant/array.h"

#include <algorithm>
#include <cassert>
#include <new>
#include <stdexcept>
#include <utility>

#include "variant/copy.h"
#include "variant/destroy.h"

namespace orvane::variant {

PropertyArrayInnerObject::PropertyArrayInnerObject() noexcept : ReferenceCounter(kKind)
{
    assert(HandleLayoutHolds(this));
}

PropertyArrayInnerObject::~PropertyArrayInnerObject() { ClearContents(); }

PropResult PropertyArrayInnerObject::GetSize(uint64_t* out) const noexcept
{
    if (!out)
        return PROP_E_INVALIDARG;
    *out = items_.size();
    return PROP_S_OK;
}

// Capacity grows by half of itself, or to exactly what is needed when that is
// more, and never past the largest item count.
void PropertyArrayInnerObject::GrowTo(uint64_t needed)
{
    const uint64_t capacity = items_.capacity();
    if (needed <= capacity)
        return;
    if (needed > kMaxItems)
        throw std::length_error("vector<T> too long");
    if (needed > items_.max_size())
        throw std::bad_alloc();
    uint64_t want = capacity + capacity / 2;
    if (want < needed || want > kMaxItems || want > items_.max_size())
        want = needed;
    items_.reserve(want);
}

PropResult PropertyArrayInnerObject::Resize(uint64_t size)
{
    const uint64_t current = items_.size();
    if (size > current) {
        if (size - current > kMaxItems - current)
            throw std::length_error("vector<T> too long");
        GrowTo(size);
        items_.resize(size, nullptr);
    } else if (size < current) {
        // A cycle through the dropped items could otherwise end this array
        // half-way through.
        Hold self(this);
        for (uint64_t i = size; i < current; ++i)
            ReleaseHandle(items_[i]);
        items_.resize(size);
    }
    return PROP_S_OK;
}

PropResult PropertyArrayInnerObject::Reserve(uint64_t capacity)
{
    if (capacity > kMaxItems)
        throw std::length_error("vector<T> too long");
    if (capacity > items_.capacity()) {
        if (capacity > items_.max_size())
            throw std::bad_alloc();
        items_.reserve(capacity);
    }
    return PROP_S_OK;
}

// Stores before it releases, and touches nothing after the release.
PropResult PropertyArrayInnerObject::SetItemAt(uint64_t index, PropHandle item) noexcept
{
    if (index >= items_.size())
        return PROP_E_INVALIDARG;
    PropHandle old = items_[index];
    AddRefHandle(item);
    items_[index] = item;
    ReleaseHandle(old);
    return PROP_S_OK;
}

PropResult PropertyArrayInnerObject::PushBack(PropHandle item)
{
    if (items_.size() >= kMaxItems)
        throw std::length_error("vector<T> too long");
    GrowTo(items_.size() + 1);
    items_.push_back(item);
    AddRefHandle(item);
    return PROP_S_OK;
}

PropResult PropertyArrayInnerObject::EraseAt(uint64_t index) noexcept
{
    if (index >= items_.size())
        return PROP_E_INVALIDARG;
    PropHandle old = items_[index];
    items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(index));
    ReleaseHandle(old);
    return PROP_S_OK;
}

void PropertyArrayInnerObject::ClearContents() noexcept
{
    for (PropHandle h : items_)
        ReleaseHandle(h);
    items_.clear();
}

PropResult PropertyArrayInnerObject::Clear() noexcept
{
    Hold self(this);
    ClearContents();
    return PROP_S_OK;
}

namespace {

// An introsort in which every index stays inside [0, n) whatever the
// ordering answers: the insertion step tests its lower bound, both partition
// scans test theirs, and the depth limit hands degenerate splits to a heap
// sort, so it always ends.
class Sorter {
public:
    explicit Sorter(PropCompareFn less) noexcept : less_(less) {}

    void Sort(PropHandle* a, size_t n) noexcept
    {
        size_t depth = 0;
        for (size_t m = n; m > 1; m >>= 1)
            depth += 2;
        Intro(a, n, depth);
    }

private:
    static constexpr size_t kSmall = 16;

    bool Less(PropHandle x, PropHandle y) const noexcept { return less_(x, y) != 0; }

    static constexpr size_t kAhead = 8;

    // A hint only: an index out of range (wrapped below 0 included) loads nothing.
    static void Prefetch(PropHandle* a, size_t i, size_t n) noexcept
    {
        if (i < n)
            PrefetchObject(a[i]);
    }

    void Intro(PropHandle* a, size_t n, size_t depth) noexcept
    {
        while (n > kSmall) {
            if (depth == 0) {
                HeapSort(a, n);
                return;
            }
            --depth;
            const size_t left = Partition(a, n); // [0, left) and [left, n)
            // Recurse into the smaller side, loop on the larger.
            if (left < n - left) {
                Intro(a, left, depth);
                a += left;
                n -= left;
            } else {
                Intro(a + left, n - left, depth);
                n = left;
            }
        }
        Insertion(a, n);
    }

    // Hoare partition around the median of three; returns a split point in
    // [1, n - 1] so both sides are non-empty.
    size_t Partition(PropHandle* a, size_t n) noexcept
    {
        const size_t mid = n / 2;
        if (Less(a[mid], a[0]))
            std::swap(a[mid], a[0]);
        if (Less(a[n - 1], a[mid]))
            std::swap(a[n - 1], a[mid]);
        if (Less(a[mid], a[0]))
            std::swap(a[mid], a[0]);
        const PropHandle pivot = a[mid];
        size_t i = 0;
        size_t j = n - 1;
        for (;;) {
            // The ordering function reads the items: start loading the ones
            // the scans reach next while it works on these.
            while (i < n - 1 && (Prefetch(a, i + kAhead, n), Less(a[i], pivot)))
                ++i;
            while (j > 0 && (Prefetch(a, j - kAhead, n), Less(pivot, a[j])))
                --j;
            if (i >= j)
                break;
            std::swap(a[i], a[j]);
            ++i;
            --j;
        }
        // j is the last index of the left part; keep both parts non-empty.
        size_t left = j + 1;
        if (left >= n)
            left = n - 1;
        if (left == 0)
            left = 1;
        return left;
    }

    void Insertion(PropHandle* a, size_t n) noexcept
    {
        for (size_t i = 1; i < n; ++i) {
            const PropHandle v = a[i];
            size_t j = i;
            while (j > 0 && Less(v, a[j - 1])) {
                a[j] = a[j - 1];
                --j;
            }
            a[j] = v;
        }
    }

    void SiftDown(PropHandle* a, size_t root, size_t n) noexcept
    {
        for (;;) {
            size_t child = 2 * root + 1;
            if (child >= n)
                return;
            if (child + 1 < n && Less(a[child], a[child + 1]))
                ++child;
            if (!Less(a[root], a[child]))
                return;
            std::swap(a[root], a[child]);
            root = child;
        }
    }

    void HeapSort(PropHandle* a, size_t n) noexcept
    {
        for (size_t i = n / 2; i-- > 0;)
            SiftDown(a, i, n);
        for (size_t end = n; end-- > 1;) {
            std::swap(a[0], a[end]);
            SiftDown(a, 0, end);
        }
    }

    PropCompareFn less_;
};

} // namespace

PropResult PropertyArrayInnerObject::Sort(PropCompareFn less) noexcept
{
    if (!less)
        return PROP_E_INVALIDARG;
    if (items_.size() < 2)
        return PROP_S_OK;
    // The ordering function may give back the last reference to this array;
    // it lives until the sort is over. While the mark stands, every call that
    // would change the items or move their storage is refused (see Change).
    Hold self(this);
    SortingScope sorting(*this);
    Sorter(less).Sort(items_.data(), items_.size());
    return PROP_S_OK;
}

PropResult PropertyArrayInnerObject::Assign(PropHandle source)
{
    return AssignFrom(*this, source);
}

PropResult PropertyArrayInnerObject::CopyFrom(const PropertyArrayInnerObject& source)
{
    CopyCursor cursor;
    CopyBegin(source, cursor);
    while (PropHandle from = CopyNext(source, cursor)) {
        // The copy reads every record whole, in order: what the next
        // records' copies read starts loading now, as a walk's reads do.
        if (cursor.index + 1 < source.items_.size())
            source.ReadAheadForwards(cursor.index);
        CopyAttach(NewCopyOf(from, cursor.lost), cursor);
    }
    return cursor.lost ? PROP_E_OUTOFMEMORY : PROP_S_OK;
}

void PropertyArrayInnerObject::CopyBegin(const PropertyArrayInnerObject& source, CopyCursor& cursor)
{
    ClearContents();
    const uint64_t n = source.items_.size();
    GrowTo(n); // once, for the whole size, as a growing Resize would
    items_.resize(n, nullptr);
    cursor.index = 0;
}

PropHandle PropertyArrayInnerObject::CopyNext(const PropertyArrayInnerObject& source, CopyCursor& cursor)
{
    return CopyNextNested(*this, source, cursor);
}

inline PropHandle PropertyArrayInnerObject::NextToCopy(const PropertyArrayInnerObject& source,
                                                CopyCursor& cursor) const noexcept
{
    const uint64_t n = source.items_.size();
    for (; cursor.index < n; ++cursor.index)
        if (PropHandle from = source.items_[cursor.index])
            return from;
    return nullptr;
}

void PropertyArrayInnerObject::CopyAttach(PropHandle copy, CopyCursor& cursor) noexcept
{
    items_[cursor.index++] = copy;
    AddRefHandle(copy);
}

} // namespace orvane::variant

namespace orvane::variant {

// The items are turned round once and given back from the end, so the place
// reached is the array's size. Nothing else touches a dying array's items,
// so the loop keeps its place in a local and stores it back only when it
// stops.
ReferenceCounter* PropertyArrayInnerObject::ReleaseUntilDying(ReferenceCounter*& top, int depth, bool first) noexcept
{
    constexpr ptrdiff_t kDestroyAhead = 2;
    if (first)
        std::reverse(items_.begin(), items_.end());
    PropHandle* const begin = items_.data();
    PropHandle* last = begin + items_.size();
    if (last != begin && IsPendingValue(last[-1])) // only where the loop stopped
        FinishPendingValue(*--last);
    for (; last != begin; --last) {
        // Items sorted, or built apart, lie anywhere in memory: start loading
        // the ones the loop reaches next while it works on this one.
        if (last - begin > kDestroyAhead)
            PrefetchObject(last[-1 - kDestroyAhead]);
        PropHandle& slot = last[-1];
        if (ReferenceCounter* dying = ReleaseSlotDeep(slot, top, depth)) {
            items_.resize(size_t(last - begin) - (IsPendingValue(slot) ? 0 : 1));
            return dying;
        }
    }
    items_.clear();
    return nullptr;
}

ReferenceCounter* PropertyArrayInnerObject::TakeItselfApart(ReferenceCounter*& top, int depth) noexcept
{
    return TakeApartHere(*this, top, depth);
}

} // namespace orvane::variant
