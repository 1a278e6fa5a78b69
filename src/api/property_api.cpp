/*
 * Exports the keyed record object as C functions. Every operation, changing or not, goes through
 * Call: the sorting mark belongs to lists and arrays, so there is no sort to guard against here.
 * Key enumeration runs from EnumKeysBegin, which gets the address of the index, to EnumKeysNext
 * and EnumKeysEnd, which take the index by value.
 */
#include "api/frame.h"
#include "variant/property.h"

using orvane::api::Call;
using Record = orvane::variant::PropertyInnerObject;

extern "C" {

PROPTREE_API int64_t Property_AddRef(PropHandle h) { return orvane::api::AddRef(h); }
PROPTREE_API int64_t Property_Release(PropHandle h) { return orvane::api::Release(h); }

// The flag goes straight to the Record constructor. With a null out no record is constructed at
// all.
PROPTREE_API PropResult Property_Create(PropHandle* out, PropBool fixed)
{
    return orvane::api::Create<Record>(out, fixed);
}

PROPTREE_API PropResult Property_GetSize(PropHandle r, uint64_t* out)
{
    return Call<Record>(r, [&](Record& o) { return o.GetSize(out); });
}

PROPTREE_API PropResult Property_IsFixed(PropHandle r)
{
    return Call<Record>(r, [](Record& o) { return o.IsFixed(); });
}

// The answer is the result code itself, as in Property_IsFixed, so a caller must tell it apart
// from PROP_E_INVALIDHANDLE for a bad handle.
PROPTREE_API PropResult Property_IsKeyExists(PropHandle r, uint64_t key)
{
    return Call<Record>(r, [&](Record& o) { return o.IsKeyExists(key); });
}

PROPTREE_API PropResult Property_SetValue(PropHandle r, uint64_t key, PropHandle value)
{
    return Call<Record>(r, [&](Record& o) { return o.SetValue(key, value); });
}

PROPTREE_API PropResult Property_GetValue(PropHandle r, uint64_t key, PropHandle* out)
{
    return Call<Record>(r, [&](Record& o) { return o.GetValue(key, out); });
}

PROPTREE_API PropResult Property_DeleteKey(PropHandle r, uint64_t key)
{
    return Call<Record>(r, [&](Record& o) { return o.DeleteKey(key); });
}

PROPTREE_API PropResult Property_Clear(PropHandle r)
{
    return Call<Record>(r, [](Record& o) { return o.Clear(); });
}

PROPTREE_API PropResult Property_EnumKeysBegin(PropHandle r, uint64_t* index, uint64_t* first)
{
    return Call<Record>(r, [&](Record& o) { return o.EnumKeysBegin(index, first); });
}

PROPTREE_API PropResult Property_EnumKeysNext(PropHandle r, uint64_t index, uint64_t* key)
{
    return Call<Record>(r, [&](Record& o) { return o.EnumKeysNext(index, key); });
}

PROPTREE_API PropResult Property_EnumKeysEnd(PropHandle r, uint64_t index)
{
    return Call<Record>(r, [&](Record& o) { return o.EnumKeysEnd(index); });
}

// The frame checks the kind of the target only; the source goes on to Assign as a raw handle.
PROPTREE_API PropResult Property_Assign(PropHandle r, PropHandle source)
{
    return Call<Record>(r, [&](Record& o) { return o.Assign(source); });
}

} // extern "C"
