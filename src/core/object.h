// The two bases of every object and the handle conversion.
#pragma once

#include <cstddef>
#include <cstdint>

#include "proptree.h"

// Keeps a rare path's call out of the hot code it sits in.
#if defined(__GNUC__)
#define ORVANE_NOINLINE __attribute__((noinline))
#elif defined(_MSC_VER)
#define ORVANE_NOINLINE __declspec(noinline)
#else
#define ORVANE_NOINLINE
#endif

// Says which way a branch usually goes, where the compiler's own guess
// would lay the usual case out as the taken jump.
#if defined(__GNUC__)
#define ORVANE_LIKELY(x) __builtin_expect(!!(x), 1)
#else
#define ORVANE_LIKELY(x) (x)
#endif

namespace orvane {

// The kind of an object, read wherever an export needs one particular kind
// or a copy must follow the kind of what it copies. Objects that are not the
// library's own (a test's probe) are Foreign.
enum class Kind : uint8_t { Foreign = 0, Value, Record, List, Array };

class ReferenceCounter;

// Destroys an object whose count reached 0, and every object that dies with
// it, with a work list instead of the native stack, so any nesting depth is
// safe. Children are given back in the order each kind's Clear gives them
// back, each one's own children before the next (as a recursive destruction
// would).
void DestroyGraph(ReferenceCounter* root) noexcept;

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
        if (!Saturated(count_))
            ++count_;
        if (kind_ != Kind::Foreign) // the library's own kinds keep the hooks' do-nothing
            return count_;
        return AddRefHook();
    }

    int32_t Release() noexcept
    {
        int32_t result;
        if (DropRef(result))
            DestroyGraph(this);
        return result;
    }

    // Release without the destruction: true when the count reached 0 and
    // nothing pins the object, so the caller must destroy it.
    bool DropRef(int32_t& result) noexcept
    {
        if (!Saturated(count_))
            --count_;
        result = count_;
        if (kind_ == Kind::Foreign)
            OnRelease(result);
        if (result != 0)
            return false;
        count_ = 0;
        return pins_ == 0;
    }

    int32_t RefCount() const noexcept { return count_; }
    Kind GetKind() const noexcept { return kind_; }

    // While an object is pinned, a Release that reaches 0 leaves it alive
    // (see Hold). A pin count at its largest stays there: the object is then
    // kept for good rather than freed under a live pin.
    void Pin() noexcept
    {
        if (pins_ != kMaxPins)
            ++pins_;
    }
    void Unpin() noexcept
    {
        if (pins_ != kMaxPins)
            --pins_;
    }

    // Set while a list or array is being sorted.
    bool Sorting() const noexcept { return (flags_ & kSorting) != 0; }
    void SetSorting(bool on) noexcept { SetFlag(kSorting, on); }

    // A record's storage mode. It sits beside the kind, so that a read
    // checks both in one load.
    bool FixedMode() const noexcept { return (flags_ & kFixedMode) != 0; }
    void SetFixedMode(bool on) noexcept { SetFlag(kFixedMode, on); }

protected:
    explicit ReferenceCounter(Kind kind) noexcept : kind_(kind) {}

private:
    // A count at either end of its range stays there for good: an overflow
    // leaks the object instead of wrapping round to a count that frees it
    // under live holders.
    static bool Saturated(int32_t c) noexcept { return c == INT32_MAX || c == INT32_MIN; }

    // The hook's call stays out of line: at every inlined AddRef the
    // library's own kinds then need no room for the hook's copy of the count.
    ORVANE_NOINLINE int32_t AddRefHook() noexcept
    {
        int32_t result = count_;
        OnAddRef(result);
        return result;
    }

    static constexpr uint16_t kMaxPins = UINT16_MAX;
    static constexpr uint8_t kSorting = 1;
    static constexpr uint8_t kFixedMode = 2;

    void SetFlag(uint8_t flag, bool on) noexcept { flags_ = on ? uint8_t(flags_ | flag) : uint8_t(flags_ & ~flag); }

    int32_t count_ = 0;
    // The rest fills the padding after the count.
    uint16_t pins_ = 0;
    Kind kind_ = Kind::Foreign;
    uint8_t flags_ = 0;
};
static_assert(sizeof(ReferenceCounter) == 2 * sizeof(void*), "the counter part is two words");

