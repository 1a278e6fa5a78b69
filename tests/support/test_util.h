// Small helpers shared by the tests.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "proptree.h"
#include "core/object.h"
#include "support/fail_alloc.h"

// Skips the running test where an armed failure cannot reach the library
// (see fail_alloc.h). Use as the test's first statement.
#define REQUIRE_NEW_FAILURES()                                                          \
    do {                                                                                \
        if (!::proptest::NewFailuresSupported())                                        \
            GTEST_SKIP() << "operator new failures cannot be made to reach the library here"; \
    } while (0)

#define REQUIRE_MALLOC_FAILURES()                                                   \
    do {                                                                            \
        if (!::proptest::MallocFailuresSupported())                                 \
            GTEST_SKIP() << "malloc failures cannot be made to reach the library here"; \
    } while (0)

namespace proptest {

// Never passed to the library: preset into out-places to see whether they
// were written.
inline const PropHandle kUntouched = reinterpret_cast<PropHandle>(uintptr_t(0x5a5a5a50));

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

// A value holding its own copy of the string `s` (id 12).
inline PropHandle NewStringValue(const char* s)
{
    PropHandle v = NewValue();
    EXPECT_EQ(PropValue_SetValue(v, PROP_TYPE_STRING, &s, 0), PROP_S_OK);
    return v;
}

// A value holding `object` by a shared handle (id 17): one reference on
// `object` that goes when the value dies or changes.
inline PropHandle NewSharedValue(PropHandle object)
{
    PropHandle v = NewValue();
    EXPECT_EQ(PropValue_SetValue(v, PROP_TYPE_SHARED_17, &object, 0), PROP_S_OK);
    return v;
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

inline uint64_t RecordSize(PropHandle r)
{
    uint64_t n = ~uint64_t(0);
    EXPECT_EQ(Property_GetSize(r, &n), PROP_S_OK);
    return n;
}

// The handle under `key` (in map mode the read makes a missing key present).
inline PropHandle RecordGet(PropHandle r, uint64_t key)
{
    PropHandle h = kUntouched;
    EXPECT_EQ(Property_GetValue(r, key, &h), PROP_S_OK) << "key " << key;
    return h;
}

// A value's record, read over a pattern so that bytes left unwritten show.
inline PropValueRecord ValueRecord(PropHandle v)
{
    PropValueRecord r;
    std::memset(&r, 0x5C, sizeof r);
    EXPECT_EQ(PropValue_GetValue(v, &r), PROP_S_OK);
    return r;
}

// The object a value holds, shared or copied.
inline PropHandle HeldHandle(PropHandle v)
{
    PropHandle h = kUntouched;
    EXPECT_EQ(PropValue_GetAsVarProp(v, &h), PROP_S_OK);
    return h;
}

inline uint64_t ListSize(PropHandle list)
{
    uint64_t n = ~uint64_t(0);
    EXPECT_EQ(PropList_GetSize(list, &n), PROP_S_OK);
    return n;
}

// The items by position, first to last.
inline std::vector<PropHandle> ListItems(PropHandle list)
{
    std::vector<PropHandle> items(ListSize(list), kUntouched);
    for (uint64_t i = 0; i < items.size(); ++i)
        EXPECT_EQ(PropList_GetItemAt(list, i, &items[i]), PROP_S_OK) << "position " << i;
    return items;
}

// The same, read from the last position down, so that the back half is
// reached through the previous links.
inline std::vector<PropHandle> ListItemsDownward(PropHandle list)
{
    std::vector<PropHandle> items(ListSize(list), kUntouched);
    for (uint64_t i = items.size(); i-- > 0;)
        EXPECT_EQ(PropList_GetItemAt(list, i, &items[i]), PROP_S_OK) << "position " << i;
    return items;
}

inline uint64_t ArraySize(PropHandle a)
{
    uint64_t n = ~uint64_t(0);
    EXPECT_EQ(PropArray_GetSize(a, &n), PROP_S_OK);
    return n;
}

inline std::vector<PropHandle> ArrayItems(PropHandle a)
{
    std::vector<PropHandle> items(ArraySize(a), kUntouched);
    for (uint64_t i = 0; i < items.size(); ++i)
        EXPECT_EQ(PropArray_GetItemAt(a, i, &items[i]), PROP_S_OK) << "index " << i;
    return items;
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
