// The value: a typed variant in a 32-byte record.
#pragma once

#include <cstring>

#include "core/object.h"

namespace orvane::variant {

class PropertyValueInnerObject final : public ReferenceCounter, public PointerHandleObject {
public:
    PropertyValueInnerObject() noexcept;
    ~PropertyValueInnerObject() override;

    PropResult SetValue(int32_t type, const void* source, uint64_t size);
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
    // SetValue makes it. A failed buffer leaves this value empty, unreported.
    void CopyFrom(const PropertyValueInnerObject& source);

    // The value copy in steps, for NewCopyOf: CopyBegin does all of it but
    // the object a copied-object id holds, which it answers (null when there
    // is none); CopyAttach then stores the copy made of that object.
    PropHandle CopyBegin(const PropertyValueInnerObject& source);
    void CopyAttach(const PropertyValueInnerObject& source, PropHandle copy) noexcept;

    const PropValueRecord& Record() const noexcept { return record_; }

    // Destruction in steps (see DestroyGraph): BeginDestroy once, then
    // TakeForDestroy hands out the held handles one by one, in the order
    // Clear gives them back, and null when nothing is left.
    void BeginDestroy() noexcept;
    PropHandle TakeForDestroy() noexcept;

private:
    void ClearContents() noexcept;
    void ClearForNewContent() noexcept;
    PropResult Replace(int32_t type, const void* source, const void* content, uint64_t size);
    PropResult NewBuffer(uint32_t bytes) noexcept;
    void SetObject(int32_t type, PropHandle source, uint64_t size);

    PropValueRecord record_;
};

} // namespace orvane::variant
