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
    void ClearContents() noexcept;
    void GrowTo(uint64_t needed);

    std::vector<PropHandle> items_;
};

} // namespace orvane::variant
