#include "variant/copy.h"

#include <memory>
#include <new>
#include <type_traits>
#include <vector>

#include "variant/array.h"
#include "variant/list.h"
#include "variant/property.h"
#include "variant/value.h"

namespace orvane::variant {

namespace {

using Value = PropertyValueInnerObject;
using Record = PropertyInnerObject;
using List = PropertyListInnerObject;
using Array = PropertyArrayInnerObject;

// One object being copied: the new object (not stored anywhere yet), its
// source, and how far the copy has come.
struct Frame {
    ReferenceCounter* target;
    const ReferenceCounter* source;
    PropHandle pending; // a value's object, still to be copied
    Record::CopyCursor record;
    List::CopyCursor list;
    Array::CopyCursor array;
};

// The copy's work list. The first frames live in the call itself, so a copy
// of ordinary depth allocates nothing beyond the objects it makes; deeper
// ones continue in a growable block.
class FrameStack {
public:
    FrameStack() noexcept = default;
    FrameStack(const FrameStack&) = delete;
    FrameStack& operator=(const FrameStack&) = delete;

    bool Empty() const noexcept { return size_ == 0; }
    Frame& Top() noexcept { return size_ <= kLocal ? Local()[size_ - 1] : spill_.back(); }

    // A frame with no target yet; nothing is made before its place exists.
    Frame& Push()
    {
        if (size_ >= kLocal)
            spill_.emplace_back();
        else
            new (&Local()[size_]) Frame();
        ++size_;
        return Top();
    }

    void Pop() noexcept
    {
        if (size_ > kLocal)
            spill_.pop_back();
        --size_;
    }

private:
    static constexpr size_t kLocal = 32;
    static_assert(std::is_trivially_destructible_v<Frame>, "frames are dropped without a destructor");

    // Left uninitialised: a frame is made only when it is pushed.
    Frame* Local() noexcept { return std::launder(reinterpret_cast<Frame*>(local_)); }

