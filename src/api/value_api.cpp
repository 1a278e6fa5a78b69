/*
 * Exports the value object as C functions: setters, raw access and a family of typed getters
 * stamped out by one macro. All of them use Call, so a value can be changed even while a list or
 * array is being sorted. Output pointers are passed on unexamined, except in Create, which refuses
 * null.
 */
#include "api/frame.h"
#include "variant/value.h"

using orvane::api::Call;
using Value = orvane::variant::PropertyValueInnerObject;

// The type of out alone picks the GetAs that runs. GetAsInt with int32_t becomes
// PropValue_GetAsInt(PropHandle, int32_t*). The macro is expanded inside the extern "C" block,
// which gives the getters C linkage.
#define PROP_VALUE_GETTER(Name, Type) \
    PROPTREE_API PropResult PropValue_##Name(PropHandle v, Type* out) \
    { \
        return Call<Value>(v, [&](Value& o) { return o.GetAs(out); }); \
    }

extern "C" {

PROPTREE_API int64_t PropValue_AddRef(PropHandle h) { return orvane::api::AddRef(h); }
PROPTREE_API int64_t PropValue_Release(PropHandle h) { return orvane::api::Release(h); }
PROPTREE_API PropResult PropValue_Create(PropHandle* out) { return orvane::api::Create<Value>(out); }

PROPTREE_API PropResult PropValue_SetValue(PropHandle v, int32_t type, const void* source, uint64_t size)
{
    return Call<Value>(v, [&](Value& o) { return o.SetValue(type, source, size); });
}

PROPTREE_API PropResult PropValue_Clear(PropHandle v)
{
    return Call<Value>(v, [](Value& o) { return o.Clear(); });
}

PROPTREE_API PropResult PropValue_GetValue(PropHandle v, PropValueRecord* out)
{
    return Call<Value>(v, [&](Value& o) { return o.GetValue(out); });
}

PROPTREE_API PropResult PropValue_GetType(PropHandle v, int32_t* out)
{
    return Call<Value>(v, [&](Value& o) { return o.GetType(out); });
}

PROPTREE_API PropResult PropValue_SizeOf(PropHandle v, uint64_t* out)
{
    return Call<Value>(v, [&](Value& o) { return o.SizeOf(out); });
}

PROPTREE_API PropResult PropValue_IsEmpty(PropHandle v)
{
    return Call<Value>(v, [](Value& o) { return o.IsEmpty(); });
}

PROPTREE_API PropResult PropValue_GetBuffer(PropHandle v, void** out)
{
    return Call<Value>(v, [&](Value& o) { return o.GetBuffer(out); });
}

// The count is 32 bits wide, unlike the 64-bit size of SetValue: a caller passing 4294967296 would
// have it converted to 0 before the call.
PROPTREE_API PropResult PropValue_AllocMem(PropHandle v, uint32_t bytes)
{
    return Call<Value>(v, [&](Value& o) { return o.AllocMem(bytes); });
}

PROPTREE_API PropResult PropValue_Assign(PropHandle v, PropHandle source)
{
    return Call<Value>(v, [&](Value& o) { return o.Assign(source); });
}

// Names that share a type share a conversion: GetAsInt and GetAsLong behave alike, and so do the
// three PropHandle getters, whose names do not tell GetAs which kind is wanted.
PROP_VALUE_GETTER(GetAsBOOL, PropBool)
PROP_VALUE_GETTER(GetAsChar, char)
PROP_VALUE_GETTER(GetAsShort, int16_t)
PROP_VALUE_GETTER(GetAsInt, int32_t)
PROP_VALUE_GETTER(GetAsLong, int32_t)
PROP_VALUE_GETTER(GetAsInt64, int64_t)
PROP_VALUE_GETTER(GetAsSizeT, uint64_t)
PROP_VALUE_GETTER(GetAsTime, int64_t)
PROP_VALUE_GETTER(GetAsPtr, void*)
PROP_VALUE_GETTER(GetAsPSTR, char*)
PROP_VALUE_GETTER(GetAsPWSTR, PropWChar*)
PROP_VALUE_GETTER(GetAsPTSTR, PropTChar*)
PROP_VALUE_GETTER(GetAsVarProp, PropHandle)
PROP_VALUE_GETTER(GetAsVarPropArray, PropHandle)
PROP_VALUE_GETTER(GetAsVarPropList, PropHandle)

} // extern "C"
