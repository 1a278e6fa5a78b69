/*
 * Exports the list object as C functions, with the kind check done in the frame and the work in
 * the List method behind it. Reads and the three enumeration steps use Call and stay available
 * while the list is being sorted; the operations that change its items use Change and are refused
 * then. An enumeration starts with EnumItemBegin, which is given the address of the caller's
 * index; the later steps take that index by value.
 */
#include "api/frame.h"
#include "variant/list.h"

using orvane::api::Call;
using orvane::api::Change;
using List = orvane::variant::PropertyListInnerObject;

extern "C" {

PROPTREE_API int64_t PropList_AddRef(PropHandle h) { return orvane::api::AddRef(h); }
// Only a drop to exactly 0 destroys. After Create, AddRef gives 1 and the matching Release gives 0
// and ends the list; a Release straight after Create gives -1 and leaves it alive.
PROPTREE_API int64_t PropList_Release(PropHandle h) { return orvane::api::Release(h); }
PROPTREE_API PropResult PropList_Create(PropHandle* out) { return orvane::api::Create<List>(out); }

PROPTREE_API PropResult PropList_GetSize(PropHandle l, uint64_t* out)
{
    return Call<List>(l, [&](List& o) { return o.GetSize(out); });
}

PROPTREE_API PropResult PropList_Clear(PropHandle l)
{
    return Change<List>(l, [](List& o) { return o.Clear(); });
}

PROPTREE_API PropResult PropList_GetFirstItem(PropHandle l, PropHandle* out)
{
    return Call<List>(l, [&](List& o) { return o.GetFirstItem(out); });
}

PROPTREE_API PropResult PropList_GetLastItem(PropHandle l, PropHandle* out)
{
    return Call<List>(l, [&](List& o) { return o.GetLastItem(out); });
}

PROPTREE_API PropResult PropList_PushFront(PropHandle l, PropHandle item)
{
    return Change<List>(l, [&](List& o) { return o.PushFront(item); });
}

PROPTREE_API PropResult PropList_PushBack(PropHandle l, PropHandle item)
{
    return Change<List>(l, [&](List& o) { return o.PushBack(item); });
}

PROPTREE_API PropResult PropList_GetItemAt(PropHandle l, uint64_t pos, PropHandle* out)
{
    return Call<List>(l, [&](List& o) { return o.GetItemAt(pos, out); });
}

PROPTREE_API PropResult PropList_SetItemAt(PropHandle l, uint64_t pos, PropHandle item)
{
    return Change<List>(l, [&](List& o) { return o.SetItemAt(pos, item); });
}

PROPTREE_API PropResult PropList_EraseAt(PropHandle l, uint64_t pos)
{
    return Change<List>(l, [&](List& o) { return o.EraseAt(pos); });
}

PROPTREE_API PropResult PropList_EnumItemBegin(PropHandle l, uint64_t* index, PropHandle* first)
{
    return Call<List>(l, [&](List& o) { return o.EnumItemBegin(index, first); });
}

// The index comes by value, so this call cannot advance the caller's variable.
PROPTREE_API PropResult PropList_EnumItemNext(PropHandle l, uint64_t index, PropHandle* item)
{
    return Call<List>(l, [&](List& o) { return o.EnumItemNext(index, item); });
}

PROPTREE_API PropResult PropList_EnumItemEnd(PropHandle l, uint64_t index)
{
    return Call<List>(l, [&](List& o) { return o.EnumItemEnd(index); });
}

// Takes an index where EraseAt takes a position; the two reach different List methods, so do not
// merge them because their signatures match.
PROPTREE_API PropResult PropList_Erase(PropHandle l, uint64_t index)
{
    return Change<List>(l, [&](List& o) { return o.Erase(index); });
}

PROPTREE_API PropResult PropList_Sort(PropHandle l, PropCompareFn less)
{
    return Change<List>(l, [&](List& o) { return o.Sort(less); });
}

PROPTREE_API PropResult PropList_Assign(PropHandle l, PropHandle source)
{
    return Change<List>(l, [&](List& o) { return o.Assign(source); });
}

} // extern "C"
