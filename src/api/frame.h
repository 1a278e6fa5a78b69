// The three call frames every export passes through.
#pragma once

#include <new>

#include "core/object.h"

namespace orvane::api {

// The common frame: the null handle, or a live object of another kind than
// the export's, -> PROP_E_INVALIDHANDLE with nothing touched; otherwise one
// operation of the object, whose answer is returned unchanged.
template <class T, class Op>
inline PropResult Call(PropHandle h, Op op)
{
    T* object = FromHandleOfKind<T>(h);
    return object ? op(*object) : PROP_E_INVALIDHANDLE;
}

// The frame of the calls that change a list or an array: as Call, and while
// the object is being sorted (the call comes from inside the ordering
// function) PROP_E_INVALIDARG with nothing touched, so that no ordering
// function can free, move or reallocate what the sort is working on.
template <class T, class Op>
inline PropResult Change(PropHandle h, Op op)
{
    T* object = FromHandleOfKind<T>(h);
    if (!object)
        return PROP_E_INVALIDHANDLE;
    return object->Sorting() ? PROP_E_INVALIDARG : op(*object);
}

// The Create frame. The handle goes out with no reference taken.
template <class T, class... Args>
inline PropResult Create(PropHandle* out, Args... args)
{
    if (!out)
        return PROP_E_INVALIDARG;
    *out = (new T(args...))->GetHandle();
    return PROP_S_OK;
}

// The AddRef/Release frame: any kind, 0 for the null handle.
inline int64_t AddRef(PropHandle h) noexcept
{
    ReferenceCounter* c = CounterFromHandle(h);
    return c ? c->AddRef() : 0;
}

inline int64_t Release(PropHandle h) noexcept
{
    ReferenceCounter* c = CounterFromHandle(h);
    return c ? c->Release() : 0;
}

} // namespace orvane::api
