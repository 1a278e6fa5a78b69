// The array: a growable run of record handles.
#pragma once

#include <vector>

#include "core/object.h"

namespace orvane::variant {

class PropertyArrayInnerObject final : public ReferenceCounter, public PointerHandleObject {
public:
    // What an export or a copy that needs this class tests a handle against.
    static constexpr Kind kKind = Kind::Array;

    PropertyArrayInnerObject() noexcept;
    ~PropertyArrayInnerObject() override;

    PropResult GetSize(uint64_t* out) const noexcept;
    PropResult Resize(uint64_t size);
    PropResult Reserve(uint64_t capacity);
    PropResult GetItemAt(uint64_t index, PropHandle* out) const noexcept
    {
        if (!out || index >= items_.size())
            return PROP_E_INVALIDARG;
        *out = items_[index];
        // A read by position is most often one step of a walk through the
        // array: what the next records' reads need starts loading now, when
        // ReadAhead finds that this read is one.
        if (index + 1 < items_.size())
            ReadAhead(index);
        return PROP_S_OK;
    }
    PropResult SetItemAt(uint64_t index, PropHandle item) noexcept;
    PropResult PushBack(PropHandle item);
    PropResult EraseAt(uint64_t index) noexcept;
    PropResult Clear() noexcept;

    PropResult Sort(PropCompareFn less) noexcept;
    PropResult Assign(PropHandle source);

    // The array copy: a new record per non-null source item, nulls kept.
    // PROP_E_OUTOFMEMORY when a value's buffer at any depth could not be had
    // (that value is stored empty, the copy goes on).
    PropResult CopyFrom(const PropertyArrayInnerObject& source);

    // The array copy in steps, for NewCopyOf (as the record's).
    struct CopyCursor {
        uint64_t index = 0;
        bool lost = false; // a value's buffer could not be had
    };
    void CopyBegin(const PropertyArrayInnerObject& source, CopyCursor& cursor);
    PropHandle CopyNext(const PropertyArrayInnerObject& source, CopyCursor& cursor);
    // The next stored handle to copy, null entries stored on the way.
    PropHandle NextToCopy(const PropertyArrayInnerObject& source, CopyCursor& cursor) const noexcept;
    void CopyAttach(PropHandle copy, CopyCursor& cursor) noexcept;

    // Destruction in steps (see DestroyGraph): ReleaseUntilDying gives back
    // the held handles in the order Clear gives them back, from the start
    // when `first`, else from where it stopped, taking apart at once, up to
    // `depth` levels down, what dies with them, until one must be taken apart
    // on the work list (`top`), which it answers; null when everything is
    // given back.
    ReferenceCounter* ReleaseUntilDying(ReferenceCounter*& top, int depth, bool first) noexcept;
    // TakeApart (see destroy.h) for this kind, beside its loop.
    ReferenceCounter* TakeItselfApart(ReferenceCounter*& top, int depth) noexcept;

    // The largest item count.
    static constexpr uint64_t kMaxItems = (uint64_t(1) << 61) - 1;

private:
    // When reading `index` is a step of a walk through the array (see
    // read_ahead.cpp), in either direction and by any stride, prefetches
    // what reading the records the walk comes to next will load. Out of
    // cache, each object a read goes through (the record, its slot table,
    // the values, a string's buffer, a nested record and its own table and
    // values) is otherwise a miss that waits for the one before it, and a
    // call-by-call reader has too many instructions between them for the
    // processor to run ahead on its own. Two kinds of step: the memory
    // between a record further on and the one after it, which holds that
    // record's objects (map-mode nodes included) wherever the allocator
    // places blocks in the order they are made, as glibc's does, asked for
    // at once with no load waiting on another; and, for fixed-mode records,
    // the chain of the record, its table and its values, each step on a
    // record one step of the walk nearer than the step before, so that it
    // finds in cache what that step asked for one call earlier, which is what
    // reaches the values where the allocator keeps each size apart. A
    // map-mode record whose memory that run did not reach, as in an array
    // no longer in the order its records were made (sorted, say), has the
    // memory its map's nodes bound asked for instead, as the map's header
    // in the record names them. Reads only the records the array holds,
    // which one thread at a time may use.
    ORVANE_NOINLINE void ReadAhead(uint64_t index) const noexcept;
    // The same read-ahead for a caller that walks the array forwards and
    // knows it (the array copy), with no test and nothing noted.
    ORVANE_NOINLINE void ReadAheadForwards(uint64_t index) const noexcept;
    // The read-ahead's steps, for a walk by `step` at `index` (read_ahead.cpp).
    inline void PrefetchSteps(uint64_t index, int64_t step) const noexcept;
    void ClearContents() noexcept;
    void GrowTo(uint64_t needed);

    std::vector<PropHandle> items_;
};

} // namespace orvane::variant
