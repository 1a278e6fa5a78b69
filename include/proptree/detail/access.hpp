// Reads of C objects that several parts share: a new value, a value's record,
// the value under a key without inserting it, every key, the kind of an
// object. Uses detail/failure.hpp.
#ifndef PROPTREE_DETAIL_ACCESS_HPP
#define PROPTREE_DETAIL_ACCESS_HPP

#include "failure.hpp"

#include <cstdint>
#include <utility>
#include <vector>

namespace proptree {
namespace detail {

inline PropHandle new_value()
{
    PropHandle h = nullptr;
    check(PropValue_Create(&h), "PropValue_Create");
    PropValue_AddRef(h);
    return h;
}

inline PropValueRecord value_record(PropHandle v)
{
    PropValueRecord rec;
    check(PropValue_GetValue(v, &rec), "PropValue_GetValue");
    return rec;
}

// The value stored under `key`, or null when the key holds none. Never
// inserts: map mode's Property_GetValue would add an absent key.
inline PropHandle stored_value(PropHandle record, std::uint64_t key)
{
    const PropResult exists = Property_IsKeyExists(record, key);
    if (exists == PROP_E_INVALIDHANDLE)
        fail(exists, "Property_IsKeyExists");
    if (exists != PROP_S_OK)
        return nullptr;
    PropHandle v = nullptr;
    check(Property_GetValue(record, key, &v), "Property_GetValue");
    return v;
}

// Every key the enumeration gives: each slot index in fixed mode, each key in
// map mode, null ones included, in ascending order; the enumeration is ended
// however this leaves.
inline std::vector<std::uint64_t> all_keys(PropHandle h)
{
    std::vector<std::uint64_t> out;
    std::uint64_t index = 0;
    std::uint64_t key = 0;
    PropResult r;
    try {
        r = Property_EnumKeysBegin(h, &index, &key);
    } catch (...) {
        Property_EnumKeysEnd(h, index); // a Begin that throws leaves it open
        throw;
    }
    if (r == PROP_E_INVALIDHANDLE)
        fail(r, "Property_EnumKeysBegin");
    struct end_guard {
        PropHandle h;
        std::uint64_t index;
        ~end_guard() { Property_EnumKeysEnd(h, index); }
    } guard{h, index};
    if (r == PROP_E_EMPTY)
        return out;
    check(r, "Property_EnumKeysBegin");
    do {
        out.push_back(key);
        r = Property_EnumKeysNext(h, index, &key);
    } while (r == PROP_S_OK);
    if (r != PROP_S_NOMORE)
        fail(r, "Property_EnumKeysNext");
    return out;
}

// The kind of the object `h` names, asked the one way the C interface
// allows: each family's query answers PROP_E_INVALIDHANDLE for a live object
// of another kind, and changes nothing.
enum class object_kind { value, record, list, array, unknown };

inline object_kind kind_of(PropHandle h)
{
    std::uint64_t n = 0;
    if (Property_IsFixed(h) != PROP_E_INVALIDHANDLE)
        return object_kind::record;
    if (PropList_GetSize(h, &n) != PROP_E_INVALIDHANDLE)
        return object_kind::list;
    if (PropArray_GetSize(h, &n) != PROP_E_INVALIDHANDLE)
        return object_kind::array;
    if (PropValue_IsEmpty(h) != PROP_E_INVALIDHANDLE)
        return object_kind::value;
    return object_kind::unknown;
}

inline const char* kind_noun(object_kind k) noexcept
{
    switch (k) {
    case object_kind::value: return "value";
    case object_kind::record: return "record";
    case object_kind::list: return "list";
    case object_kind::array: return "array";
    case object_kind::unknown: break;
    }
    return "object of no known kind";
}

// The keys that hold a value, each with its value object, ascending.
inline std::vector<std::pair<std::uint64_t, PropHandle>> present_entries(PropHandle h)
{
    std::vector<std::pair<std::uint64_t, PropHandle>> out;
    for (const std::uint64_t key : all_keys(h)) {
        PropHandle v = nullptr;
        check(Property_GetValue(h, key, &v), "Property_GetValue"); // a key it has: no insertion
        if (v)
            out.emplace_back(key, v);
    }
    return out;
}

} // namespace detail
} // namespace proptree

#endif // PROPTREE_DETAIL_ACCESS_HPP