    size_t size_ = 0;
    alignas(Frame) unsigned char local_[kLocal * sizeof(Frame)];
    std::vector<Frame> spill_;
};

template <class T>
const T& As(const ReferenceCounter& c) noexcept
{
    return static_cast<const T&>(c);
}

template <class T>
T& As(ReferenceCounter& c) noexcept
{
    return static_cast<T&>(c);
}

// Starts the copy of `source`. A copy that needs no frame of its own (a
// value whose content is not an object, or a foreign object, which is
// shared) is finished at once and answered; otherwise a frame is pushed and
// the answer is null. A value's buffer that could not be had sets `lost`.
PropHandle Start(FrameStack& stack, const ReferenceCounter& source, bool& lost)
{
    switch (source.GetKind()) {
    case Kind::Foreign:
        return HandleOf(const_cast<ReferenceCounter*>(&source));
    case Kind::Value: {
        std::unique_ptr<Value> t(new Value());
        const PropHandle pending = t->CopyBegin(As<Value>(source), lost);
        if (!pending)
            return t.release()->GetHandle();
        Frame& f = stack.Push();
        f.source = &source;
        f.pending = pending;
        f.target = t.release();
        return nullptr;
    }
    case Kind::Record: {
        Frame& f = stack.Push();
        f.source = &source;
        auto* t = new Record(As<Record>(source).Fixed() ? 1 : 0);
        f.target = t;
        t->CopyBegin(As<Record>(source), f.record);
        return nullptr;
    }
    case Kind::List: {
        Frame& f = stack.Push();
        f.source = &source;
        auto* t = new List();
        f.target = t;
        t->CopyBegin(As<List>(source), f.list);
        return nullptr;
    }
    default: {
        Frame& f = stack.Push();
        f.source = &source;
        auto* t = new Array();
        f.target = t;
        t->CopyBegin(As<Array>(source), f.array);
        return nullptr;
    }
    }
}

// The next stored handle of `f`'s source to copy, or null when it is done.
PropHandle Next(Frame& f)
{
    switch (f.target->GetKind()) {
    case Kind::Value: {
        PropHandle h = f.pending;
        f.pending = nullptr;
        return h;
    }
    case Kind::Record:
        return As<Record>(*f.target).CopyNext(As<Record>(*f.source), f.record);
    case Kind::List:
        return As<List>(*f.target).CopyNext(As<List>(*f.source), f.list);
    default:
        return As<Array>(*f.target).CopyNext(As<Array>(*f.source), f.array);
    }
}

// Stores a finished copy into `f`'s object; on failure the copy is given back.
void Attach(Frame& f, PropHandle copy)
{
    switch (f.target->GetKind()) {
    case Kind::Value:
        As<Value>(*f.target).CopyAttach(As<Value>(*f.source), copy);
        return;
    case Kind::Record:
        As<Record>(*f.target).CopyAttach(copy, f.record);
        return;
    case Kind::List:
        As<List>(*f.target).CopyAttach(copy, f.list);
        return;
    default:
        As<Array>(*f.target).CopyAttach(copy, f.array);
        return;
    }
}

} // namespace

void DiscardCopy(PropHandle copy) noexcept
{
    ReferenceCounter* c = CounterFromHandle(copy);
    if (c && c->GetKind() != Kind::Foreign) // a foreign object is shared, not made here
        delete c;
}

// The kind is read from the object itself, so a handle stored where another
// kind was expected is still copied as what it is. An object that is not the
// library's own cannot be copied; the copy shares it.
//
// A frame's object is stored into its parent only once it is complete, as a
// recursive copy would store it; when an allocation fails, the objects of all
// open frames are destroyed, innermost first, and the exception goes on.
// A buffer lost inside a container is noted in its frame's cursor, and taken
// into `lost` when the frame is done.
namespace {

PropHandle CopyByWorkList(PropHandle source, bool& lost)
{
    FrameStack stack;
    try {
        PropHandle done = Start(stack, *CounterFromHandle(source), lost);
        for (;;) {
            if (done) {
                if (stack.Empty())
                    return done;
                Attach(stack.Top(), done);
                done = nullptr;
            }
            Frame& f = stack.Top();
            if (PropHandle from = Next(f)) {
                done = Start(stack, *CounterFromHandle(from), lost);
                continue;
            }
            if (f.record.lost || f.list.lost || f.array.lost)
                lost = true;
            done = HandleOf(f.target);
            stack.Pop();
        }
    } catch (...) {
        while (!stack.Empty()) {
            delete stack.Top().target;
            stack.Pop();
        }
        throw;
    }
}

// How many objects deep (a record and the value holding it are two) a copy
// goes on the native stack before the work list takes over. Real data nests
// a few levels; the bound keeps the deepest chain's stack to a few hundred
// bytes per object, far inside the smallest thread stack the library meets.
constexpr int kDirectLevels = 16;

PropHandle CopyAt(PropHandle source, bool& lost, int levels);

// A fixed-mode record copied at once: the slot table, then each item in key
// order, an item with an object of its own below it complete before the
// next. The same allocations in the same order as the work list makes, with
// none of its bookkeeping: this is the common record of every copy (an
// item of an array or list, the object a value holds).
Record* CopyFixedRecord(const Record& source, bool& lost, int levels)
{
    std::unique_ptr<Record> t(new Record(1));
    Record::CopyCursor cursor;
    t->CopyBegin(source, cursor);
    while (PropHandle from = t->CopyNext(source, cursor))
        t->CopyAttach(CopyAt(from, lost, levels), cursor);
    if (cursor.lost)
        lost = true;
    return t.release();
}

// A value whose content is a copied object: the value, then its object.
Value* CopyValueAt(const Value& source, bool& lost, int levels)
{
    std::unique_ptr<Value> t(new Value());
    if (PropHandle held = t->CopyBegin(source, lost))
        t->CopyAttach(source, CopyAt(held, lost, levels));
    return t.release();
}

PropHandle CopyAt(PropHandle source, bool& lost, int levels)
{
    const ReferenceCounter& from = *CounterFromHandle(source);
    if (levels > 0) {
        if (from.GetKind() == Kind::Record && from.FixedMode())
            return CopyFixedRecord(As<Record>(from), lost, levels - 1)->GetHandle();
        if (from.GetKind() == Kind::Value)
            return CopyValueAt(As<Value>(from), lost, levels - 1)->GetHandle();
    }
    return CopyByWorkList(source, lost);
}

} // namespace

PropHandle NewCopyOf(PropHandle source, bool& lost)
{
    return CopyAt(source, lost, kDirectLevels);
}

} // namespace orvane::variant
