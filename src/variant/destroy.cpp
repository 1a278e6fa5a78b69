#include "variant/destroy.h"

#include "variant/array.h"
#include "variant/list.h"
#include "variant/property.h"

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
// frame whatever the depth. The object on top gives back its handles in
// order until one of them dies with it; that one goes on top and is taken
// apart before its parent goes on, which keeps the order of a recursive
// destruction.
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
        ReferenceCounter* dying = AsKind(top, [](auto* o) { return o->ReleaseUntilDying(); });
        if (!dying) {
            ReferenceCounter* done = top;
            top = HandlePartOf(done)->DyingLink();
            AsKind(done, [](auto* o) { delete o; }); // empty by now: it gives back nothing
            continue;
        }
        // Most objects that die with their parent hold nothing that dies with
        // them: each is taken apart at once, and goes on the list only when
        // one of its own dies in its turn.
        for (;;) {
            AsKind(dying, [](auto* o) { o->BeginDestroy(); });
            ReferenceCounter* next = AsKind(dying, [](auto* o) { return o->ReleaseUntilDying(); });
            if (!next) {
                AsKind(dying, [](auto* o) { delete o; });
                break;
            }
            HandlePartOf(dying)->SetDyingLink(top);
            top = dying;
            dying = next;
        }
    }
}

} // namespace orvane
