#include "variant/value.h"

#include <cassert>
#include <cstdlib>
#include <cstring>

#include "core/alloc.h"
#include "variant/copy.h"
#include "variant/destroy.h"

namespace orvane::variant {

namespace {

enum class Storage { Empty, Inline, Heap, Copied, Shared };

Storage StorageOf(int32_t type) noexcept
{
    switch (type) {
    case PROP_TYPE_EMPTY:
        return Storage::Empty;
    case PROP_TYPE_BUFFER:
    case PROP_TYPE_STRING:
    case PROP_TYPE_WSTRING:
    case PROP_TYPE_BYTES:
        return Storage::Heap;
    case PROP_TYPE_RECORD_COPY:
    case PROP_TYPE_ARRAY_COPY:
    case PROP_TYPE_LIST_COPY:
        return Storage::Copied;
    case PROP_TYPE_SHARED_17:
    case PROP_TYPE_SHARED_19:
    case PROP_TYPE_SHARED_20:
        return Storage::Shared;
    default:
        return Storage::Inline;
    }
}

// The kind a copied-object id copies.
Kind CopiedKind(int32_t type) noexcept
{
    switch (type) {
    case PROP_TYPE_RECORD_COPY:
        return Kind::Record;
    case PROP_TYPE_ARRAY_COPY:
        return Kind::Array;
    default:
        return Kind::List;
    }
}

bool HoldsObject(int32_t type) noexcept
{
    Storage s = StorageOf(type);
    return s == Storage::Copied || s == Storage::Shared;
}


// Length in 16-bit units; wcslen counts 32-bit units outside Windows.
uint64_t Length16(const PropWChar* s) noexcept
{
    uint64_t n = 0;
    while (s[n] != 0)
        ++n;
    return n;
}

bool Within(const void* p, const void* begin, uint64_t length) noexcept
{
    auto a = reinterpret_cast<uintptr_t>(p);
    auto b = reinterpret_cast<uintptr_t>(begin);
    return a >= b && a - b < length;
}

PropHandle ReadHandle(const void* source) noexcept
{
    PropHandle h;
    std::memcpy(&h, source, sizeof h);
    return h;
}

} // namespace


// An empty value may carry the size a failed SetValue settled, and bytes a
// caller wrote into its data area through GetBuffer; new content starts from
// a zeroed record all the same, so the bytes after it are 0.
void PropertyValueInnerObject::ClearForNewContent() noexcept
{
    if (record_.type == PROP_TYPE_EMPTY)
        std::memset(&record_, 0, sizeof record_);
    else
        ClearContents(); // zeroes the whole record as well
}

// Empties the record before giving anything back: the release may end the
// life of an object that refers to this value, so nothing here is touched
// after it.
void PropertyValueInnerObject::ClearContents() noexcept
{
    const int32_t type = record_.type;
    if (type == PROP_TYPE_EMPTY)
        return; // a size left by a failed SetValue stays
    void* held;
    std::memcpy(&held, record_.data, sizeof held);
    std::memset(&record_, 0, sizeof record_);
    switch (StorageOf(type)) {
    case Storage::Heap:
        orvane::Free(held);
        break;
    case Storage::Copied:
    case Storage::Shared:
        ReleaseHandle(static_cast<PropHandle>(held));
        break;
    default:
        break;
    }
}

PropResult PropertyValueInnerObject::Clear() noexcept
{
    ClearContents();
    return PROP_S_OK;
}

PropResult PropertyValueInnerObject::SetValueInGeneral(int32_t type, const void* source, uint64_t size)
{
    if (type < 0 || type > PROP_TYPE_LAST)
        return PROP_E_INVALIDARG;
    if (type == PROP_TYPE_EMPTY)
        return Clear();
    if (!source)
        return PROP_E_INVALIDARG;
    const Storage storage = StorageOf(type);
    const void* content = nullptr;
    if (storage == Storage::Heap) {
        std::memcpy(&content, source, sizeof content);
        if (!content)
            return PROP_E_INVALIDARG;
    }

    if (size == 0) {
        switch (type) {
        case PROP_TYPE_STRING:
            size = std::strlen(static_cast<const char*>(content)) + 1;
            break;
        case PROP_TYPE_WSTRING:
            size = (Length16(static_cast<const PropWChar*>(content)) + 1) * sizeof(PropWChar);
            break;
        case PROP_TYPE_BYTES:
        case PROP_TYPE_INLINE_18:
            return PROP_E_INVALIDSIZE;
        case PROP_TYPE_SHARED_17:
        case PROP_TYPE_SHARED_19:
        case PROP_TYPE_SHARED_20:
            size = sizeof(PropHandle);
            break;
        default:
            size = kDefaultSize[type];
            break;
        }
        if (size == 0)
            return PROP_E_INVALIDSIZE;
    }
    if (storage == Storage::Inline && size > sizeof record_.data)
        return PROP_E_INVALIDSIZE;

    // A copied-object id copies one kind only; an object of another kind is
    // refused here, before the old content is touched.
    if (storage == Storage::Copied) {
        const PropHandle object = ReadHandle(source);
        if (object && CounterFromHandle(object)->GetKind() != CopiedKind(type))
            return PROP_E_INVALIDHANDLE;
    }

    // Giving back a held object can end a cycle that keeps this value alive,
    // and so can a copy that fails half-way and gives back what it took; the
    // hold keeps the value for the whole replacement.
    if (HoldsAnObject() || storage == Storage::Copied) {
        Hold self(this);
        return Replace(type, source, content, size);
    }
    if (storage == Storage::Heap) // strings, the usual case here: no second dispatch
        return ReplaceWithBuffer(type, content, size);
    return Replace(type, source, content, size);
}

PropResult PropertyValueInnerObject::Replace(int32_t type, const void* source, const void* content,
                                             uint64_t size)
{
    switch (StorageOf(type)) {
    case Storage::Inline: {
        // Read first: the source may be this value's own data area.
        unsigned char bytes[sizeof record_.data];
        std::memcpy(bytes, source, size);
        ClearForNewContent();
        record_.size = size;
        std::memcpy(record_.data, bytes, size);
        record_.type = type;
        return PROP_S_OK;
    }
    case Storage::Heap:
        return ReplaceWithBuffer(type, content, size);
    default:
        return SetObject(type, ReadHandle(source), size);
    }
}

PropResult PropertyValueInnerObject::ReplaceWithBuffer(int32_t type, const void* content, uint64_t size)
{
    // Content that lies inside what this value holds (its data area, its
    // buffer, or anywhere in an object it keeps alive) is copied before the
    // old content goes; otherwise the old buffer is freed first.
    const Storage held = StorageOf(record_.type);
    const bool own = Within(content, record_.data, sizeof record_.data) ||
                     held == Storage::Copied || held == Storage::Shared ||
                     (held == Storage::Heap && Within(content, ReadHandle(record_.data), record_.size));
    void* buffer = nullptr;
    if (own) {
        buffer = orvane::Malloc(size);
        if (buffer)
            std::memcpy(buffer, content, size);
    }
    ClearForNewContent();
    record_.size = size;
    if (!own) {
        buffer = orvane::Malloc(size);
        if (buffer)
            std::memcpy(buffer, content, size);
    }
    if (!buffer)
        return PROP_E_OUTOFMEMORY;
    std::memcpy(record_.data, &buffer, sizeof buffer);
    record_.type = type;
    return PROP_S_OK;
}

// A null handle leaves the value empty with the size recorded.
PropResult PropertyValueInnerObject::SetObject(int32_t type, PropHandle source, uint64_t size)
{
    if (StorageOf(type) == Storage::Shared) {
        // The new reference comes first: the old content may be the same
        // object, or its only owner.
        AddRefHandle(source);
        ClearForNewContent();
        record_.size = size;
        if (!source)
            return PROP_E_INVALIDHANDLE;
        std::memcpy(record_.data, &source, sizeof source);
        record_.type = type;
        return PROP_S_OK;
    }
    if (!source) {
        ClearForNewContent();
        record_.size = size;
        return PROP_E_INVALIDHANDLE;
    }
    // The source may live only through the content about to be given back.
    Hold keep_source(CounterFromHandle(source));
    ClearForNewContent();
    record_.size = size;
    bool lost = false;
    PropHandle copy = NewCopyOf(source, lost);
    std::memcpy(record_.data, &copy, sizeof copy);
    AddRefHandle(copy);
    record_.type = type;
    // The copy is stored whole but for the values it had to leave empty.
    return lost ? PROP_E_OUTOFMEMORY : PROP_S_OK;
}

PropResult PropertyValueInnerObject::GetValue(PropValueRecord* out) const noexcept
{
    if (!out)
        return PROP_E_INVALIDARG;
    std::memcpy(out, &record_, sizeof record_);
    return PROP_S_OK;
}

PropResult PropertyValueInnerObject::GetType(int32_t* out) const noexcept
{
    if (!out)
        return PROP_E_INVALIDARG;
    *out = record_.type;
    return PROP_S_OK;
}

PropResult PropertyValueInnerObject::SizeOf(uint64_t* out) const noexcept
{
    if (!out)
        return PROP_E_INVALIDARG;
    *out = record_.type == PROP_TYPE_EMPTY ? 0 : record_.size;
    return PROP_S_OK;
}

PropResult PropertyValueInnerObject::IsEmpty() const noexcept
{
    return record_.type == PROP_TYPE_EMPTY ? 1u : 0u;
}

PropResult PropertyValueInnerObject::GetBuffer(void** out) noexcept
{
    if (!out)
        return PROP_E_INVALIDARG;
    if (StorageOf(record_.type) == Storage::Heap)
        std::memcpy(out, record_.data, sizeof *out);
    else
        *out = record_.data;
    return PROP_S_OK;
}

PropResult PropertyValueInnerObject::AllocMem(uint32_t bytes) noexcept
{
    if (HoldsObject(record_.type)) {
        Hold self(this);
        return NewBuffer(bytes);
    }
    return NewBuffer(bytes);
}

PropResult PropertyValueInnerObject::NewBuffer(uint32_t bytes) noexcept
{
    ClearForNewContent();
    record_.type = PROP_TYPE_BUFFER;
    // A zero-byte request still gets a block of its own, so that it can never
    // be mistaken for exhaustion.
    void* buffer = orvane::Malloc(bytes ? bytes : 1);
    if (!buffer)
        return PROP_E_OUTOFMEMORY;
    std::memcpy(record_.data, &buffer, sizeof buffer);
    record_.size = bytes;
    return PROP_S_OK;
}

PropResult PropertyValueInnerObject::Assign(PropHandle source)
{
    auto* src = FromHandleOfKind<PropertyValueInnerObject>(source);
    if (!src)
        return PROP_E_INVALIDHANDLE;
    if (src == this)
        return PROP_S_OK;
    Hold keep_source(src);
    if (HoldsObject(record_.type) || StorageOf(src->record_.type) == Storage::Copied) {
        Hold self(this);
        return CopyFrom(*src);
    }
    return CopyFrom(*src);
}

PropResult PropertyValueInnerObject::CopyFrom(const PropertyValueInnerObject& source)
{
    bool lost = false;
    if (PropHandle held = CopyBegin(source, lost))
        CopyAttach(source, NewCopyOf(held, lost));
    return lost ? PROP_E_OUTOFMEMORY : PROP_S_OK;
}

PropHandle PropertyValueInnerObject::CopyBegin(const PropertyValueInnerObject& source, bool& lost)
{
    const PropValueRecord& from = source.record_;
    if (from.type == PROP_TYPE_EMPTY) {
        ClearContents(); // as Clear: an empty target keeps what it carries
        return nullptr;
    }
    ClearForNewContent();
    switch (StorageOf(from.type)) {
    case Storage::Heap: {
        if (from.size == 0) {
            // A buffer of 0 bytes (AllocMem of 0, or one that failed): the
            // copy is the same, with nothing to read.
            record_.type = from.type;
            return nullptr;
        }
        // The buffer replacement SetValue ends in, without SetValue's checks:
        // the source is another live value, so its buffer is sound. A failed
        // buffer leaves the value empty with the size settled.
        if (ReplaceWithBuffer(from.type, ReadHandle(from.data), from.size) != PROP_S_OK)
            lost = true;
        return nullptr;
    }
    case Storage::Copied:
        // As SetValue leaves it until the copy exists.
        record_.size = from.size;
        return ReadHandle(from.data);
    default:
        break;
    }
    SetValue(from.type, from.data, from.size);
    return nullptr;
}

void PropertyValueInnerObject::CopyAttach(const PropertyValueInnerObject& source, PropHandle copy) noexcept
{
    std::memcpy(record_.data, &copy, sizeof copy);
    AddRefHandle(copy);
    record_.type = source.record_.type;
}

} // namespace orvane::variant

namespace orvane::variant {

ReferenceCounter* PropertyValueInnerObject::ReleaseUntilDying(ReferenceCounter*& top, int depth, bool first) noexcept
{
    (void)first; // a value holds one thing at most: nothing to resume
    if (PropHandle held = TakeHeldObject()) {
        ReferenceCounter* dying = ReleaseForDestroy(held);
        return dying && depth > 0 ? TakeApart(dying, top, depth - 1) : dying;
    }
    ClearContents(); // a heap buffer goes now; nothing else is held
    return nullptr;
}

ReferenceCounter* PropertyValueInnerObject::TakeItselfApart(ReferenceCounter*& top, int depth) noexcept
{
    return TakeApartHere(*this, top, depth);
}

} // namespace orvane::variant
