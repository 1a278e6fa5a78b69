// What the calls and constructors accept: integer (and unscoped enumeration)
// keys and the iterators of records and of key/content pairs.
// Uses fwd.hpp and detail/failure.hpp.
#ifndef PROPTREE_DETAIL_ARGUMENTS_HPP
#define PROPTREE_DETAIL_ARGUMENTS_HPP

#include "../fwd.hpp"
#include "failure.hpp"

#include <cstdint>
#include <iterator>
#include <string>
#include <type_traits>
#include <utility>

namespace proptree {
namespace detail {

// The integer a key stands for: itself, or an enumeration's underlying type.
template <class K, bool = std::is_enum_v<K>>
struct key_integer {
    using type = K;
};
template <class K>
struct key_integer<K, true> {
    using type = std::underlying_type_t<K>;
};

template <class I>
constexpr bool is_key_integer = std::is_integral_v<I> && !std::is_same_v<std::remove_cv_t<I>, bool>;

// Keys given as any integer type, bool aside, or as an unscoped enumeration
// over one (`enum : int { ID, NAME }`), which converts to its integer as a
// key does wherever the calls take std::uint64_t; a scoped enumeration does
// not convert, and is no key. A negative one names no key.
template <class K, class E = std::remove_cv_t<K>>
constexpr bool is_key =
    std::is_enum_v<E> ? std::is_convertible_v<E, typename key_integer<E>::type> &&
                            is_key_integer<typename key_integer<E>::type>
                      : is_key_integer<E>;

template <class K>
std::uint64_t key_of(K key, const char* op)
{
    static_assert(is_key<K>, "keys are integers, or unscoped enumerations over integers");
    using I = typename key_integer<std::remove_cv_t<K>>::type;
    const I k = static_cast<I>(key);
    if constexpr (std::is_signed_v<I>) {
        if (k < 0)
            fail(PROP_E_INVALIDARG, where{op}, "negative key " + std::to_string(k));
    }
    return static_cast<std::uint64_t>(k);
}

template <class It, class = void>
struct is_iterator : std::false_type {};
template <class It>
struct is_iterator<It, std::void_t<typename std::iterator_traits<It>::iterator_category,
                                   decltype(*std::declval<It&>()), decltype(++std::declval<It&>())>>
    : std::true_type {};

// An iterator over records: what List(first, last) and Array(first, last) take.
template <class It, class = void>
struct is_record_iterator : std::false_type {};
template <class It>
struct is_record_iterator<It, std::enable_if_t<is_iterator<It>::value>>
    : std::is_convertible<decltype(*std::declval<It&>()), const Record&> {};

// An iterator over pairs of an integer key and content: what Record(first,
// last) takes (std::map, std::vector of std::pair, ...).
template <class It, class = void>
struct is_entry_iterator : std::false_type {};
template <class It>
struct is_entry_iterator<It, std::enable_if_t<is_iterator<It>::value>> {
    template <class P, class = void>
    struct check : std::false_type {};
    template <class P>
    struct check<P, std::void_t<decltype(std::declval<P&>().first), decltype(std::declval<P&>().second)>>
        : std::bool_constant<is_key<std::remove_cv_t<std::remove_reference_t<decltype(std::declval<P&>().first)>>>> {};
    static constexpr bool value = check<std::remove_reference_t<decltype(*std::declval<It&>())>>::value;
};

} // namespace detail
} // namespace proptree

#endif // PROPTREE_DETAIL_ARGUMENTS_HPP
