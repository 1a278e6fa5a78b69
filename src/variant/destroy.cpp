#include "variant/destroy.h"

#include "variant/array.h"
#include "variant/list.h"
#include "variant/property.h"

namespace orvane {

using namespace variant;

namespace {

// Calls f with the object as its own kind (never a foreign one).
template <class F>
decltype(auto) AsKind(ReferenceCounter* obj, F f) noexcept
{
    switch (obj->GetKind()) {
    case Kind::Value:
        return f(static_cast<PropertyValueInnerObject*>(obj));
    case Kind::Record:
        return f(static_cast<PropertyInnerObject*>(obj));
    case Kind::List:
        return f(static_cast<PropertyListInnerObject*>(obj));
    default:
        return f(static_cast<PropertyArrayInnerObject*>(obj));
    }
}

} // namespace

ReferenceCounter* variant::TakeApart(ReferenceCounter* dying, ReferenceCounter*& top, int depth) noexcept
{
    return AsKind(dying, [&](auto* o) { return o->TakeItselfApart(top, depth); });
}

// How far down an object takes apart what dies with it before the work list
// takes over: native frames are bounded by it, whatever the nesting depth.
constexpr int kTakeApartDepth = 3;

// The work list is a stack of objects being taken apart, linked through their
// dead handle fields, so destruction allocates nothing and uses a bounded
// number of native frames whatever the depth. The object on top gives back
// its handles in order; one that dies with it goes on top and is taken apart
// before its parent goes on, which keeps the order of a recursive
// destruction.
void DestroyGraph(ReferenceCounter* root) noexcept
{
    if (root->GetKind() == Kind::Foreign) {
        delete root;
        return;
    }
    ReferenceCounter* top = nullptr;
    ReferenceCounter* dying = root;
    for (;;) {
        while (dying)
            dying = TakeApart(dying, top, kTakeApartDepth);
        if (!top)
            return;
        ReferenceCounter* resumed = top;
        dying = AsKind(resumed, [&](auto* o) { return o->ReleaseUntilDying(top, kTakeApartDepth, false); });
        if (!dying) {
            top = HandlePartOf(resumed)->DyingLink();
            AsKind(resumed, [](auto* o) { delete o; });
        }
    }
}

} // namespace orvane
