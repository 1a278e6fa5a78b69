// The value: a typed variant in a 32-byte record.
#pragma once

#include <cassert>
#include <cstring>
#include <new>

#include "core/object.h"

namespace orvane::variant {

class PropertyValueInnerObject final : public ReferenceCounter, public PointerHandleObject {
public:
    // What an export or a copy that needs this class tests a handle against.
    static constexpr Kind kKind = Kind::Value;

    PropertyValueInnerObject() noexcept : ReferenceCounter(kKind), record_{}
    {
        assert(HandleLayoutHolds(this));
    }
    // Inline content holds nothing to give back, the usual case when a
    // container dies.
    ~PropertyValueInnerObject() override { GiveBackContent(); }

    // Inline so that the bulk of every build (a number of 1, 2, 4 or 8 bytes
    // over content that holds nothing) costs the export no further call; the
    // general path takes every other case, refusals included.
    PropResult SetValue(int32_t type, const void* source, uint64_t size)
    {
        if (source && IsInlineId(type) && (record_.type == PROP_TYPE_EMPTY || IsInlineId(record_.type)) &&
            SetSmallInline(type, source, size))
            return PROP_S_OK;
        return SetValueInGeneral(type, source, size);
    }
    PropResult Clear() noexcept;

    PropResult GetValue(PropValueRecord* out) const noexcept;
    PropResult GetType(int32_t* out) const noexcept;
    PropResult SizeOf(uint64_t* out) const noexcept;
    PropResult IsEmpty() const noexcept;
    PropResult GetBuffer(void** out) noexcept;
    PropResult AllocMem(uint32_t bytes) noexcept;
    PropResult Assign(PropHandle source);

    // The typed getters: the first sizeof(T) bytes of the data area.
    template <class T>
    PropResult GetAs(T* out) const noexcept
    {
        static_assert(sizeof(T) <= sizeof(record_.data), "wider than the data area");
        if (!out)
            return PROP_E_INVALIDARG;
        std::memcpy(out, record_.data, sizeof(T));
        return PROP_S_OK;
    }

    // The value copy: makes this value hold what `source` holds, as deep as
    // SetValue makes it. A buffer that could not be had, here or at any depth
    // of a copied object, is left empty and answered PROP_E_OUTOFMEMORY once
    // the copy is complete.
    PropResult CopyFrom(const PropertyValueInnerObject& source);

    // The value copy in steps, for NewCopyOf: CopyBegin does all of it but
    // the object a copied-object id holds, which it answers (null when there
    // is none), and sets `lost` when its buffer could not be had (the value
    // is then empty with the size settled); CopyAttach then stores the copy
    // made of that object.
    PropHandle CopyBegin(const PropertyValueInnerObject& source, bool& lost);

    // A new value (count 0) with a copy of the content of `source`, made at
    // once, or null when that content is a copied object (whose copy takes
    // the work list). Throws only what the value's own allocation throws;
    // sets `lost` when the copy's buffer could not be had. Inline: it is most
    // of every container copy, inline numbers first.
    static PropertyValueInnerObject* NewPlainCopy(const PropertyValueInnerObject& source, bool& lost)
    {
        const PropValueRecord& from = source.record_;
        if (IsInlineId(from.type)) {
            // A new value is all zero, so the type, the size and that many
            // bytes are what SetValue would leave.
            auto* copy = new PropertyValueInnerObject();
            copy->record_.type = from.type;
            copy->record_.size = from.size;
            CopyInlineBytes(copy->record_.data, from.data, from.size);
            return copy;
        }
        if (source.HoldsACopy())
            return nullptr;
        auto* copy = new PropertyValueInnerObject();
        if (from.type != PROP_TYPE_EMPTY)
            copy->CopyBegin(source, lost); // a buffer or a shared handle: nothing here throws
        return copy;
    }
    void CopyAttach(const PropertyValueInnerObject& source, PropHandle copy) noexcept;

    const PropValueRecord& Record() const noexcept { return record_; }

    // Empties the value and answers the object it held (null when its content
    // was not an object); the reference comes with it.
    PropHandle TakeHeldObject() noexcept
    {
        if (!HoldsAnObject())
            return nullptr;
        PropHandle held;
        std::memcpy(&held, record_.data, sizeof held);
        std::memset(&record_, 0, sizeof record_);
        return held;
    }

    // True when the content is a private copy of an object (ids 8, 10, 11).
    bool HoldsACopy() const noexcept
    {
        const int32_t t = record_.type;
        return t == PROP_TYPE_RECORD_COPY || t == PROP_TYPE_ARRAY_COPY || t == PROP_TYPE_LIST_COPY;
    }

    // True when the content is an object (a copied or a shared id).
    bool HoldsAnObject() const noexcept
    {
        constexpr uint32_t kObjectIds = 1u << PROP_TYPE_RECORD_COPY | 1u << PROP_TYPE_ARRAY_COPY |
                                        1u << PROP_TYPE_LIST_COPY | 1u << PROP_TYPE_SHARED_17 |
                                        1u << PROP_TYPE_SHARED_19 | 1u << PROP_TYPE_SHARED_20;
        const auto t = static_cast<uint32_t>(record_.type); // 0..20 in a live value
        return t < 32 && (kObjectIds >> t & 1u) != 0;
    }

