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

template <class T>
constexpr bool is_narrow_text = std::is_convertible_v<const T&, std::string_view>;

template <class T>
constexpr bool is_wide_text =
    std::is_convertible_v<const T&, std::u16string_view> ||
    (!std::is_same_v<PropWChar, char16_t> &&
     std::is_convertible_v<const T&, std::basic_string_view<PropWChar>>);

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

// What an inline read or write of T takes from, or gives to, the data area.
template <class T>
void check_inline_type()
{
    static_assert(is_inline<T>, "no storing or reading of this type: not text, not a proptree object, "
                                "not trivially copyable within 16 bytes");
    static_assert(!std::is_same_v<std::remove_cv_t<T>, long double>,
                  "long double has no exact id: convert it to double");
    static_assert(!std::is_integral_v<typename number_base<T>::type> || sizeof(typename number_base<T>::type) <= 8,
                  "integers wider than 64 bits have no id");
}

inline std::string id_words(std::int32_t id, std::uint64_t size)
{
    return "id " + std::to_string(id) + " (" + std::to_string(size) + (size == 1 ? " byte)" : " bytes)");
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
