// The two bases of every object and the handle conversion.
#pragma once

#include <cstddef>
#include <cstdint>

#include "proptree.h"

namespace orvane {

// Intrusive, non-atomic reference count. Every object starts at 0; the
// Release that brings the count to exactly 0 destroys it.
class ReferenceCounter {
public:
    ReferenceCounter() noexcept = default;
    ReferenceCounter(const ReferenceCounter&) = delete;
    ReferenceCounter& operator=(const ReferenceCounter&) = delete;
    virtual ~ReferenceCounter() = default;

    // The hooks see a copy of the new count; a change they make reaches only
    // the caller's result, never the stored count.
    virtual void OnAddRef(int32_t& count) noexcept { (void)count; }
    virtual void OnRelease(int32_t& count) noexcept { (void)count; }

    int32_t AddRef() noexcept
    {
        count_ = Wrap(int64_t(count_) + 1);
        int32_t result = count_;
        OnAddRef(result);
        return result;
    }

    int32_t Release() noexcept
    {
        count_ = Wrap(int64_t(count_) - 1);
        int32_t result = count_;
        OnRelease(result);
        if (result != 0)
            return result;
        count_ = 0;
        if (pins_ == 0)
            delete this;
        return 0;
    }

    int32_t RefCount() const noexcept { return count_; }

    // While an object is pinned, a Release that reaches 0 leaves it alive
    // (see Hold).
    void Pin() noexcept { ++pins_; }
    void Unpin() noexcept { --pins_; }

private:
    // Counts wrap instead of overflowing (which would be undefined).
    static int32_t Wrap(int64_t v) noexcept { return int32_t(uint32_t(uint64_t(v))); }

    int32_t count_ = 0;
    int32_t pins_ = 0; // fits the padding after the count
};

// Gives an object the identity callers hold: the address of this part.
class PointerHandleObject {
public:
    PointerHandleObject() noexcept : handle_(reinterpret_cast<PropHandle>(this)) {}
    PointerHandleObject(const PointerHandleObject&) = delete;
    PointerHandleObject& operator=(const PointerHandleObject&) = delete;
    virtual ~PointerHandleObject() = default;

    PropHandle GetHandle() const noexcept { return handle_; }

private:
    PropHandle handle_;
};

// Every kind derives from ReferenceCounter first and PointerHandleObject
// second, so the handle part sits at the same offset in all of them and one
// constant adjustment reaches the counter whatever the kind. Each kind checks
// the offset when it is constructed (debug builds).
constexpr std::ptrdiff_t kHandleOffset = sizeof(ReferenceCounter);
static_assert(sizeof(ReferenceCounter) % alignof(PointerHandleObject) == 0,
              "the handle part must follow the counter without padding");

inline ReferenceCounter* CounterFromHandle(PropHandle h) noexcept
{
    if (!h)
        return nullptr;
    return reinterpret_cast<ReferenceCounter*>(reinterpret_cast<char*>(h) - kHandleOffset);
}

template <class T>
inline bool HandleLayoutHolds(const T* obj) noexcept
{
    return reinterpret_cast<const char*>(obj->GetHandle()) -
               reinterpret_cast<const char*>(static_cast<const ReferenceCounter*>(obj)) ==
           kHandleOffset;
}

// Handle to the object of the kind the caller expects. Only null is checked.
template <class T>
inline T* FromHandle(PropHandle h) noexcept
{
    return h ? static_cast<T*>(reinterpret_cast<PointerHandleObject*>(h)) : nullptr;
}

inline void AddRefHandle(PropHandle h) noexcept
{
    if (h)
        CounterFromHandle(h)->AddRef();
}

inline void ReleaseHandle(PropHandle h) noexcept
{
    if (h)
        CounterFromHandle(h)->Release();
}

// Keeps an object alive for the length of a call: no release made inside it
// destroys the object. An object with references also takes one reference,
// given back at the end, which destroys it if the call gave back all the
// others. One at count 0 or below (created and never AddRef'ed, or released
// too often) takes none and lives on whatever the call did to its count, as
// every count-0 object does: a reference would turn the release standing for
// its one real holder into a destruction.
class Hold {
public:
    explicit Hold(ReferenceCounter* obj) noexcept : obj_(obj), had_refs_(obj->RefCount() > 0)
    {
        obj_->Pin();
        if (had_refs_)
            obj_->AddRef();
    }
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;
    ~Hold()
    {
        obj_->Unpin();
        if (had_refs_)
            obj_->Release();
    }

private:
    ReferenceCounter* obj_;
    bool had_refs_;
};

// The frame of the container copies: a null source is refused, copying an
// object onto itself changes nothing, and both objects are held, so that
// neither a source that lives only through the target's contents nor a cycle
// through the target can end one of them half-way through the copy.
template <class T>
PropResult AssignFrom(T& target, PropHandle source)
{
    T* from = FromHandle<T>(source);
    if (!from)
        return PROP_E_INVALIDHANDLE;
    if (from == &target)
        return PROP_S_OK;
    Hold keep_source(from);
    Hold keep_target(&target);
    target.CopyFrom(*from);
    return PROP_S_OK;
}

} // namespace orvane
