/*
 * Exports the array object as C functions on opaque handles. Apart from the reference calls and
 * Create, each function resolves its handle to an Array and returns the answer of one method
 * unchanged. GetSize and GetItemAt go through Call, so an ordering function may still read the
 * array being sorted; the operations that can alter it go through Change and are refused during
 * the sort.
 */
#include "api/frame.h"
#include "variant/array.h"

using orvane::api::Call;
using orvane::api::Change;
using Array = orvane::variant::PropertyArrayInnerObject;

extern "C" {

// Counting needs no kind check: a live handle of another kind is counted too, and null gives 0.
PROPTREE_API int64_t PropArray_AddRef(PropHandle h) { return orvane::api::AddRef(h); }
PROPTREE_API int64_t PropArray_Release(PropHandle h) { return orvane::api::Release(h); }
PROPTREE_API PropResult PropArray_Create(PropHandle* out) { return orvane::api::Create<Array>(out); }

PROPTREE_API PropResult PropArray_GetSize(PropHandle a, uint64_t* out)
{
    return Call<Array>(a, [&](Array& o) { return o.GetSize(out); });
}

PROPTREE_API PropResult PropArray_Resize(PropHandle a, uint64_t size)
{
    return Change<Array>(a, [&](Array& o) { return o.Resize(size); });
}

PROPTREE_API PropResult PropArray_Reserve(PropHandle a, uint64_t capacity)
{
    return Change<Array>(a, [&](Array& o) { return o.Reserve(capacity); });
}

PROPTREE_API PropResult PropArray_GetItemAt(PropHandle a, uint64_t index, PropHandle* out)
{
    return Call<Array>(a, [&](Array& o) { return o.GetItemAt(index, out); });
}

PROPTREE_API PropResult PropArray_SetItemAt(PropHandle a, uint64_t index, PropHandle item)
{
    return Change<Array>(a, [&](Array& o) { return o.SetItemAt(index, item); });
}

PROPTREE_API PropResult PropArray_PushBack(PropHandle a, PropHandle item)
{
    return Change<Array>(a, [&](Array& o) { return o.PushBack(item); });
}

PROPTREE_API PropResult PropArray_EraseAt(PropHandle a, uint64_t index)
{
    return Change<Array>(a, [&](Array& o) { return o.EraseAt(index); });
}

PROPTREE_API PropResult PropArray_Clear(PropHandle a)
{
    return Change<Array>(a, [](Array& o) { return o.Clear(); });
}

// Sort is itself a Change, so sorting the same array again from inside its ordering function gives
// PROP_E_INVALIDARG.
PROPTREE_API PropResult PropArray_Sort(PropHandle a, PropCompareFn less)
{
    return Change<Array>(a, [&](Array& o) { return o.Sort(less); });
}

PROPTREE_API PropResult PropArray_Assign(PropHandle a, PropHandle source)
{
    return Change<Array>(a, [&](Array& o) { return o.Assign(source); });
}

} // extern "C"
