// Narrow and 16-bit text as a value holds it, read in place.
// Uses detail/numbers.hpp, detail/failure.hpp and detail/access.hpp.
#ifndef PROPTREE_DETAIL_TEXT_HPP
#define PROPTREE_DETAIL_TEXT_HPP

#include "access.hpp"
#include "failure.hpp"
#include "numbers.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace proptree {
namespace detail {

template <class C>
std::basic_string_view<C> read_text(PropHandle v, std::int32_t want, const where& w)
{
    const PropValueRecord rec = value_record(v);
    if (rec.type != want)
        fail(PROP_E_INVALIDARG, w,
             "holds " + holds_words(rec) + ", not " + (want == PROP_TYPE_STRING ? "8-bit" : "16-bit") + " text");
    void* p = nullptr;
    check(PropValue_GetAsPtr(v, &p), w, "PropValue_GetAsPtr");
    std::size_t n = static_cast<std::size_t>(rec.size / sizeof(C));
    if (p == nullptr || n == 0)
        return {};
    const C* s = static_cast<const C*>(p);
    if (s[n - 1] == C(0))
        --n; // the terminator a string set from C with size 0 carries
    return std::basic_string_view<C>(s, n);
}

} // namespace detail
} // namespace proptree

#endif // PROPTREE_DETAIL_TEXT_HPP
