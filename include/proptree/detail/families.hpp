// The C functions of the four families (value, record, list, array) for the
// code that is the same for each, the adopt tag, and one counted reference.
// Uses proptree.h only.
#ifndef PROPTREE_DETAIL_FAMILIES_HPP
#define PROPTREE_DETAIL_FAMILIES_HPP

#include "../../proptree.h"

#include <cstdint>
#include <utility>

namespace proptree {
namespace detail {

// An empty tag: it carries no data, so passing one can only select an overload at compile time.
struct adopt_t {
};

// The four families, for the code that is the same for each.
struct value_traits {
    // The result code is dropped, so a failed count change goes unnoticed by the caller, and
    // noexcept turns an exception from the C call into std::terminate.
    static void add_ref(PropHandle h) noexcept { PropValue_AddRef(h); }
    static void release(PropHandle h) noexcept { PropValue_Release(h); }
};
// Only the counting pair is needed here: records are reached by key, not by position, and share no
// calls with the sequences.
struct record_traits {
    static void add_ref(PropHandle h) noexcept { Property_AddRef(h); }
    static void release(PropHandle h) noexcept { Property_Release(h); }
};
// Has the same member names and signatures as array_traits, so that one template can serve both; a
// member added here is needed there too.
struct list_traits {
    static void add_ref(PropHandle h) noexcept { PropList_AddRef(h); }
    static void release(PropHandle h) noexcept { PropList_Release(h); }
    // The names are for error texts. This one is a call of the layer, while the others name the C
    // function that the matching member calls.
    static constexpr const char* at_name = "List::at";
    static constexpr const char* size_name = "PropList_GetSize";
    static constexpr const char* get_name = "PropList_GetItemAt";
    static constexpr const char* set_name = "PropList_SetItemAt";
    static constexpr const char* push_name = "PropList_PushBack";
    static constexpr const char* erase_name = "PropList_EraseAt";
    static constexpr const char* clear_name = "PropList_Clear";
    static constexpr const char* sort_name = "PropList_Sort";
    // From here on the raw PropResult is returned unchecked, so the caller has to test it, and
    // exceptions are let through, unlike in the counting pair.
    static PropResult size(PropHandle h, std::uint64_t* n) { return PropList_GetSize(h, n); }
    static PropResult get(PropHandle h, std::uint64_t i, PropHandle* out) { return PropList_GetItemAt(h, i, out); }
    static PropResult set(PropHandle h, std::uint64_t i, PropHandle item) { return PropList_SetItemAt(h, i, item); }
    static PropResult push_back(PropHandle h, PropHandle item) { return PropList_PushBack(h, item); }
    static PropResult erase(PropHandle h, std::uint64_t i) { return PropList_EraseAt(h, i); }
    static PropResult clear(PropHandle h) { return PropList_Clear(h); }
    // Only the function itself is passed, with no argument for user data, so a callable with state
    // cannot travel through this call alone.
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

// One reference to an object of a family, for what must keep the object
// alive without being one of the layer's handles (a sequence's iterators).
template <class Traits>
class counted_ref {
public:
    counted_ref() noexcept = default;
    // Adds a reference of its own; the caller keeps the one it had. A null handle is allowed and
    // means that nothing is owned.
    explicit counted_ref(PropHandle h) noexcept : h_(h)
    {
        if (h_)
            Traits::add_ref(h_);
    }
    // Delegates to the constructor above, which takes the extra reference: a count of 1 becomes 2.
    counted_ref(const counted_ref& other) noexcept : counted_ref(other.h_) {}
    // Takes over the reference without touching the count; the source becomes null, so its
    // destructor releases nothing.
    counted_ref(counted_ref&& other) noexcept : h_(std::exchange(other.h_, nullptr)) {}
    // The parameter is taken by value, so it is already a copy or a moved handle. After the swap
    // it holds the old object, which its destructor releases on return. Self-assignment adds one
    // reference and gives one back.
    counted_ref& operator=(counted_ref other) noexcept
    {
        std::swap(h_, other.h_);
        return *this;
    }
    ~counted_ref()
    {
        if (h_)
            Traits::release(h_);
    }
    // Lends the handle without adding a reference; it stays valid only while this or another
    // reference keeps the object alive.
    PropHandle get() const noexcept { return h_; }

private:
    PropHandle h_ = nullptr;
};

} // namespace detail
} // namespace proptree

#endif // PROPTREE_DETAIL_FAMILIES_HPP
