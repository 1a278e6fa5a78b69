// Small helpers shared by the tests.
#pragma once

#include <cstdint>
#include <vector>

#include "proptree.h"
#include "core/object.h"

namespace proptest {

// The reference count behind a live handle of any kind, read without
// changing it (AddRef/Release pairs could destroy a count-0 object).
inline int32_t RefCount(PropHandle h)
{
    return orvane::CounterFromHandle(h)->RefCount();
}

inline PropHandle NewValue()
{
    PropHandle h = nullptr;
    PropValue_Create(&h);
    return h;
}

inline PropHandle NewRecord(PropBool fixed)
{
    PropHandle h = nullptr;
    Property_Create(&h, fixed);
    return h;
}

inline PropHandle NewList()
{
    PropHandle h = nullptr;
    PropList_Create(&h);
    return h;
}

inline PropHandle NewArray()
{
    PropHandle h = nullptr;
    PropArray_Create(&h);
    return h;
}

inline PropHandle NewIntValue(int32_t v)
{
    PropHandle h = NewValue();
    PropValue_SetValue(h, PROP_TYPE_INLINE4_3, &v, 0);
    return h;
}

// A record holding the integer `v` under key 0 (fixed or map mode).
inline PropHandle NewIntRecord(int32_t v, PropBool fixed = 1)
{
    PropHandle r = NewRecord(fixed);
    Property_SetValue(r, 0, NewIntValue(v));
    return r;
}

// The integer under key 0 of a record made by NewIntRecord.
inline int32_t RecordInt(PropHandle r)
{
    PropHandle v = nullptr;
    Property_GetValue(r, 0, &v);
    int32_t out = 0;
    PropValue_GetAsInt(v, &out);
    return out;
}

// Keeps one caller reference for the scope; releases it at the end.
class Ref {
public:
    explicit Ref(PropHandle h) : h_(h) { Property_AddRef(h_); }
    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;
    ~Ref() { Property_Release(h_); }
    PropHandle get() const { return h_; }
    operator PropHandle() const { return h_; }

private:
    PropHandle h_;
};

} // namespace proptest
