// proptree::Value, the owning handle of a value, and its std::hash.
// Uses handle.hpp and the detail parts (convert, access).
#ifndef PROPTREE_VALUE_HPP
#define PROPTREE_VALUE_HPP

#include "detail/access.hpp"
#include "detail/convert.hpp"
#include "detail/failure.hpp"
#include "handle.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <type_traits>

namespace proptree {

/**
 * @defgroup layer_value Values (proptree/value.hpp)
 * @ingroup layer
 * @brief proptree::Value, typed reads and writes of one value.
 * @{
 */

/**
 * @brief An owning handle to a value: a typed variant holding a number or
 *        short byte string inline, a string or buffer, a private copy of a
 *        record, list or array, or a shared reference to an object.
 *
 * Reads check the storage class of the type id: get<T>() of the wrong class
 * throws proptree::error with PROP_E_INVALIDARG. Buffers (ids 7 and 14) have
 * no typed access here: reach them through handle() and PropValue_AllocMem,
 * PropValue_GetBuffer and PropValue_SizeOf.
 */
class Value : public basic_handle<detail::value_traits> {
public:
    /** @brief Makes a new, empty value. @throws std::bad_alloc */
    Value() : basic_handle(detail::new_value(), detail::adopt_t{}) {}

    /**
     * @brief Takes over a reference the caller holds to value `h` (which
     *        may be null); the destructor will give it back.
     */
    static Value adopt(PropHandle h) noexcept { return Value(h, detail::adopt_t{}); }

    /**
     * @brief Shares value `h` (which may be null): adds a reference, given
     *        back by the destructor. An object at count 0 that nothing else
     *        holds is destroyed then.
     */
    static Value borrow(PropHandle h) noexcept
    {
        if (h)
            PropValue_AddRef(h);
        return Value(h, detail::adopt_t{});
    }

    /**
     * @brief A new value with a copy of this one's content (PropValue_Assign:
     *        its own buffer or private copy; shared objects stay shared).
     * @throws proptree::error for a null handle; PROP_E_OUTOFMEMORY when a
     *         string or buffer anywhere in the copy could not be had (the
     *         partial copy is given back, never handed out)
     */
    Value clone() const
    {
        Value copy;
        detail::check(PropValue_Assign(copy.h_, h_), "PropValue_Assign");
        return copy;
    }

    /**
     * @brief Replaces the content with `x`, its type id chosen by its type.
     *
     * Numbers take the layer's number ids, other trivially copyable types up
     * to 16 bytes are stored inline as they are (see proptree::type_id);
     * nullptr empties the value (id 0); text convertible to std::string_view
     * (or, in C++20, to std::u8string_view: u8 text) is a string (id 12), to
     * std::u16string_view (or std::wstring_view where wchar_t is 16 bits, as
     * on Windows) a 16-bit string (id 13), both with a terminating 0; text of
     * 32-bit characters (char32_t, and wchar_t where it is 32 bits wide) and
     * arrays of signed char or unsigned char do not compile, having no id
     * that holds them as what they are; a Record, Array or List is stored as a private
     * copy (id 8, 10, 11); a Value's content is copied; proptree::shared()
     * stores a shared reference (id 17).
     * @param x the new content
     * @throws proptree::error when the library refuses it (the value is then
     *         as PropValue_SetValue leaves it); PROP_E_INVALIDARG for a null
     *         pointer to text, with nothing changed
     */
    template <class T>
    void set(const T& x)
    {
        detail::store(h_, x, 0, false, detail::where{"Value::set"});
    }

    /**
     * @brief Replaces the content with `x` under type id `id`.
     *
     * The id must fit the storage class of `x`: an inline id for inline
     * content, 12 for 8-bit text, 13 for 16-bit text, the copy id of the
     * object's kind (8, 10, 11) for a Record, Array or List, 17, 19 or 20 for
     * a proptree::shared() reference, the value's own id for a Value, 0 for
     * nullptr. A number under a number id (1, 3, 4, 5, 6, 9) is converted to
     * what that id holds, exactly; under another inline id it keeps its bytes.
     * @throws proptree::error PROP_E_INVALIDARG for an id that does not fit,
     *         or a number that the id cannot hold exactly; nothing changes then
     */
    template <class T>
    void set(const T& x, std::int32_t id)
    {
        detail::store(h_, x, id, true, detail::where{"Value::set"});
    }

    /**
     * @brief Reads the content as `T`.
     *
     * A number is read exactly or refused, other inline content by width
     * (see proptree::type_id); std::string_view and std::u16string_view point
     * into the value's buffer, valid until the content changes (without the
     * terminating 0); std::string and std::u16string are copies; Record,
     * List and Array share the object the value holds, which must be of the
     * kind asked for: a private copy's id names its kind, and a shared
     * reference (ids 17, 19, 20, which hold any kind) is asked for its
     * object's kind.
     * @throws proptree::error PROP_E_INVALIDARG when the value is empty, its
     *         content is of another storage class, it shares an object of
     *         another kind (the text names the kind it holds), or a number
     *         would change
     */
    template <class T>
    T get() const
    {
        static_assert(!std::is_same_v<T, Value>, "a value does not hold a value");
        static_assert(detail::is_readable<T>, "no reading of this type");
        const detail::where w{"Value::get"};
        if (!h_)
            detail::fail(PROP_E_INVALIDHANDLE, w);
        return detail::read<T>(h_, w);
    }

    /** @brief Empties the value, giving back its buffer or object. */
    void clear() { detail::check(PropValue_Clear(h_), "PropValue_Clear"); }

    /** @brief The type id, 0 when empty. */
    std::int32_t type() const
    {
        std::int32_t t = 0;
        detail::check(PropValue_GetType(h_, &t), "PropValue_GetType");
        return t;
    }

    /** @brief The content size in bytes (0 when empty). */
    std::uint64_t size() const
    {
        std::uint64_t n = 0;
        detail::check(PropValue_SizeOf(h_, &n), "PropValue_SizeOf");
        return n;
    }

    /** @brief True when the value holds no content. */
    bool empty() const
    {
        const PropResult r = PropValue_IsEmpty(h_);
        if (r == PROP_E_INVALIDHANDLE)
            detail::fail(r, "PropValue_IsEmpty");
        return r == 1;
    }

    /** @brief The value's whole 32-byte record (PropValue_GetValue). */
    PropValueRecord record() const { return detail::value_record(h_); }

private:
    Value(PropHandle h, detail::adopt_t tag) noexcept : basic_handle(h, tag) {}
};

/** @} */

} // namespace proptree

namespace std {

/** @addtogroup layer_value
 *  @{ */

/** @brief Hashes a Value by the object it names. */
template <>
struct hash<proptree::Value> {
    /** @brief The hash of the handle. */
    std::size_t operator()(const proptree::Value& v) const noexcept { return std::hash<PropHandle>()(v.handle()); }
};

/** @} */

} // namespace std

#endif // PROPTREE_VALUE_HPP
