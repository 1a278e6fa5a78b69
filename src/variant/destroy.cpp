#include "core/object.h"
#include "variant/array.h"
#include "variant/list.h"
#include "variant/property.h"
#include "variant/value.h"

namespace orvane {

namespace {

using namespace variant;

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

// The work list is a stack of objects being taken apart, linked through their
// dead handle fields, so destruction allocates nothing and uses one native
// frame whatever the depth. The object on top gives back one handle at a
// time; a handle whose count reaches 0 goes on top and is taken apart before
// its parent's next one, which keeps the order of a recursive destruction.
void DestroyGraph(ReferenceCounter* root) noexcept
{
    if (root->GetKind() == Kind::Foreign) {
        delete root;
        return;
    }
    AsKind(root, [](auto* o) { o->BeginDestroy(); });
    HandlePartOf(root)->SetDyingLink(nullptr);
    ReferenceCounter* top = root;
    while (top) {
        PropHandle h = AsKind(top, [](auto* o) { return o->TakeForDestroy(); });
        if (!h) {
            ReferenceCounter* done = top;
            top = HandlePartOf(done)->DyingLink();
            delete done; // empty by now: its destructor gives back nothing
            continue;
        }
        ReferenceCounter* child = CounterFromHandle(h);
        int32_t count;
        if (!child->DropRef(count))
            continue;
        if (child->GetKind() == Kind::Foreign) {
            delete child;
            continue;
        }
        AsKind(child, [](auto* o) { o->BeginDestroy(); });
        HandlePartOf(child)->SetDyingLink(top);
        top = child;
    }
}

} // namespace orvane