// Gives an object the identity callers hold: the address of this part.
class PointerHandleObject {
public:
    PointerHandleObject() noexcept : handle_(reinterpret_cast<PropHandle>(this)) {}
    PointerHandleObject(const PointerHandleObject&) = delete;
    PointerHandleObject& operator=(const PointerHandleObject&) = delete;
    virtual ~PointerHandleObject() = default;

    PropHandle GetHandle() const noexcept { return handle_; }

    // Once an object is being destroyed its handle is dead; the field then
    // links it into the destruction's work list.
    void SetDyingLink(ReferenceCounter* next) noexcept { handle_ = reinterpret_cast<PropHandle>(next); }
    ReferenceCounter* DyingLink() const noexcept { return reinterpret_cast<ReferenceCounter*>(handle_); }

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

inline PointerHandleObject* HandlePartOf(ReferenceCounter* c) noexcept
{
    return reinterpret_cast<PointerHandleObject*>(reinterpret_cast<char*>(c) + kHandleOffset);
}

inline PropHandle HandleOf(ReferenceCounter* c) noexcept
{
    return reinterpret_cast<PropHandle>(reinterpret_cast<char*>(c) + kHandleOffset);
}

template <class T>
inline bool HandleLayoutHolds(const T* obj) noexcept
{
    return reinterpret_cast<const char*>(obj->GetHandle()) -
               reinterpret_cast<const char*>(static_cast<const ReferenceCounter*>(obj)) ==
           kHandleOffset;
}

// Handle to an object of kind T, or null for the null handle and for a live
// object of another kind. The kind sits in the counter part, at the same
// place in every object, so the test is one byte load and one compare.
template <class T>
inline T* FromHandleOfKind(PropHandle h) noexcept
{
    ReferenceCounter* c = CounterFromHandle(h);
    return c && c->GetKind() == T::kKind ? static_cast<T*>(c) : nullptr;
}

// A hint that the object behind a stored handle is read soon: its first line
// starts loading. Never faults, whatever the handle (null included).
inline void PrefetchObject(PropHandle h) noexcept
{
#if defined(__GNUC__)
    // Integer arithmetic: the null handle has no object to step back into.
    __builtin_prefetch(reinterpret_cast<const void*>(reinterpret_cast<uintptr_t>(h) - kHandleOffset));
#else
    (void)h;
#endif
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

// Marks a list or array as being sorted for the life of the scope. Declared
// after the sort's Hold, so the mark is gone before the hold gives back its
// reference (which may destroy the object).
class SortingScope {
public:
    explicit SortingScope(ReferenceCounter& obj) noexcept : obj_(obj) { obj_.SetSorting(true); }
    SortingScope(const SortingScope&) = delete;
    SortingScope& operator=(const SortingScope&) = delete;
    ~SortingScope() { obj_.SetSorting(false); }

private:
    ReferenceCounter& obj_;
};

// The frame of the container copies: a null source, or one of another kind
// than the target, is refused before anything changes; copying an object
// onto itself changes nothing, and both objects are held, so that neither a
// source that lives only through the target's contents nor a cycle through
// the target can end one of them half-way through the copy. The answer is
// the copy's own: PROP_E_OUTOFMEMORY when a buffer inside it was lost.
template <class T>
PropResult AssignFrom(T& target, PropHandle source)
{
    T* from = FromHandleOfKind<T>(source);
    if (!from)
        return PROP_E_INVALIDHANDLE;
    if (from == &target)
        return PROP_S_OK;
    Hold keep_source(from);
    Hold keep_target(&target);
    return target.CopyFrom(*from);
}

} // namespace orvane
