// The C functions of the four families (value, record, list, array) for the
// code that is the same for each, and the adopt tag. Uses proptree.h only.
#ifndef PROPTREE_DETAIL_FAMILIES_HPP
#define PROPTREE_DETAIL_FAMILIES_HPP

#include "../../proptree.h"

#include <cstdint>

namespace proptree {
namespace detail {

struct adopt_t {
};

// The four families, for the code that is the same for each.
struct value_traits {
    static void add_ref(PropHandle h) noexcept { PropValue_AddRef(h); }
    static void release(PropHandle h) noexcept { PropValue_Release(h); }
};
struct record_traits {
    static void add_ref(PropHandle h) noexcept { Property_AddRef(h); }
    static void release(PropHandle h) noexcept { Property_Release(h); }
};
struct list_traits {
    static void add_ref(PropHandle h) noexcept { PropList_AddRef(h); }
    static void release(PropHandle h) noexcept { PropList_Release(h); }
    static constexpr const char* at_name = "List::at";
    static constexpr const char* size_name = "PropList_GetSize";
    static constexpr const char* get_name = "PropList_GetItemAt";
    static constexpr const char* set_name = "PropList_SetItemAt";
    static constexpr const char* push_name = "PropList_PushBack";
    static constexpr const char* erase_name = "PropList_EraseAt";
    static constexpr const char* clear_name = "PropList_Clear";
    static constexpr const char* sort_name = "PropList_Sort";
    static PropResult size(PropHandle h, std::uint64_t* n) { return PropList_GetSize(h, n); }
    static PropResult get(PropHandle h, std::uint64_t i, PropHandle* out) { return PropList_GetItemAt(h, i, out); }
    static PropResult set(PropHandle h, std::uint64_t i, PropHandle item) { return PropList_SetItemAt(h, i, item); }
    static PropResult push_back(PropHandle h, PropHandle item) { return PropList_PushBack(h, item); }
    static PropResult erase(PropHandle h, std::uint64_t i) { return PropList_EraseAt(h, i); }
    static PropResult clear(PropHandle h) { return PropList_Clear(h); }
    static PropResult sort(PropHandle h, PropCompareFn f) { return PropList_Sort(h, f); }
};
struct array_traits {
    static void add_ref(PropHandle h) noexcept { PropArray_AddRef(h); }
    static void release(PropHandle h) noexcept { PropArray_Release(h); }
    static constexpr const char* at_name = "Array::at";
    static constexpr const char* size_name = "PropArray_GetSize";
    static constexpr const char* get_name = "PropArray_GetItemAt";
    static constexpr const char* set_name = "PropArray_SetItemAt";
    static constexpr const char* push_name = "PropArray_PushBack";
    static constexpr const char* erase_name = "PropArray_EraseAt";
    static constexpr const char* clear_name = "PropArray_Clear";
    static constexpr const char* sort_name = "PropArray_Sort";
    static PropResult size(PropHandle h, std::uint64_t* n) { return PropArray_GetSize(h, n); }
    static PropResult get(PropHandle h, std::uint64_t i, PropHandle* out) { return PropArray_GetItemAt(h, i, out); }
    static PropResult set(PropHandle h, std::uint64_t i, PropHandle item) { return PropArray_SetItemAt(h, i, item); }
    static PropResult push_back(PropHandle h, PropHandle item) { return PropArray_PushBack(h, item); }
    static PropResult erase(PropHandle h, std::uint64_t i) { return PropArray_EraseAt(h, i); }
    static PropResult clear(PropHandle h) { return PropArray_Clear(h); }
    static PropResult sort(PropHandle h, PropCompareFn f) { return PropArray_Sort(h, f); }
};

} // namespace detail
} // namespace proptree

#endif // PROPTREE_DETAIL_FAMILIES_HPP