    // Destruction in steps (see DestroyGraph): ReleaseUntilDying gives back
    // the held handles in the order Clear gives them back, from the start
    // when `first`, else from where it stopped, taking apart at once, up to
    // `depth` levels down, what dies with them, until one must be taken apart
    // on the work list (`top`), which it answers; null when everything is
    // given back.
    ReferenceCounter* ReleaseUntilDying(ReferenceCounter*& top, int depth, bool first) noexcept;
    // TakeApart (see destroy.h) for this kind, beside its loop.
    ReferenceCounter* TakeItselfApart(ReferenceCounter*& top, int depth) noexcept;

    // Ends a dying value that holds no object, the leaf of every destruction.
    // Its destructor would do no more than give back a heap buffer, so that is
    // done here and the memory goes straight back (as `delete` would give it),
    // without the destructor's second look at the content.
    void DeleteLeaf() noexcept
    {
        GiveBackContent();
#if defined(__cpp_sized_deallocation)
        ::operator delete(static_cast<void*>(this), sizeof(PropertyValueInnerObject));
#else
        ::operator delete(static_cast<void*>(this));
#endif
    }

private:
    void ClearContents() noexcept;
    // What a dying value gives back: only content outside its data area
    // (a buffer or an object) needs anything.
    void GiveBackContent() noexcept
    {
        if (record_.type != PROP_TYPE_EMPTY && !IsInlineId(record_.type))
            ClearContents();
    }
    void ClearForNewContent() noexcept;
    PropResult SetValueInGeneral(int32_t type, const void* source, uint64_t size);

    // Default sizes of ids 0..16 for a SetValue given size 0.
    static constexpr uint64_t kDefaultSize[17] = {0, 1, 2, 4, 4, 8, 8, 8, 8, 8, 8, 0, 0, 0, 8, 8, 8};

    // The ids whose content lives in the data area itself.
    static bool IsInlineId(int32_t type) noexcept
    {
        constexpr uint32_t kInlineIds = 1u << PROP_TYPE_INLINE1 | 1u << PROP_TYPE_INLINE2 |
                                        1u << PROP_TYPE_INLINE4_3 | 1u << PROP_TYPE_INLINE4_4 |
                                        1u << PROP_TYPE_INLINE8_5 | 1u << PROP_TYPE_INLINE8_6 |
                                        1u << PROP_TYPE_INLINE8_9 | 1u << PROP_TYPE_INLINE8_15 |
                                        1u << PROP_TYPE_INLINE8_16 | 1u << PROP_TYPE_INLINE_18;
        const auto t = static_cast<uint32_t>(type);
        return t <= PROP_TYPE_LAST && (kInlineIds >> t & 1u) != 0;
    }

    // Small inline content over content that holds nothing, so nothing is
    // given back and nothing needs a hold, and the bytes move at a fixed
    // width. Answers false, having changed nothing, for any other width.
    bool SetSmallInline(int32_t type, const void* source, uint64_t size) noexcept
    {
        if (size == 0) {
            // Id 18 has no default width.
            size = type < 17 ? kDefaultSize[type] : 0;
        }
        switch (size) {
        case 1:
            return StoreInline<uint8_t>(type, source);
        case 2:
            return StoreInline<uint16_t>(type, source);
        case 4:
            return StoreInline<uint32_t>(type, source);
        case 8:
            return StoreInline<uint64_t>(type, source);
        default:
            return false;
        }
    }

    // The first `size` (at most 16) bytes of an inline data area, at the
    // widths the values really have, without a call for the others.
    static void CopyInlineBytes(uint8_t* to, const uint8_t* from, uint64_t size) noexcept
    {
        switch (size) {
        case 4:
            std::memcpy(to, from, 4);
            return;
        case 8:
            std::memcpy(to, from, 8);
            return;
        default:
            std::memcpy(to, from, size);
            return;
        }
    }

    template <class Word>
    bool StoreInline(int32_t type, const void* source) noexcept
    {
        Word bytes; // read first: the source may be this value's own data area
        std::memcpy(&bytes, source, sizeof bytes);
        std::memset(&record_, 0, sizeof record_);
        record_.size = sizeof bytes;
        std::memcpy(record_.data, &bytes, sizeof bytes);
        record_.type = type;
        return true;
    }
    PropResult Replace(int32_t type, const void* source, const void* content, uint64_t size);
    PropResult ReplaceWithBuffer(int32_t type, const void* content, uint64_t size);
    PropResult NewBuffer(uint32_t bytes) noexcept;
    PropResult SetObject(int32_t type, PropHandle source, uint64_t size);

    PropValueRecord record_;
};

} // namespace orvane::variant
