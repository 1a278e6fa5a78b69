// Numbers as the layer stores and reads them: the number ids, exact
// conversion both ways, and their texts. Uses detail/kinds.hpp.
#ifndef PROPTREE_DETAIL_NUMBERS_HPP
#define PROPTREE_DETAIL_NUMBERS_HPP

#include "kinds.hpp"

#include <charconv>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <type_traits>

namespace proptree {
namespace detail {

// A number as stored or asked for: exactly one of the three members counts.
struct number {
    enum class kind { sint, uint, real };
    kind k = kind::sint;
    std::int64_t s = 0;
    std::uint64_t u = 0;
    double d = 0;
};

template <class T>
number to_number(T x) noexcept
{
    using B = typename number_base<T>::type;
    const B b = static_cast<B>(x);
    number n;
    if constexpr (std::is_same_v<B, bool>) {
        n.k = number::kind::uint;
        n.u = b ? 1u : 0u;
    } else if constexpr (std::is_floating_point_v<B>) {
        n.k = number::kind::real;
        n.d = static_cast<double>(b);
    } else if constexpr (std::is_signed_v<B>) {
        n.k = number::kind::sint;
        n.s = static_cast<std::int64_t>(b);
    } else {
        n.k = number::kind::uint;
        n.u = static_cast<std::uint64_t>(b);
    }
    return n;
}

// 2^bits as a double (exact for every width here).
constexpr double two_to(int bits) noexcept
{
    double x = 1;
    for (int i = 0; i < bits; ++i)
        x *= 2;
    return x;
}

// `n` as a B, only when B holds exactly the same number; false otherwise.
template <class B>
bool exact_base(const number& n, B& out) noexcept
{
    if constexpr (std::is_same_v<B, bool>) {
        std::uint8_t u = 0;
        if (!exact_base(n, u) || u > 1)
            return false;
        out = u == 1;
        return true;
    } else if constexpr (std::is_floating_point_v<B>) {
        if (n.k == number::kind::real) {
            if (n.d != n.d) { // NaN stays NaN
                out = static_cast<B>(n.d);
                return true;
            }
            if (n.d - n.d == 0 && (n.d > static_cast<double>(std::numeric_limits<B>::max()) ||
                                  n.d < -static_cast<double>(std::numeric_limits<B>::max())))
                return false; // finite, beyond B's range
            out = static_cast<B>(n.d);
            return static_cast<double>(out) == n.d;
        }
        // An integer: exact when it survives the round trip; the bounds come
        // first, since converting an out-of-range B back would be undefined.
        out = n.k == number::kind::sint ? static_cast<B>(n.s) : static_cast<B>(n.u);
        if (n.k == number::kind::sint)
            return out >= -static_cast<B>(two_to(63)) && out < static_cast<B>(two_to(63)) &&
                   static_cast<std::int64_t>(out) == n.s;
        return out < static_cast<B>(two_to(64)) && static_cast<std::uint64_t>(out) == n.u;
    } else {
        using limits = std::numeric_limits<B>;
        switch (n.k) {
        case number::kind::sint:
            if constexpr (std::is_signed_v<B>) {
                if (n.s < static_cast<std::int64_t>(limits::min()) || n.s > static_cast<std::int64_t>(limits::max()))
                    return false;
            } else {
                if (n.s < 0 || static_cast<std::uint64_t>(n.s) > static_cast<std::uint64_t>(limits::max()))
                    return false;
            }
            out = static_cast<B>(n.s);
            return true;
        case number::kind::uint:
            if (n.u > static_cast<std::uint64_t>(limits::max()))
                return false;
            out = static_cast<B>(n.u);
            return true;
        case number::kind::real: {
            const double d = n.d;
            if (d - d != 0)
                return false; // infinite or NaN
            constexpr int bits = limits::digits + (std::is_signed_v<B> ? 1 : 0);
            const double low = std::is_signed_v<B> ? -two_to(bits - 1) : 0.0;
            const double high = std::is_signed_v<B> ? two_to(bits - 1) : two_to(bits);
            if (!(d >= low && d < high))
                return false;
            out = static_cast<B>(d);
            return static_cast<double>(out) == d; // no fraction
        }
        }
        return false;
    }
}

template <class T>
bool exact(const number& n, T& out) noexcept
{
    using B = typename number_base<T>::type;
    B b{};
    if (!exact_base(n, b))
        return false;
    out = static_cast<T>(b);
    return true;
}

// The layer's id for a number of type T, and its stored width.
template <class T>
constexpr std::int32_t number_id() noexcept
{
    using B = typename number_base<T>::type;
    if constexpr (std::is_same_v<B, bool>)
        return PROP_TYPE_INLINE1;
    else if constexpr (std::is_floating_point_v<B>)
        return PROP_TYPE_INLINE8_9;
    else if constexpr (std::is_signed_v<B>)
        return sizeof(B) <= 4 ? PROP_TYPE_INLINE4_3 : PROP_TYPE_INLINE8_5;
    else
        return sizeof(B) <= 4 ? PROP_TYPE_INLINE4_4 : PROP_TYPE_INLINE8_6;
}

constexpr bool is_number_id(std::int32_t id) noexcept
{
    return id == PROP_TYPE_INLINE1 || id == PROP_TYPE_INLINE4_3 || id == PROP_TYPE_INLINE4_4 ||
           id == PROP_TYPE_INLINE8_5 || id == PROP_TYPE_INLINE8_6 || id == PROP_TYPE_INLINE8_9;
}

// Whether the layer reads (id, size) as a number of its table.
constexpr bool is_number_shape(std::int32_t id, std::uint64_t size) noexcept
{
    switch (id) {
    case PROP_TYPE_INLINE1: return size == 1;
    case PROP_TYPE_INLINE4_3: case PROP_TYPE_INLINE4_4: return size == 4;
    case PROP_TYPE_INLINE8_5: case PROP_TYPE_INLINE8_6: case PROP_TYPE_INLINE8_9: return size == 8;
    default: return false;
    }
}

inline number stored_number(const PropValueRecord& rec) noexcept
{
    number n;
    switch (rec.type) {
    case PROP_TYPE_INLINE1:
        n.k = number::kind::uint;
        n.u = rec.data[0];
        break;
    case PROP_TYPE_INLINE4_3: {
        std::int32_t x;
        std::memcpy(&x, rec.data, 4);
        n.k = number::kind::sint;
        n.s = x;
        break;
    }
    case PROP_TYPE_INLINE4_4: {
        std::uint32_t x;
        std::memcpy(&x, rec.data, 4);
        n.k = number::kind::uint;
        n.u = x;
        break;
    }
    case PROP_TYPE_INLINE8_5:
        n.k = number::kind::sint;
        std::memcpy(&n.s, rec.data, 8);
        break;
    case PROP_TYPE_INLINE8_6:
        n.k = number::kind::uint;
        std::memcpy(&n.u, rec.data, 8);
        break;
    default:
        n.k = number::kind::real;
        std::memcpy(&n.d, rec.data, 8);
        break;
    }
    return n;
}

// The shortest text that reads back as the same number.
inline std::string number_text(const number& n)
{
    switch (n.k) {
    case number::kind::sint: return std::to_string(n.s);
    case number::kind::uint: return std::to_string(n.u);
    case number::kind::real: break;
    }
    char buf[32];
    const std::to_chars_result r = std::to_chars(buf, buf + sizeof buf, n.d);
    return std::string(buf, r.ptr);
}

// "a signed 32-bit integer", for the texts of refused reads.
template <class T>
std::string type_words()
{
    using B = typename number_base<T>::type;
    if constexpr (std::is_same_v<B, bool>)
        return "a bool";
    else if constexpr (std::is_floating_point_v<B>)
        return "a " + std::to_string(sizeof(B) * 8) + "-bit floating point number";
    else if constexpr (std::is_integral_v<B>)
        return std::string(std::is_signed_v<B> ? "a signed " : "an unsigned ") + std::to_string(sizeof(B) * 8) +
               "-bit integer";
    else
        return "the type read";
}

// What a value holds, for the texts of refused reads: "a string (id 12,
// 4 bytes)", "the signed integer -1 (id 3, 4 bytes)", "a shared object
// (id 17)". Numbers the layer reads are given with their value.
inline std::string holds_words(const PropValueRecord& rec)
{
    const std::string id = "id " + std::to_string(rec.type);
    const std::string bytes = std::to_string(rec.size) + (rec.size == 1 ? " byte" : " bytes");
    if (is_number_shape(rec.type, rec.size)) {
        const number n = stored_number(rec);
        std::string what;
        if (rec.type == PROP_TYPE_INLINE1)
            what = n.u != 0 ? "the bool true" : "the bool false";
        else if (n.k == number::kind::sint)
            what = "the signed integer " + number_text(n);
        else if (n.k == number::kind::uint)
            what = "the unsigned integer " + number_text(n);
        else
            what = "the floating point number " + number_text(n);
        return what + " (" + id + ", " + bytes + ")";
    }
    switch (storage_of(rec.type)) {
    case storage::inline_bytes:
        return std::string("raw bytes (") + id + ", " + bytes + ")";
    case storage::heap:
        return std::string(id_content_words(rec.type)) + " (" + id + ", " + bytes + ")";
    default:
        return std::string(id_content_words(rec.type)) + " (" + id + ")";
    }
}

template <class T>
constexpr std::int32_t default_inline_id() noexcept
{
    if constexpr (has_type_id<T>::value)
        return type_id<T>::value;
    else if constexpr (is_number<T>)
        return number_id<T>();
    else
        return PROP_TYPE_INLINE_18;
}

// Writes the number `n` as the number id `id` holds it, when it fits exactly.
inline bool encode_number(const number& n, std::int32_t id, PropValueRecord& out) noexcept
{
    out.type = id;
    switch (id) {
    case PROP_TYPE_INLINE1: {
        bool b = false;
        out.size = 1;
        if (!exact(n, b))
            return false;
        out.data[0] = b ? 1 : 0;
        return true;
    }
    case PROP_TYPE_INLINE4_3: {
        std::int32_t x = 0;
        out.size = 4;
        if (!exact(n, x))
            return false;
        std::memcpy(out.data, &x, 4);
        return true;
    }
    case PROP_TYPE_INLINE4_4: {
        std::uint32_t x = 0;
        out.size = 4;
        if (!exact(n, x))
            return false;
        std::memcpy(out.data, &x, 4);
        return true;
    }
    case PROP_TYPE_INLINE8_5: {
        std::int64_t x = 0;
        out.size = 8;
        if (!exact(n, x))
            return false;
        std::memcpy(out.data, &x, 8);
        return true;
    }
    case PROP_TYPE_INLINE8_6: {
        std::uint64_t x = 0;
        out.size = 8;
        if (!exact(n, x))
            return false;
        std::memcpy(out.data, &x, 8);
        return true;
    }
    case PROP_TYPE_INLINE8_9: {
        double x = 0;
        out.size = 8;
        if (!exact(n, x))
            return false;
        std::memcpy(out.data, &x, 8);
        return true;
    }
    default:
        return false;
    }
}

} // namespace detail
} // namespace proptree

#endif // PROPTREE_DETAIL_NUMBERS_HPP
