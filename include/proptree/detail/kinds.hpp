// Where a type id keeps its content, and which C++ types the layer stores
// inline, as text, as objects or as numbers. Uses fwd.hpp only.
#ifndef PROPTREE_DETAIL_KINDS_HPP
#define PROPTREE_DETAIL_KINDS_HPP

#include "../fwd.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

namespace proptree {
namespace detail {

// Where a type id keeps its content.
enum class storage { empty, inline_bytes, heap, copy, shared, invalid };

constexpr storage storage_of(std::int32_t id) noexcept
{
    switch (id) {
    case PROP_TYPE_EMPTY: return storage::empty;
    case PROP_TYPE_INLINE1: case PROP_TYPE_INLINE2: case PROP_TYPE_INLINE4_3:
    case PROP_TYPE_INLINE4_4: case PROP_TYPE_INLINE8_5: case PROP_TYPE_INLINE8_6:
    case PROP_TYPE_INLINE8_9: case PROP_TYPE_INLINE8_15: case PROP_TYPE_INLINE8_16:
    case PROP_TYPE_INLINE_18:
        return storage::inline_bytes;
    case PROP_TYPE_BUFFER: case PROP_TYPE_STRING: case PROP_TYPE_WSTRING: case PROP_TYPE_BYTES:
        return storage::heap;
    case PROP_TYPE_RECORD_COPY: case PROP_TYPE_ARRAY_COPY: case PROP_TYPE_LIST_COPY:
        return storage::copy;
    case PROP_TYPE_SHARED_17: case PROP_TYPE_SHARED_19: case PROP_TYPE_SHARED_20:
        return storage::shared;
    default:
        return storage::invalid;
    }
}

template <class T> struct is_handle : std::false_type {};
template <> struct is_handle<Value> : std::true_type {};
template <> struct is_handle<Record> : std::true_type {};
template <> struct is_handle<List> : std::true_type {};
template <> struct is_handle<Array> : std::true_type {};

template <class T> struct is_shared_ref : std::false_type {};
template <class T> struct is_shared_ref<shared_ref<T>> : std::true_type {};

template <class T, class = void> struct has_type_id : std::false_type {};
template <class T>
struct has_type_id<T, std::void_t<decltype(type_id<T>::value)>> : std::true_type {};

// C++20's u8 text is char8_t; before C++20 it is char, and narrow text anyway.
#if defined(__cpp_char8_t) && defined(__cpp_lib_char8_t)
template <class T>
constexpr bool is_u8_text = std::is_convertible_v<const T&, std::u8string_view>;
#else
template <class T>
constexpr bool is_u8_text = false;
#endif

// 8-bit text: a string (id 12).
template <class T>
constexpr bool is_narrow_text = std::is_convertible_v<const T&, std::string_view> || is_u8_text<T>;

template <class T>
constexpr bool is_wchar_text = std::is_convertible_v<const T&, std::wstring_view>;

// 16-bit text: a 16-bit string (id 13); wchar_t text only where wchar_t is
// 16 bits wide (Windows), as PropWChar is there.
template <class T>
constexpr bool is_wide_text =
    std::is_convertible_v<const T&, std::u16string_view> || (sizeof(wchar_t) == 2 && is_wchar_text<T>);

// Text of 32-bit characters (char32_t, and wchar_t where it is 32 bits
// wide): no string id holds it, and stored inline its bytes would pass for
// content of another kind.
template <class T>
constexpr bool is_unstorable_text =
    std::is_convertible_v<const T&, std::u32string_view> || (sizeof(wchar_t) != 2 && is_wchar_text<T>);

// Arrays of the other character types, signed char and unsigned char: no
// text of the layer's, and refused rather than kept as raw bytes (id 18).
template <class T, class C = std::remove_cv_t<std::remove_all_extents_t<T>>>
constexpr bool is_other_char_array =
    std::is_array_v<T> && (std::is_same_v<C, signed char> || std::is_same_v<C, unsigned char>);

// GCC's and clang's 128-bit integers, which strict ISO modes do not count
// as integers (std::is_integral is false there): named through
// __extension__, which keeps -pedantic quiet.
#if defined(__SIZEOF_INT128__)
__extension__ typedef __int128 int128_type;
__extension__ typedef unsigned __int128 uint128_type;
template <class T>
constexpr bool is_int128 =
    std::is_same_v<std::remove_cv_t<T>, int128_type> || std::is_same_v<std::remove_cv_t<T>, uint128_type>;
#else
template <class T>
constexpr bool is_int128 = false;
#endif

// Content copied byte for byte into a value's data area.
template <class T>
constexpr bool is_inline =
    std::is_trivially_copyable_v<T> && !std::is_pointer_v<T> && !std::is_member_pointer_v<T> &&
    !std::is_same_v<T, std::nullptr_t> && !is_narrow_text<T> && !is_wide_text<T> &&
    !is_handle<T>::value && !is_shared_ref<T>::value && sizeof(T) <= 16;

// Numbers: the arithmetic types and enumerations, kept by what they are
// (signed, unsigned, floating point) through the layer's number ids.
template <class T>
constexpr bool is_number = std::is_arithmetic_v<T> || std::is_enum_v<T>;

template <class T, bool = std::is_enum_v<T>>
struct number_base {
    using type = T;
};
template <class T>
struct number_base<T, true> {
    using type = std::underlying_type_t<T>;
};

// What can be read with get<T>.
template <class T>
constexpr bool is_readable =
    is_inline<T> || is_handle<T>::value || std::is_same_v<T, std::string_view> ||
    std::is_same_v<T, std::string> || std::is_same_v<T, std::u16string_view> ||
    std::is_same_v<T, std::u16string> || std::is_same_v<T, std::basic_string_view<PropWChar>> ||
    std::is_same_v<T, std::basic_string<PropWChar>>;

// Integers (and enumerations over them) wider than 64 bits, in every mode.
template <class T>
constexpr bool is_wide_integer =
    is_int128<typename number_base<T>::type> ||
    (std::is_integral_v<typename number_base<T>::type> && sizeof(typename number_base<T>::type) > 8);

// What an inline read or write of T takes from, or gives to, the data area.
// One sentence for each kind of type refused, the most particular first.
template <class T>
void check_inline_type()
{
    if constexpr (is_unstorable_text<T>) {
        static_assert(!is_unstorable_text<T>,
                      "text of 32-bit characters (char32_t, or wchar_t where it is 32 bits wide) has no string id: "
                      "store it as 8-bit (char, char8_t) or 16-bit (char16_t) text");
    } else if constexpr (is_other_char_array<T>) {
        static_assert(!is_other_char_array<T>,
                      "an array of signed char or unsigned char is no text of the layer's: use char for text, "
                      "and a std::array or a struct for raw bytes");
    } else if constexpr (is_wide_integer<T>) {
        static_assert(!is_wide_integer<T>, "integers wider than 64 bits have no id");
    } else {
        static_assert(is_inline<T>, "no storing or reading of this type: not text, not a proptree object, "
                                    "not trivially copyable within 16 bytes");
        static_assert(!std::is_same_v<std::remove_cv_t<T>, long double>,
                      "long double has no exact id: convert it to double");
    }
}

// What a type id holds, as a caller names it ("a string"), for the texts of
// refused calls; the numbers as the layer stores them.
inline const char* id_content_words(std::int32_t id) noexcept
{
    switch (id) {
    case PROP_TYPE_EMPTY: return "nothing";
    case PROP_TYPE_INLINE1: return "a bool";
    case PROP_TYPE_INLINE4_3: case PROP_TYPE_INLINE8_5: return "a signed integer";
    case PROP_TYPE_INLINE4_4: case PROP_TYPE_INLINE8_6: return "an unsigned integer";
    case PROP_TYPE_INLINE8_9: return "a floating point number";
    case PROP_TYPE_INLINE2: case PROP_TYPE_INLINE8_15: case PROP_TYPE_INLINE8_16: case PROP_TYPE_INLINE_18:
        return "raw bytes";
    case PROP_TYPE_BUFFER: return "a buffer";
    case PROP_TYPE_STRING: return "a string";
    case PROP_TYPE_WSTRING: return "a 16-bit string";
    case PROP_TYPE_BYTES: return "a byte string";
    case PROP_TYPE_RECORD_COPY: return "a private copy of a record";
    case PROP_TYPE_ARRAY_COPY: return "a private copy of an array";
    case PROP_TYPE_LIST_COPY: return "a private copy of a list";
    case PROP_TYPE_SHARED_17: case PROP_TYPE_SHARED_19: case PROP_TYPE_SHARED_20: return "a shared object";
    default: return "no content the library knows";
    }
}

} // namespace detail
} // namespace proptree

#endif // PROPTREE_DETAIL_KINDS_HPP
