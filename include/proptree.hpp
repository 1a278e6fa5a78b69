/**
 * @file proptree.hpp
 * @brief C++17 layer over the proptree C interface: owning handles, typed
 *        reads and writes, sorts that take any callable, and exceptions.
 *
 * Header-only; it uses nothing but the 72 functions of proptree.h.
 *
 * Ownership. proptree::Value, proptree::Record, proptree::List and
 * proptree::Array each own one reference to their object. Constructing one
 * makes a new object and takes that reference; copying shares the object and
 * adds a reference; moving transfers it (the source becomes null); the
 * destructor gives it back. clone() makes a deep copy. handle() meets the C
 * interface, and adopt() / borrow() wrap a handle the C side gave you.
 *
 * Constness is the handle's, as with std::shared_ptr: through a const
 * reference you can only read, but a copy of it shares the same object and
 * can change it. Handles compare equal (`==`) when they name the same
 * object; proptree::equal() compares content deeply.
 *
 * Building and walking:
 * @code
 * namespace pt = proptree;
 * pt::Record person{{1, "Ada"}, {2, 1815}};          // map mode
 * pt::Record slots = pt::Record::fixed({{0, 1.5}});   // fixed mode
 * pt::List friends{person, slots};                    // items shared
 * person[3] = friends;                                // a private copy, id 11
 * for (auto [key, value] : person) { ... }            // keys 1, 2, 3
 * int year = person[2].get<int>();                    // absent: std::out_of_range
 * bool same = pt::equal(person, person.clone());      // true; == is false
 * std::cout << person;                                // pt::dump(person)
 * @endcode
 *
 * Failures. A result code that is not a success throws proptree::error,
 * whose code() is the PropResult. std::bad_alloc and std::length_error from
 * the library pass through as they are. After an exception every object is
 * in the state the C call leaves, and nothing leaks.
 *
 * Threads. As with the C interface, all calls that touch one object graph
 * must come from one thread at a time.
 *
 * Cycles. Storing into what a value holds, through the handle a read gives
 * (get<List>() and the like), can make a structure hold itself. dump()
 * names such a cycle instead of following it, and equal() ends on it; a
 * copy of it (clone(), set(), a C copy) would not end, as the C interface
 * states: it grows until memory runs out (std::bad_alloc). Break the cycle
 * first.
 */
#ifndef PROPTREE_HPP
#define PROPTREE_HPP

#include "proptree.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <charconv>
#include <cstring>
#include <exception>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <limits>
#include <memory>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

/** @brief The C++ layer of proptree. */
namespace proptree {

/**
 * @brief The exception thrown for a result code that is not a success.
 *
 * what() reads "proptree: <operation>[, key K | , position P][: <detail>]:
 * <result>", for example "proptree: Record::get, key 7: the key holds no
 * value: PROP_E_INVALIDARG"; code() gives the result itself.
 */
class error : public std::runtime_error {
public:
    /**
     * @brief Makes an error for `code`.
     * @param code the result code that failed
     * @param context what was being done (usually the C function's name)
     */
    error(PropResult code, const std::string& context)
        : std::runtime_error(context + ": " + code_name(code)), code_(code)
    {
    }

    /** @brief The result code, a PropResult such as PROP_E_INVALIDARG. */
    PropResult code() const noexcept { return code_; }

    /**
     * @brief The name of a result code ("PROP_E_INVALIDARG"), or
     *        "unknown result" for a value that is none of the eight.
     */
    static const char* code_name(PropResult code) noexcept
    {
        switch (code) {
        case PROP_S_OK: return "PROP_S_OK";
        case PROP_S_NOMORE: return "PROP_S_NOMORE";
        case PROP_E_INVALIDHANDLE: return "PROP_E_INVALIDHANDLE";
        case PROP_E_INVALIDARG: return "PROP_E_INVALIDARG";
        case PROP_E_INVALIDSIZE: return "PROP_E_INVALIDSIZE";
        case PROP_E_OUTOFMEMORY: return "PROP_E_OUTOFMEMORY";
        case PROP_E_NOMOREITEMS: return "PROP_E_NOMOREITEMS";
        case PROP_E_EMPTY: return "PROP_E_EMPTY";
        default: return "unknown result";
        }
    }

private:
    PropResult code_;
};

/**
 * @brief The type id used for inline content of type `T`.
 *
 * Numbers (the arithmetic types and enumerations) take the layer's number
 * ids, which keep what a number is, so that a read gives back the number
 * stored:
 *
 * | C++ type                                         | id | size | stored as                 |
 * |--------------------------------------------------|----|------|---------------------------|
 * | bool                                             | 1  | 1    | 0 or 1                    |
 * | signed integers of up to 32 bits, their enums    | 3  | 4    | int32_t, widened by sign  |
 * | unsigned integers of up to 32 bits, their enums  | 4  | 4    | uint32_t                  |
 * | signed 64-bit integers, their enums              | 5  | 8    | int64_t                   |
 * | unsigned 64-bit integers, their enums            | 6  | 8    | uint64_t                  |
 * | float, double                                    | 9  | 8    | double                    |
 *
 * Any other trivially copyable type of at most 16 bytes takes id 18 with
 * its own size. long double and integers wider than 64 bits do not compile.
 *
 * Reads. get<T>() of a number from a number id of its size converts
 * exactly: a signed integer widens by its sign, an integer is read as a
 * narrower or a floating point type, and a double as an integer or float,
 * only when the number is the same there; otherwise proptree::error
 * PROP_E_INVALIDARG names the key, the stored id and its size. A value of
 * id 1 with another byte than 0 or 1 (C's PropBool) reads as true. The
 * layer does not own ids 2, 15, 16 and 18, nor a number id with another
 * size: what C code stores there is read by width only, the bytes copied
 * when sizeof(T) equals the stored size and refused otherwise.
 *
 * Specialise this template with a member `static constexpr std::int32_t
 * value` naming an inline id (1-6, 9, 15, 16 or 18) to choose another id
 * for a type of your own; a number under a number id is then converted as
 * above (refused when it does not fit), under any other id it keeps its
 * bytes:
 * @code
 * template <> struct proptree::type_id<Timestamp> {
 *     static constexpr std::int32_t value = PROP_TYPE_INLINE8_15;
 * };
 * @endcode
 * @tparam T a trivially copyable type of at most 16 bytes
 */
template <class T>
struct type_id {
};

class Value;
class Record;
class List;
class Array;

/**
 * @brief A request to store an object as a shared reference (type id 17).
 *
 * Made by proptree::shared(). The value keeps one reference to the object
 * itself, not a copy, so changes to the object show through the value.
 * @tparam T Value, Record, List or Array
 */
template <class T>
struct shared_ref {
    /** @brief The object to share (a handle, sharing it already). */
    T object;
};

/**
 * @brief Asks a setter to store `object` as a shared reference (id 17)
 *        instead of a private copy.
 * @param object the Value, Record, List or Array to share
 * @return the request, to pass to Value::set() or Record::set()
 */
template <class T>
shared_ref<T> shared(const T& object)
{
    return shared_ref<T>{object};
}

/** @brief Internals of the layer; not part of its interface. */
namespace detail {

// Where a failure happened: the operation (a C function or a call of the
// layer), and the key or position it was about, if any.
struct where {
    enum class at { none, key, position };
    const char* op;
    at kind = at::none;
    std::uint64_t n = 0;
};

inline where at_key(const char* op, std::uint64_t key) noexcept { return where{op, where::at::key, key}; }
inline where at_position(const char* op, std::uint64_t pos) noexcept { return where{op, where::at::position, pos}; }

// "proptree: <op>[, key K | , position P][: <detail>]", to which error adds
// ": <code name>"; the library's name comes once, from here.
[[noreturn]] inline void fail(PropResult r, const where& w, const std::string& detail = std::string())
{
    std::string text = std::string("proptree: ") + w.op;
    if (w.kind == where::at::key)
        text += ", key " + std::to_string(w.n);
    else if (w.kind == where::at::position)
        text += ", position " + std::to_string(w.n);
    if (!detail.empty())
        text += ": " + detail;
    throw error(r, text);
}

[[noreturn]] inline void fail(PropResult r, const char* op) { fail(r, where{op}); }

inline PropResult check(PropResult r, const char* call)
{
    if (!PROP_SUCCEEDED(r))
        fail(r, where{call});
    return r;
}

// A C call made on behalf of the layer operation `w`.
inline PropResult check(PropResult r, const where& w, const char* call)
{
    if (!PROP_SUCCEEDED(r))
        fail(r, w, call ? std::string(call) : std::string());
    return r;
}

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

// What can be read with get<T>.
template <class T>
constexpr bool is_readable =
    is_inline<T> || is_handle<T>::value || std::is_same_v<T, std::string_view> ||
    std::is_same_v<T, std::string> || std::is_same_v<T, std::u16string_view> ||
    std::is_same_v<T, std::u16string> || std::is_same_v<T, std::basic_string_view<PropWChar>> ||
    std::is_same_v<T, std::basic_string<PropWChar>>;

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

template <class T> void store(PropHandle v, const T& x, std::int32_t id, bool chosen, const where& w);
template <class T> T read(PropHandle v, const where& w);

// Keys given as any integer type, bool aside; a negative one names no key.
template <class K>
constexpr bool is_key = std::is_integral_v<K> && !std::is_same_v<std::remove_cv_t<K>, bool>;

template <class K>
std::uint64_t key_of(K key, const char* op)
{
    static_assert(is_key<K>, "keys are integers");
    if constexpr (std::is_signed_v<K>) {
        if (key < 0)
            fail(PROP_E_INVALIDARG, where{op}, "negative key " + std::to_string(key));
    }
    return static_cast<std::uint64_t>(key);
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

// The sort's context: the C ordering function has no context pointer, so
// the callable travels through a thread-local pointer that each sort sets
// for its length and restores after, which lets a callable sort another
// container in turn.
struct sort_context {
    bool (*call)(void* callable, PropHandle a, PropHandle b);
    void* callable;
    std::exception_ptr failure;
};

inline sort_context*& current_sort() noexcept
{
    static thread_local sort_context* current = nullptr;
    return current;
}

class sort_scope {
public:
    explicit sort_scope(sort_context* ctx) noexcept : saved_(current_sort()) { current_sort() = ctx; }
    sort_scope(const sort_scope&) = delete;
    sort_scope& operator=(const sort_scope&) = delete;
    ~sort_scope() { current_sort() = saved_; }

private:
    sort_context* saved_;
};

} // namespace detail
} // namespace proptree

extern "C" {
// C linkage, as PropCompareFn has. Nothing may unwind through the library's
// frames, so every exception is kept for the sort to rethrow, and from then
// on every answer is "no": the sort ends quickly with every item kept.
inline PropBool proptree_detail_sort_trampoline(PropHandle a, PropHandle b) noexcept
{
    proptree::detail::sort_context* ctx = proptree::detail::current_sort();
    if (ctx == nullptr || ctx->failure)
        return 0;
    try {
        return ctx->call(ctx->callable, a, b) ? 1 : 0;
    } catch (...) {
        ctx->failure = std::current_exception();
        return 0;
    }
}
}

namespace proptree {

/**
 * @brief What the four owning handles share: the handle, its reference, and
 *        comparison by identity.
 * @tparam Traits the family's AddRef and Release (internal)
 */
template <class Traits>
class basic_handle {
public:
    /** @brief The C handle, without a reference (null for a null handle). */
    PropHandle handle() const noexcept { return h_; }

    /** @brief True unless this is a null handle (moved from, or adopted null). */
    explicit operator bool() const noexcept { return h_ != nullptr; }

    /**
     * @brief Gives up ownership: returns the handle with the reference this
     *        object held, which the caller must now release. This becomes null.
     */
    PropHandle detach() noexcept { return std::exchange(h_, nullptr); }

    /** @brief Exchanges the objects of two handles. */
    void swap(basic_handle& other) noexcept { std::swap(h_, other.h_); }

    /** @brief True when both name the same object (or both are null). */
    friend bool operator==(const basic_handle& a, const basic_handle& b) noexcept { return a.h_ == b.h_; }
    /** @brief True when they name different objects. */
    friend bool operator!=(const basic_handle& a, const basic_handle& b) noexcept { return a.h_ != b.h_; }

protected:
    /** @brief A null handle. */
    basic_handle() noexcept = default;
    /** @brief Takes over one reference to `h`. */
    basic_handle(PropHandle h, detail::adopt_t) noexcept : h_(h) {}
    /** @brief Shares the object: one more reference. */
    basic_handle(const basic_handle& other) noexcept : h_(other.h_)
    {
        if (h_)
            Traits::add_ref(h_);
    }
    /** @brief Takes the other's reference; the other becomes null. */
    basic_handle(basic_handle&& other) noexcept : h_(std::exchange(other.h_, nullptr)) {}
    /** @brief Shares the other's object and gives back the former one. */
    basic_handle& operator=(const basic_handle& other) noexcept
    {
        basic_handle copy(other); // the new reference first, then the old one goes
        swap(copy);
        return *this;
    }
    /** @brief Takes the other's reference and gives back the former one. */
    basic_handle& operator=(basic_handle&& other) noexcept
    {
        basic_handle moved(std::move(other));
        swap(moved);
        return *this;
    }
    /** @brief Gives back the reference; the last one destroys the object. */
    ~basic_handle()
    {
        if (h_)
            Traits::release(h_);
    }

    /** @brief The handle owned (one reference), or null. */
    PropHandle h_ = nullptr;
};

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
     * @throws proptree::error for a null handle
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
     * nullptr empties the value (id 0); text convertible to std::string_view is
     * a string (id 12), to std::u16string_view a 16-bit string (id 13), both
     * with a terminating 0; a Record, Array or List is stored as a private
     * copy (id 8, 10, 11); a Value's content is copied; proptree::shared()
     * stores a shared reference (id 17).
     * @param x the new content
     * @throws proptree::error when the library refuses it (the value is then
     *         as PropValue_SetValue leaves it); PROP_E_INVALIDARG for a null
     *         `const char*` or `const char16_t*`, with nothing changed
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
     * List and Array share the object the value holds.
     * @throws proptree::error PROP_E_INVALIDARG when the value is empty, its
     *         content is of another storage class, or a number would change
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

/**
 * @brief An owning handle to a record: values under 64-bit keys, in map mode
 *        (an ordered map, the default) or fixed mode (a dense slot array).
 *
 * A key "holds no value" when it is absent or its handle is null: then
 * get() throws, find() answers an empty optional, contains() is false, and
 * none of them inserts the key.
 */
class Record : public basic_handle<detail::record_traits> {
public:
    /** @brief Makes a new, empty map-mode record. @throws std::bad_alloc */
    Record() : Record(create(0), detail::adopt_t{}) {}

    /** @brief Makes a new, empty fixed-mode record (dense small keys). */
    static Record fixed() { return Record(create(1), detail::adopt_t{}); }

    /**
     * @brief A key and the content to store under it, for the initializer
     *        lists of Record and Record::fixed().
     *
     * The content is stored in a new value when the entry is made, as
     * set(key, x) stores it, or set(key, x, id) with a third element.
     */
    struct entry {
        /** @brief The key. */
        std::uint64_t key;
        /** @brief The value to store under it (a new one). */
        Value value;

        /**
         * @brief `{key, x}`: `x` stored as Record::set(key, x) stores it.
         * @throws proptree::error for a negative key or content refused
         */
        template <class K, class T, std::enable_if_t<detail::is_key<K>, int> = 0>
        entry(K k, const T& x) : key(detail::key_of(k, "Record"))
        {
            detail::store(value.handle(), x, 0, false, detail::at_key("Record", key));
        }

        /**
         * @brief `{key, x, id}`: `x` stored under type id `id`, as
         *        Record::set(key, x, id) stores it.
         * @throws proptree::error for a negative key, an id that does not fit
         *         or content refused
         */
        template <class K, class T, std::enable_if_t<detail::is_key<K>, int> = 0>
        entry(K k, const T& x, std::int32_t id) : key(detail::key_of(k, "Record"))
        {
            detail::store(value.handle(), x, id, true, detail::at_key("Record", key));
        }
    };

    /**
     * @brief A new map-mode record holding `entries`:
     *        `proptree::Record r{{1, "Ada"}, {2, 42}};`.
     *
     * Each entry is stored in order, as set() stores it, so a key given twice
     * keeps the last. `Record r{other}` is still the copy that shares
     * `other`, and `Record r{}` the empty record.
     * @throws proptree::error for a negative key or content refused; nothing
     *         is made then
     */
    Record(std::initializer_list<entry> entries) : Record() { put_all(entries.begin(), entries.end()); }

    /**
     * @brief A new fixed-mode record holding `entries`:
     *        `proptree::Record::fixed({{0, 1}, {1, 2}})`; slots between the
     *        keys given are null.
     */
    static Record fixed(std::initializer_list<entry> entries)
    {
        Record r = fixed();
        r.put_all(entries.begin(), entries.end());
        return r;
    }

    /**
     * @brief A new map-mode record holding each pair of [first, last):
     *        `.first` an integer key, `.second` the content, stored in order
     *        as set() stores it (a std::map, a std::vector of std::pair, ...).
     * @throws proptree::error for a negative key or content refused
     */
    template <class It, std::enable_if_t<detail::is_entry_iterator<It>::value, int> = 0>
    Record(It first, It last) : Record()
    {
        set_all(first, last);
    }

    /** @brief As Record(first, last), in fixed mode. */
    template <class It, std::enable_if_t<detail::is_entry_iterator<It>::value, int> = 0>
    static Record fixed(It first, It last)
    {
        Record r = fixed();
        r.set_all(first, last);
        return r;
    }

    /** @brief Takes over a reference the caller holds to record `h` (may be null). */
    static Record adopt(PropHandle h) noexcept { return Record(h, detail::adopt_t{}); }

    /**
     * @brief Shares record `h` (may be null): adds a reference, given back by
     *        the destructor. An object at count 0 that nothing else holds is
     *        destroyed then.
     */
    static Record borrow(PropHandle h) noexcept
    {
        if (h)
            Property_AddRef(h);
        return Record(h, detail::adopt_t{});
    }

    /** @brief A deep copy, mode included (Property_Assign). */
    Record clone() const
    {
        Record copy;
        detail::check(Property_Assign(copy.h_, h_), "Property_Assign");
        return copy;
    }

    /** @brief True in fixed mode. */
    bool is_fixed() const
    {
        const PropResult r = Property_IsFixed(h_);
        if (r == PROP_E_INVALIDHANDLE)
            detail::fail(r, "Property_IsFixed");
        return r == 1;
    }

    /**
     * @brief The C count: the slot count in fixed mode, the key count in map
     *        mode, null slots and entries included.
     */
    std::uint64_t size() const
    {
        std::uint64_t n = 0;
        detail::check(Property_GetSize(h_, &n), "Property_GetSize");
        return n;
    }

    /** @brief True when size() is 0. */
    bool empty() const { return size() == 0; }

    /**
     * @brief The keys that hold a value, in ascending order, in both modes:
     *        null slots (fixed mode) and null entries are left out, so that
     *        get() succeeds for each; size() still counts them.
     */
    std::vector<std::uint64_t> keys() const;

    /** @brief True when `key` holds a value (present with a non-null handle). */
    bool contains(std::uint64_t key) const { return detail::stored_value(h_, key) != nullptr; }

    /**
     * @brief Reads the value under `key` as `T` (see Value::get()); with
     *        `T` = Value, the stored value object itself, shared.
     * @throws proptree::error PROP_E_INVALIDARG when the key holds no value
     *         (nothing is inserted) or its content is of another storage class
     */
    template <class T>
    T get(std::uint64_t key) const
    {
        const detail::where w = detail::at_key("Record::get", key);
        const PropHandle v = detail::stored_value(h_, key);
        if (!v)
            detail::fail(PROP_E_INVALIDARG, w, "the key holds no value");
        return read<T>(v, w);
    }

    /**
     * @brief As get(), but an empty optional when the key holds no value.
     * @throws proptree::error PROP_E_INVALIDARG when the content is of
     *         another storage class
     */
    template <class T>
    std::optional<T> find(std::uint64_t key) const
    {
        const PropHandle v = detail::stored_value(h_, key);
        if (!v)
            return std::nullopt;
        return read<T>(v, detail::at_key("Record::find", key));
    }

    /**
     * @brief Stores a new value holding `x` under `key` (see Value::set()),
     *        replacing what the key held. A Record, List or Array is stored
     *        as a private copy; use proptree::shared() to share it.
     * @throws proptree::error when the content is refused; the record is
     *         then unchanged
     */
    template <class T>
    void set(std::uint64_t key, const T& x)
    {
        Value v;
        detail::store(v.handle(), x, 0, false, detail::at_key("Record::set", key));
        put(key, v);
    }

    /**
     * @brief As set(key, x), with type id `id` (see Value::set(const T&, std::int32_t)).
     * @throws proptree::error PROP_E_INVALIDARG for an id that does not fit
     *         the storage class of `x`; the record is then unchanged
     */
    template <class T>
    void set(std::uint64_t key, const T& x, std::int32_t id)
    {
        Value v;
        detail::store(v.handle(), x, id, true, detail::at_key("Record::set", key));
        put(key, v);
    }

    /**
     * @brief The value object under `key`, shared (changing it changes the
     *        record's content).
     * @throws std::out_of_range when the key holds no value (absent, or a
     *         null slot or entry); nothing is inserted
     */
    Value at(std::uint64_t key) const
    {
        const PropHandle v = detail::stored_value(h_, key);
        if (!v)
            throw std::out_of_range("proptree: Record::at, key " + std::to_string(key) + ": the key holds no value");
        return Value::borrow(v);
    }

    class slot;

    /**
     * @brief The place of `key`: `r[key] = x` stores as set(key, x) does,
     *        `r[key].get<T>()` reads as get<T>(key) does but throws
     *        std::out_of_range for a key that holds no value, and a slot
     *        converts to the Value that at(key) answers. Nothing is inserted
     *        by reading. The slot shares the record.
     */
    slot operator[](std::uint64_t key);

    /** @brief As operator[], for reading only (a const slot cannot be assigned). */
    const slot operator[](std::uint64_t key) const;

    /**
     * @brief A forward iterator over the keys that hold a value, ascending,
     *        in both modes (null slots and entries are skipped), yielding
     *        `std::pair<std::uint64_t, Value>`: the key and the value object
     *        under it, shared.
     *
     * begin() reads the keys and their value objects at once; the walk then
     * goes over what it read, so keys stored or erased meanwhile do not
     * change it (a value changed in place shows, being the same object).
     */
    class iterator {
    public:
        /** @brief A forward iterator. */
        using iterator_category = std::forward_iterator_tag;
        /** @brief A key and the value object under it. */
        using value_type = std::pair<std::uint64_t, Value>;
        /** @brief Distance between positions. */
        using difference_type = std::ptrdiff_t;
        /** @brief Dereferencing gives the pair read by begin(). */
        using reference = const value_type&;
        /** @brief Pointer to the pair. */
        using pointer = const value_type*;

        /** @brief An end iterator. */
        iterator() noexcept = default;
        /** @brief The key and its value. */
        reference operator*() const noexcept { return (*entries_)[pos_]; }
        /** @brief The key and its value, for `it->first`, `it->second`. */
        pointer operator->() const noexcept { return &(*entries_)[pos_]; }
        /** @brief Steps to the next key. */
        iterator& operator++() noexcept
        {
            ++pos_;
            return *this;
        }
        /** @brief Steps to the next key, returning the former place. */
        iterator operator++(int) noexcept
        {
            iterator before = *this;
            ++pos_;
            return before;
        }
        /** @brief True for the same place of the same walk, or both at the end. */
        friend bool operator==(const iterator& a, const iterator& b) noexcept
        {
            const bool a_end = a.at_end();
            const bool b_end = b.at_end();
            if (a_end || b_end)
                return a_end == b_end;
            return a.entries_ == b.entries_ && a.pos_ == b.pos_;
        }
        /** @brief The opposite of ==. */
        friend bool operator!=(const iterator& a, const iterator& b) noexcept { return !(a == b); }

    private:
        friend class Record;
        explicit iterator(std::shared_ptr<const std::vector<value_type>> entries) noexcept
            : entries_(std::move(entries))
        {
        }
        bool at_end() const noexcept { return !entries_ || pos_ >= entries_->size(); }
        std::shared_ptr<const std::vector<value_type>> entries_;
        std::size_t pos_ = 0;
    };

    /** @brief The same as iterator: the record is not changed through it. */
    using const_iterator = iterator;

    /** @brief The first key that holds a value (see iterator). */
    iterator begin() const;
    /** @brief The end of every walk. */
    iterator end() const noexcept { return iterator(); }

    /**
     * @brief Stores the value object `v` itself under `key` (the record
     *        shares it; a null Value stores a null handle).
     */
    void put(std::uint64_t key, const Value& v)
    {
        detail::check(Property_SetValue(h_, key, v.handle()), detail::at_key("Property_SetValue", key), nullptr);
    }

    /**
     * @brief Removes `key` (fixed mode leaves a null slot); nothing happens
     *        for an absent key.
     */
    void erase(std::uint64_t key)
    {
        detail::check(Property_DeleteKey(h_, key), detail::at_key("Property_DeleteKey", key), nullptr);
    }

    /** @brief Removes every key. */
    void clear() { detail::check(Property_Clear(h_), "Property_Clear"); }

private:
    Record(PropHandle h, detail::adopt_t tag) noexcept : basic_handle(h, tag) {}

    void put_all(const entry* first, const entry* last)
    {
        for (; first != last; ++first)
            put(first->key, first->value);
    }

    template <class It>
    void set_all(It first, It last)
    {
        for (; first != last; ++first) {
            const auto& pair = *first;
            set(detail::key_of(pair.first, "Record"), pair.second);
        }
    }

    static PropHandle create(PropBool fixed)
    {
        PropHandle h = nullptr;
        detail::check(Property_Create(&h, fixed), "Property_Create");
        Property_AddRef(h);
        return h;
    }

    template <class T>
    static T read(PropHandle v, const detail::where& w)
    {
        if constexpr (std::is_same_v<T, Value>) {
            return Value::borrow(v);
        } else {
            static_assert(detail::is_readable<T>, "no reading of this type");
            return detail::read<T>(v, w);
        }
    }
};

/**
 * @brief What List and Array share: a sequence of record handles (null
 *        allowed), held by reference as in C.
 *
 * Positions run from 0. at() throws std::out_of_range past the end;
 * operator[] and the other positional calls throw proptree::error with
 * PROP_E_INVALIDARG there, as the C calls answer; neither is ever undefined.
 * @tparam Traits the family's C functions (internal)
 */
template <class Traits>
class basic_sequence : public basic_handle<Traits> {
public:
    /**
     * @brief An iterator over the items, by position: each step reads the
     *        item at the next position, as a Record sharing it (null for a
     *        null item).
     *
     * A forward iterator (in C++20, std::forward_iterator; in C++17 terms an
     * input iterator, since it yields Records by value). It stays valid while
     * the container lives, and names a position, not an item: erasing or
     * inserting before it moves the items under it.
     */
    class iterator {
    public:
        /** @brief The iterator category in C++17 terms. */
        using iterator_category = std::input_iterator_tag;
        /** @brief The iterator concept in C++20 terms. */
        using iterator_concept = std::forward_iterator_tag;
        /** @brief What the iterator yields. */
        using value_type = Record;
        /** @brief Distance between positions. */
        using difference_type = std::ptrdiff_t;
        /** @brief Dereferencing yields a Record by value. */
        using reference = Record;

        /** @brief Holds a Record for `it->member`. */
        struct pointer {
            /** @brief The record. */
            Record record;
            /** @brief Access to the record. */
            const Record* operator->() const noexcept { return &record; }
        };

        /** @brief A singular iterator (compare it only with another singular one). */
        iterator() noexcept = default;

        /** @brief The item at the iterator's position. */
        Record operator*() const
        {
            PropHandle item = nullptr;
            detail::check(Traits::get(h_, pos_, &item), detail::at_position(Traits::get_name, pos_), nullptr);
            return Record::borrow(item);
        }
        /** @brief The item at the iterator's position, for `it->member`. */
        pointer operator->() const { return pointer{**this}; }
        /** @brief Steps to the next position. */
        iterator& operator++() noexcept
        {
            ++pos_;
            return *this;
        }
        /** @brief Steps to the next position, returning the former one. */
        iterator operator++(int) noexcept
        {
            iterator before = *this;
            ++pos_;
            return before;
        }
        /** @brief The position, from 0. */
        std::uint64_t position() const noexcept { return pos_; }
        /** @brief True for the same position of the same container. */
        friend bool operator==(const iterator& a, const iterator& b) noexcept
        {
            return a.h_ == b.h_ && a.pos_ == b.pos_;
        }
        /** @brief The opposite of ==. */
        friend bool operator!=(const iterator& a, const iterator& b) noexcept { return !(a == b); }

    private:
        friend class basic_sequence;
        iterator(PropHandle h, std::uint64_t pos) noexcept : h_(h), pos_(pos) {}
        PropHandle h_ = nullptr;
        std::uint64_t pos_ = 0;
    };

    /** @brief The same as iterator: items are read, never written, through it. */
    using const_iterator = iterator;

    /** @brief The item count. */
    std::uint64_t size() const
    {
        std::uint64_t n = 0;
        detail::check(Traits::size(this->h_, &n), Traits::size_name);
        return n;
    }

    /** @brief True when there are no items. */
    bool empty() const { return size() == 0; }

    /**
     * @brief The item at `pos`, sharing it (a null Record for a null item).
     * @throws proptree::error PROP_E_INVALIDARG past the end
     */
    Record operator[](std::uint64_t pos) const
    {
        PropHandle item = nullptr;
        detail::check(Traits::get(this->h_, pos, &item), detail::at_position(Traits::get_name, pos), nullptr);
        return Record::borrow(item);
    }

    /**
     * @brief The item at `pos`, sharing it.
     * @throws std::out_of_range when `pos` is not below size()
     */
    Record at(std::uint64_t pos) const
    {
        if (pos >= size())
            throw std::out_of_range(std::string("proptree: ") + Traits::at_name + ", position " + std::to_string(pos) +
                                    ": past the end");
        return (*this)[pos];
    }

    /**
     * @brief Appends `item` (the container shares it; a null Record appends
     *        a null item).
     */
    void push_back(const Record& item) { detail::check(Traits::push_back(this->h_, item.handle()), Traits::push_name); }

    /**
     * @brief Stores `item` at `pos`, replacing the item there.
     * @throws proptree::error PROP_E_INVALIDARG past the end
     */
    void set(std::uint64_t pos, const Record& item)
    {
        detail::check(Traits::set(this->h_, pos, item.handle()), detail::at_position(Traits::set_name, pos), nullptr);
    }

    /**
     * @brief Removes the item at `pos`; later items move down.
     * @throws proptree::error PROP_E_INVALIDARG past the end (for a List
     *         also PROP_E_INVALIDHANDLE when the item is null, which the C
     *         call does not remove)
     */
    void erase(std::uint64_t pos)
    {
        detail::check(Traits::erase(this->h_, pos), detail::at_position(Traits::erase_name, pos), nullptr);
    }

    /**
     * @brief Removes the item at `it`.
     * @return an iterator at the same position, now on the item after it
     */
    iterator erase(iterator it)
    {
        erase(it.pos_);
        return it;
    }

    /** @brief Removes every item. */
    void clear() { detail::check(Traits::clear(this->h_), Traits::clear_name); }

    /** @brief An iterator at the first position. */
    iterator begin() const noexcept { return iterator(this->h_, 0); }
    /** @brief An iterator one past the last position, as the size stands now. */
    iterator end() const { return iterator(this->h_, size()); }

    /**
     * @brief Sorts the items by `less`, which must be a strict weak ordering.
     *
     * `less` is any callable, captures allowed, taking two `const Record&`
     * (null for null items) and answering true when the first goes before
     * the second; it may read anything, this container included, and sort
     * other containers. A change to this container while it is being sorted
     * is refused by the library, so such a call throws proptree::error
     * (PROP_E_INVALIDARG) inside `less`. An exception thrown by `less` is
     * kept, the sort finishes with every item kept (in some order), and the
     * same exception is rethrown when the C call has returned.
     * @throws whatever `less` throws; proptree::error when the C sort refuses
     */
    template <class Compare>
    void sort(Compare&& less)
    {
        using callable = std::remove_reference_t<Compare>;
        detail::sort_context ctx{
            [](void* fn, PropHandle a, PropHandle b) -> bool {
                const Record ra = Record::borrow(a);
                const Record rb = Record::borrow(b);
                return static_cast<bool>(std::invoke(*static_cast<callable*>(fn), ra, rb));
            },
            const_cast<void*>(static_cast<const volatile void*>(std::addressof(less))),
            nullptr};
        PropResult r;
        {
            detail::sort_scope scope(&ctx);
            r = Traits::sort(this->h_, &proptree_detail_sort_trampoline);
        }
        if (ctx.failure)
            std::rethrow_exception(ctx.failure);
        detail::check(r, Traits::sort_name);
    }

protected:
    /** @brief Appends each record of [first, last). */
    template <class It>
    void append(It first, It last)
    {
        for (; first != last; ++first)
            push_back(*first);
    }

    /** @brief A null handle. */
    basic_sequence() noexcept = default;
    /** @brief Takes over one reference to `h`. */
    basic_sequence(PropHandle h, detail::adopt_t tag) noexcept : basic_handle<Traits>(h, tag) {}
};

/**
 * @brief An owning handle to a list: a doubly linked sequence of record
 *        handles. Neighbouring positions are reached in constant time, so
 *        walking it with iterators is linear.
 */
class List : public basic_sequence<detail::list_traits> {
public:
    /** @brief Makes a new, empty list. @throws std::bad_alloc */
    List() : basic_sequence(create(), detail::adopt_t{}) {}

    /**
     * @brief A new list of `items`, in order, shared as push_back() shares
     *        them: `proptree::List l{r1, r2};` (a null Record is a null
     *        item). `List l{other}` is still the copy that shares `other`.
     */
    List(std::initializer_list<Record> items) : List() { append(items.begin(), items.end()); }

    /**
     * @brief A new list of the records of [first, last), shared as
     *        push_back() shares them (a List's or Array's own range included).
     */
    template <class It, std::enable_if_t<detail::is_record_iterator<It>::value, int> = 0>
    List(It first, It last) : List()
    {
        append(first, last);
    }

    /** @brief Takes over a reference the caller holds to list `h` (may be null). */
    static List adopt(PropHandle h) noexcept { return List(h, detail::adopt_t{}); }

    /**
     * @brief Shares list `h` (may be null): adds a reference, given back by
     *        the destructor. An object at count 0 that nothing else holds is
     *        destroyed then.
     */
    static List borrow(PropHandle h) noexcept
    {
        if (h)
            PropList_AddRef(h);
        return List(h, detail::adopt_t{});
    }

    /** @brief A deep copy: a new record per non-null item (PropList_Assign). */
    List clone() const
    {
        List copy;
        detail::check(PropList_Assign(copy.h_, h_), "PropList_Assign");
        return copy;
    }

    /** @brief Inserts `item` as the new first item (the list shares it). */
    void push_front(const Record& item) { detail::check(PropList_PushFront(h_, item.handle()), "PropList_PushFront"); }

    /** @brief The first item. @throws proptree::error PROP_E_INVALIDARG when empty */
    Record front() const
    {
        PropHandle item = nullptr;
        detail::check(PropList_GetFirstItem(h_, &item), "PropList_GetFirstItem");
        return Record::borrow(item);
    }

    /** @brief The last item. @throws proptree::error PROP_E_INVALIDARG when empty */
    Record back() const
    {
        PropHandle item = nullptr;
        detail::check(PropList_GetLastItem(h_, &item), "PropList_GetLastItem");
        return Record::borrow(item);
    }

private:
    List(PropHandle h, detail::adopt_t tag) noexcept : basic_sequence(h, tag) {}

    static PropHandle create()
    {
        PropHandle h = nullptr;
        detail::check(PropList_Create(&h), "PropList_Create");
        PropList_AddRef(h);
        return h;
    }
};

/**
 * @brief An owning handle to an array: a growable, index-addressed sequence
 *        of record handles.
 */
class Array : public basic_sequence<detail::array_traits> {
public:
    /** @brief Makes a new, empty array. @throws std::bad_alloc */
    Array() : basic_sequence(create(), detail::adopt_t{}) {}

    /**
     * @brief A new array of `items`, in order, shared as push_back() shares
     *        them: `proptree::Array a{r1, r2};` (a null Record is a null
     *        item). `Array a{other}` is still the copy that shares `other`.
     */
    Array(std::initializer_list<Record> items) : Array() { append(items.begin(), items.end()); }

    /**
     * @brief A new array of the records of [first, last), shared as
     *        push_back() shares them.
     */
    template <class It, std::enable_if_t<detail::is_record_iterator<It>::value, int> = 0>
    Array(It first, It last) : Array()
    {
        append(first, last);
    }

    /** @brief Takes over a reference the caller holds to array `h` (may be null). */
    static Array adopt(PropHandle h) noexcept { return Array(h, detail::adopt_t{}); }

    /**
     * @brief Shares array `h` (may be null): adds a reference, given back by
     *        the destructor. An object at count 0 that nothing else holds is
     *        destroyed then.
     */
    static Array borrow(PropHandle h) noexcept
    {
        if (h)
            PropArray_AddRef(h);
        return Array(h, detail::adopt_t{});
    }

    /** @brief A deep copy: a new record per non-null item (PropArray_Assign). */
    Array clone() const
    {
        Array copy;
        detail::check(PropArray_Assign(copy.h_, h_), "PropArray_Assign");
        return copy;
    }

    /** @brief The first item. @throws proptree::error PROP_E_INVALIDARG when empty */
    Record front() const { return (*this)[0]; }

    /** @brief The last item. @throws proptree::error PROP_E_INVALIDARG when empty */
    Record back() const
    {
        const std::uint64_t n = size();
        if (n == 0)
            detail::fail(PROP_E_INVALIDARG, detail::where{"Array::back"}, "the array is empty");
        return (*this)[n - 1];
    }

    /**
     * @brief Sets the size; new slots hold null, dropped items are given back.
     * @throws std::length_error above 2^61 - 1
     */
    void resize(std::uint64_t n) { detail::check(PropArray_Resize(h_, n), "PropArray_Resize"); }

    /** @brief Makes room for `n` items. @throws std::length_error above 2^61 - 1 */
    void reserve(std::uint64_t n) { detail::check(PropArray_Reserve(h_, n), "PropArray_Reserve"); }

private:
    Array(PropHandle h, detail::adopt_t tag) noexcept : basic_sequence(h, tag) {}

    static PropHandle create()
    {
        PropHandle h = nullptr;
        detail::check(PropArray_Create(&h), "PropArray_Create");
        PropArray_AddRef(h);
        return h;
    }
};

namespace detail {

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

inline std::vector<std::uint64_t> Record::keys() const
{
    std::vector<std::uint64_t> out;
    for (const auto& e : detail::present_entries(h_))
        out.push_back(e.first);
    return out;
}

inline Record::iterator Record::begin() const
{
    auto entries = std::make_shared<std::vector<iterator::value_type>>();
    for (const auto& e : detail::present_entries(h_))
        entries->emplace_back(e.first, Value::borrow(e.second));
    return iterator(std::move(entries));
}

/**
 * @brief The place of one key of a record, from Record::operator[]: assign
 *        to store, get<T>() to read; it shares the record.
 */
class Record::slot {
public:
    /** @brief Stores `x` under the key, as Record::set(key, x) does. */
    template <class T>
    slot& operator=(const T& x)
    {
        record_.set(key_, x);
        return *this;
    }

    /**
     * @brief `r[a] = r[b]`: stores a copy of the content under the other
     *        slot's key, as set(key, other.value()) does.
     * @throws std::out_of_range when the other key holds no value
     */
    slot& operator=(const slot& other)
    {
        const Value v = other.value();
        record_.set(key_, v);
        return *this;
    }

    /** @brief A slot of the same record and key. */
    slot(const slot&) = default;

    /**
     * @brief Reads the content as `T`, as Record::get<T>(key) does.
     * @throws std::out_of_range when the key holds no value (nothing is
     *         inserted); proptree::error as get() throws otherwise
     */
    template <class T>
    T get() const
    {
        value(); // the key must hold a value
        return record_.get<T>(key_);
    }

    /** @brief The value object under the key (Record::at). @throws std::out_of_range */
    Value value() const { return record_.at(key_); }

    /** @brief The value object under the key (Record::at). @throws std::out_of_range */
    operator Value() const { return value(); }

    /** @brief The key. */
    std::uint64_t key() const noexcept { return key_; }

private:
    friend class Record;
    slot(const Record& record, std::uint64_t key) : record_(record), key_(key) {}
    Record record_;
    std::uint64_t key_;
};

inline Record::slot Record::operator[](std::uint64_t key) { return slot(*this, key); }

inline const Record::slot Record::operator[](std::uint64_t key) const { return slot(*this, key); }

namespace detail {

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

inline std::string id_words(std::int32_t id, std::uint64_t size)
{
    return "id " + std::to_string(id) + " (" + std::to_string(size) + (size == 1 ? " byte)" : " bytes)");
}

template <class T>
void store(PropHandle v, const T& x, std::int32_t id, bool chosen, const where& w)
{
    if (!v)
        fail(PROP_E_INVALIDHANDLE, w);
    if constexpr (std::is_same_v<T, std::nullptr_t>) {
        if (chosen && id != PROP_TYPE_EMPTY)
            fail(PROP_E_INVALIDARG, w, "nullptr stores an empty value (id 0), not " + std::to_string(id));
        check(PropValue_Clear(v), w, "PropValue_Clear");
    } else if constexpr (std::is_same_v<T, Value>) {
        if (chosen && id != x.type())
            fail(PROP_E_INVALIDARG, w, "a value's content keeps its own type id");
        check(PropValue_Assign(v, x.handle()), w, "PropValue_Assign");
    } else if constexpr (is_handle<T>::value) {
        constexpr std::int32_t own = std::is_same_v<T, Record> ? PROP_TYPE_RECORD_COPY
                                     : std::is_same_v<T, Array> ? PROP_TYPE_ARRAY_COPY
                                                                : PROP_TYPE_LIST_COPY;
        if (chosen && id != own)
            fail(PROP_E_INVALIDARG, w, "type id " + std::to_string(id) + " does not fit a private copy of this kind");
        PropHandle object = x.handle();
        check(PropValue_SetValue(v, own, &object, sizeof(PropHandle)), w, "PropValue_SetValue");
    } else if constexpr (is_shared_ref<T>::value) {
        if (!chosen)
            id = PROP_TYPE_SHARED_17;
        else if (storage_of(id) != storage::shared)
            fail(PROP_E_INVALIDARG, w, "type id " + std::to_string(id) + " does not fit a shared reference");
        PropHandle object = x.object.handle();
        check(PropValue_SetValue(v, id, &object, sizeof(PropHandle)), w, "PropValue_SetValue");
    } else if constexpr (is_narrow_text<T>) {
        if (chosen && id != PROP_TYPE_STRING)
            fail(PROP_E_INVALIDARG, w, "type id " + std::to_string(id) + " does not fit 8-bit text");
        if constexpr (std::is_pointer_v<T>) {
            if (x == nullptr)
                fail(PROP_E_INVALIDARG, w, "a null string pointer");
        }
        // Stored with its terminator, so that C readers get a C string.
        if constexpr (std::is_same_v<T, std::string>) {
            const char* p = x.c_str();
            check(PropValue_SetValue(v, PROP_TYPE_STRING, &p, x.size() + 1), w, "PropValue_SetValue");
        } else {
            const std::string_view view(x);
            const std::string text{view};
            const char* p = text.c_str();
            check(PropValue_SetValue(v, PROP_TYPE_STRING, &p, text.size() + 1), w, "PropValue_SetValue");
        }
    } else if constexpr (is_wide_text<T>) {
        if (chosen && id != PROP_TYPE_WSTRING)
            fail(PROP_E_INVALIDARG, w, "type id " + std::to_string(id) + " does not fit 16-bit text");
        if constexpr (std::is_pointer_v<T>) {
            if (x == nullptr)
                fail(PROP_E_INVALIDARG, w, "a null string pointer");
        }
        std::basic_string<PropWChar> text;
        if constexpr (std::is_convertible_v<const T&, std::u16string_view>) {
            const std::u16string_view s(x);
            text.resize(s.size());
            for (std::size_t i = 0; i < s.size(); ++i)
                text[i] = static_cast<PropWChar>(s[i]);
        } else {
            text = std::basic_string_view<PropWChar>(x);
        }
        const PropWChar* p = text.c_str();
        check(PropValue_SetValue(v, PROP_TYPE_WSTRING, &p, (text.size() + 1) * sizeof(PropWChar)), w,
              "PropValue_SetValue");
    } else {
        check_inline_type<T>();
        constexpr std::int32_t fallback = default_inline_id<T>();
        static_assert(storage_of(fallback) == storage::inline_bytes,
                      "proptree::type_id<T> must name an inline type id");
        if (!chosen)
            id = fallback;
        else if (storage_of(id) != storage::inline_bytes)
            fail(PROP_E_INVALIDARG, w, "type id " + std::to_string(id) + " does not fit inline content");
        if constexpr (is_number<T>) {
            // Under a number id (its own or a chosen one) a number is stored
            // as that id holds numbers, or refused when it does not fit
            // exactly; under any other inline id it keeps its bytes.
            if (is_number_id(id)) {
                PropValueRecord rec{};
                if (!encode_number(to_number(x), id, rec))
                    fail(PROP_E_INVALIDARG, w,
                         number_text(to_number(x)) + " does not fit id " + std::to_string(id));
                check(PropValue_SetValue(v, id, rec.data, rec.size), w, "PropValue_SetValue");
                return;
            }
        }
        check(PropValue_SetValue(v, id, std::addressof(x), sizeof(T)), w, "PropValue_SetValue");
    }
}

template <class C>
std::basic_string_view<C> read_text(PropHandle v, std::int32_t want, const where& w)
{
    const PropValueRecord rec = value_record(v);
    if (rec.type != want)
        fail(PROP_E_INVALIDARG, w,
             id_words(rec.type, rec.size) + " is not " + (want == PROP_TYPE_STRING ? "8-bit" : "16-bit") + " text");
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

template <class T>
T read_inline(const PropValueRecord& rec, const where& w)
{
    check_inline_type<T>();
    if (storage_of(rec.type) != storage::inline_bytes)
        fail(PROP_E_INVALIDARG, w, id_words(rec.type, rec.size) + " is not inline content");
    T out;
    if constexpr (is_number<T>) {
        if (is_number_shape(rec.type, rec.size)) {
            if constexpr (std::is_same_v<T, bool>) {
                if (rec.type == PROP_TYPE_INLINE1)
                    return rec.data[0] != 0; // any non-zero byte, as PropBool reads
            }
            const number n = stored_number(rec);
            if (!exact(n, out))
                fail(PROP_E_INVALIDARG, w,
                 id_words(rec.type, rec.size) + " holds " + number_text(n) + ", which " + type_words<T>() +
                     " cannot hold");
            return out;
        }
    }
    // Content the layer does not read as a number: by width only.
    if (rec.size != sizeof(T))
        fail(PROP_E_INVALIDARG, w,
             id_words(rec.type, rec.size) + " is read by width only, and " + type_words<T>() + " is " +
                 std::to_string(sizeof(T)) + (sizeof(T) == 1 ? " byte" : " bytes"));
    if constexpr (std::is_same_v<T, bool>) {
        return rec.data[0] != 0;
    } else {
        std::memcpy(std::addressof(out), rec.data, sizeof(T));
        return out;
    }
}

template <class T>
T read(PropHandle v, const where& w)
{
    if constexpr (std::is_same_v<T, std::string_view> || std::is_same_v<T, std::string>) {
        return T(read_text<char>(v, PROP_TYPE_STRING, w));
    } else if constexpr (std::is_same_v<T, std::u16string_view> || std::is_same_v<T, std::u16string>) {
        if constexpr (std::is_same_v<PropWChar, char16_t>) {
            return T(read_text<char16_t>(v, PROP_TYPE_WSTRING, w));
        } else {
            const auto s = read_text<PropWChar>(v, PROP_TYPE_WSTRING, w);
            // Both are 16-bit code units; the buffer's bytes were copied in.
            return T(reinterpret_cast<const char16_t*>(s.data()), s.size());
        }
    } else if constexpr (std::is_same_v<T, std::basic_string_view<PropWChar>> ||
                         std::is_same_v<T, std::basic_string<PropWChar>>) {
        return T(read_text<PropWChar>(v, PROP_TYPE_WSTRING, w));
    } else if constexpr (is_handle<T>::value) {
        constexpr std::int32_t own = std::is_same_v<T, Record> ? PROP_TYPE_RECORD_COPY
                                     : std::is_same_v<T, Array> ? PROP_TYPE_ARRAY_COPY
                                                                : PROP_TYPE_LIST_COPY;
        const PropValueRecord rec = value_record(v);
        // A shared handle's kind cannot be asked through the C interface: it
        // is the caller's to know.
        if (rec.type != own && storage_of(rec.type) != storage::shared)
            fail(PROP_E_INVALIDARG, w, id_words(rec.type, rec.size) + " is not an object of this kind");
        PropHandle object = nullptr;
        check(PropValue_GetAsVarProp(v, &object), w, "PropValue_GetAsVarProp");
        if (!object)
            fail(PROP_E_INVALIDARG, w, "the value holds a null object");
        return T::borrow(object);
    } else {
        return read_inline<T>(value_record(v), w);
    }
}

// ---- dump -----------------------------------------------------------------

// Past this depth the indentation stays and the line names its depth, so
// that the picture grows linearly with the number of objects however deep.
constexpr std::size_t dump_indent_levels = 16;

inline void hex_byte(std::string& out, unsigned b)
{
    static const char digits[] = "0123456789abcdef";
    out += digits[(b >> 4) & 0xFu];
    out += digits[b & 0xFu];
}

inline void quoted(std::string& out, const std::u16string& s, const char* prefix)
{
    out += prefix;
    out += '"';
    for (char16_t c : s) {
        if (c == u'"' || c == u'\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c == u'\n') {
            out += "\\n";
        } else if (c == u'\t') {
            out += "\\t";
        } else if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
        } else if (c < 0x100 && *prefix == '\0') {
            out += "\\x";
            hex_byte(out, c);
        } else {
            out += "\\u";
            hex_byte(out, static_cast<unsigned>(c >> 8));
            hex_byte(out, static_cast<unsigned>(c & 0xFFu));
        }
    }
    out += '"';
}

inline std::string plural(std::uint64_t n, const char* one, const char* many)
{
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

inline void inline_text(std::string& out, const PropValueRecord& rec)
{
    if (is_number_shape(rec.type, rec.size)) {
        if (rec.type == PROP_TYPE_INLINE1 && rec.data[0] <= 1)
            out += rec.data[0] != 0 ? "true" : "false";
        else
            out += number_text(stored_number(rec));
    } else {
        out += "0x";
        for (std::size_t i = static_cast<std::size_t>(rec.size); i-- > 0;) // most significant byte first
            hex_byte(out, rec.data[i]);
    }
    out += " (id " + std::to_string(rec.type) + ")";
}

inline void heap_text(std::string& out, PropHandle v, const PropValueRecord& rec)
{
    const where w{"dump"};
    if (rec.type == PROP_TYPE_STRING) {
        std::u16string units;
        for (char c : read_text<char>(v, PROP_TYPE_STRING, w))
            units += static_cast<char16_t>(static_cast<unsigned char>(c)); // bytes, not signed chars
        quoted(out, units, "");
    } else if (rec.type == PROP_TYPE_WSTRING) {
        const auto s = read_text<PropWChar>(v, PROP_TYPE_WSTRING, w);
        quoted(out, std::u16string(s.begin(), s.end()), "u");
    } else {
        void* p = nullptr;
        check(PropValue_GetBuffer(v, &p), "PropValue_GetBuffer");
        out += "bytes (" + std::to_string(rec.size) + ", id " + std::to_string(rec.type) + ")";
        const std::uint64_t shown = rec.size < 16 ? rec.size : 16;
        for (std::uint64_t i = 0; i < shown && p; ++i) {
            out += ' ';
            hex_byte(out, static_cast<const unsigned char*>(p)[i]);
        }
        if (shown < rec.size)
            out += " ...";
    }
}

// One line of the picture still to be written.
struct dump_item {
    enum class kind { value, record, list, array };
    kind what;
    PropHandle h;
    std::size_t depth;
    where::at label;
    std::uint64_t n;
};

// Writes the line of a record, list or array and queues its entries, first
// entry last, so that they come off the stack in order.
inline void open_object(std::string& out, std::vector<dump_item>& work, dump_item::kind what, PropHandle h,
                        std::size_t depth)
{
    const std::size_t first = work.size();
    if (what == dump_item::kind::record) {
        const bool fixed = Property_IsFixed(h) == 1;
        std::uint64_t n = 0;
        check(Property_GetSize(h, &n), "Property_GetSize");
        out += std::string("record (") + (fixed ? "fixed, " : "map, ") +
               plural(n, fixed ? "slot" : "key", fixed ? "slots" : "keys") + ")\n";
        for (std::uint64_t key : all_keys(h)) {
            PropHandle v = nullptr;
            check(Property_GetValue(h, key, &v), "Property_GetValue"); // a key it has: no insertion
            work.push_back({dump_item::kind::value, v, depth + 1, where::at::key, key});
        }
    } else {
        const bool list = what == dump_item::kind::list;
        std::uint64_t n = 0;
        if (list)
            check(PropList_GetSize(h, &n), "PropList_GetSize");
        else
            check(PropArray_GetSize(h, &n), "PropArray_GetSize");
        out += std::string(list ? "list (" : "array (") + plural(n, "item", "items") + ")\n";
        for (std::uint64_t i = 0; i < n; ++i) {
            PropHandle item = nullptr;
            if (list)
                check(PropList_GetItemAt(h, i, &item), "PropList_GetItemAt");
            else
                check(PropArray_GetItemAt(h, i, &item), "PropArray_GetItemAt");
            work.push_back({dump_item::kind::record, item, depth + 1, where::at::position, i});
        }
    }
    std::reverse(work.begin() + static_cast<std::ptrdiff_t>(first), work.end());
}

// The objects open above the line being written, one per depth, with the
// line (from 1) each was drawn on. An object met again among them closes a
// cycle (a record stored into what one of its own values holds, through the
// held object's handle), which is named instead of followed: followed, it
// would never end. An object met again elsewhere (one record at two
// positions of a list) is drawn again in full, as a copy would hold it, so
// that equal objects and clones dump alike.
class dump_path {
public:
    void leave_to(std::size_t depth)
    {
        while (open_.size() > depth) {
            lines_.erase(open_.back());
            open_.pop_back();
        }
    }
    // The line `h` is open on above, or 0 when it is not open: it is then
    // entered as open on `line`.
    std::size_t enter(PropHandle h, std::size_t line)
    {
        const auto open = lines_.emplace(h, line);
        if (!open.second)
            return open.first->second;
        open_.push_back(h);
        return 0;
    }

private:
    std::vector<PropHandle> open_;
    std::unordered_map<PropHandle, std::size_t> lines_;
};

inline void open_or_name_cycle(std::string& out, std::vector<dump_item>& work, dump_path& path,
                               dump_item::kind what, PropHandle h, std::size_t depth, std::size_t line)
{
    const std::size_t open_at = path.enter(h, line);
    if (open_at == 0) {
        open_object(out, work, what, h, depth);
        return;
    }
    out += what == dump_item::kind::record ? "record" : what == dump_item::kind::list ? "list" : "array";
    out += " (open at line ";
    out += std::to_string(open_at);
    out += ": a cycle, not followed)\n";
}

// The picture of one object and all it holds, built with a work stack of its
// own instead of recursion: the library has no depth limit, nor has this.
inline std::string dump_tree(dump_item::kind what, PropHandle root)
{
    std::string out;
    std::vector<dump_item> work{{what, root, 0, where::at::none, 0}};
    dump_path path;
    std::size_t line = 0; // each item is one line
    while (!work.empty()) {
        const dump_item item = work.back();
        work.pop_back();
        ++line;
        path.leave_to(item.depth);
        out.append((item.depth < dump_indent_levels ? item.depth : dump_indent_levels) * 2, ' ');
        if (item.depth > dump_indent_levels) {
            out += "(depth ";
            out += std::to_string(item.depth);
            out += ") ";
        }
        // Appended piece by piece: GCC 12 at -O3 warns (-Wrestrict) about
        // the temporary of "[" + std::to_string(i).
        if (item.label == where::at::key) {
            out += std::to_string(item.n);
            out += ": ";
        } else if (item.label == where::at::position) {
            out += '[';
            out += std::to_string(item.n);
            out += "] ";
        }
        if (!item.h) {
            out += "null\n";
            continue;
        }
        if (item.what != dump_item::kind::value) {
            open_or_name_cycle(out, work, path, item.what, item.h, item.depth, line);
            continue;
        }
        const PropValueRecord rec = value_record(item.h);
        switch (storage_of(rec.type)) {
        case storage::empty:
            out += "empty\n";
            break;
        case storage::inline_bytes:
            inline_text(out, rec);
            out += '\n';
            break;
        case storage::heap:
            heap_text(out, item.h, rec);
            out += '\n';
            break;
        case storage::copy: {
            PropHandle object = nullptr;
            check(PropValue_GetAsVarProp(item.h, &object), "PropValue_GetAsVarProp");
            const dump_item::kind held = rec.type == PROP_TYPE_RECORD_COPY  ? dump_item::kind::record
                                         : rec.type == PROP_TYPE_LIST_COPY ? dump_item::kind::list
                                                                            : dump_item::kind::array;
            if (!object)
                out += "null\n";
            else
                open_or_name_cycle(out, work, path, held, object, item.depth, line);
            break;
        }
        case storage::shared:
            // Not followed: the kind cannot be asked, and sharing may form cycles.
            out += "shared (id " + std::to_string(rec.type) + ")\n";
            break;
        case storage::invalid:
            out += "id " + std::to_string(rec.type) + "\n";
            break;
        }
    }
    return out;
}

} // namespace detail

/**
 * @brief A readable, indented picture of a record and everything it holds,
 *        one line per entry, for logs and debugging.
 *
 * Each level indents by two spaces, down to 16 levels; deeper lines keep
 * that indentation and begin with `(depth N)`, so the picture grows
 * linearly with the number of objects however deep they nest (there is no
 * depth limit: the walk keeps its own stack). Entries read `key: content`,
 * items `[position] record ...`. Numbers under the layer's number ids show
 * as the number stored (`-1 (id 3)`, `1.5 (id 9)`, `true (id 1)`), other
 * inline content as hex bytes, most significant first (`0xab0201 (id 18)`);
 * strings
 * are quoted (16-bit ones as u"..."), buffers show their first bytes,
 * private copies are shown in full, shared references as `shared (id 17)`
 * without following them, and null handles as `null`. An object is drawn
 * wherever it is held, as a copy would hold it (one record at two positions
 * of a list is drawn twice), so that equal objects and clones dump alike;
 * met again inside itself (a cycle, made by storing a record into what one
 * of its own values holds) it reads `record (open at line 1: a cycle, not
 * followed)`, naming the line, counted from 1, where it is open.
 * @code
 * record (map, 2 keys)
 *   1: "Ada"
 *   3: list (1 item)
 *     [0] record (map, 1 key)
 *       0: 1 (id 3)
 * @endcode
 */
inline std::string dump(const Record& record)
{
    return detail::dump_tree(detail::dump_item::kind::record, record.handle());
}

/** @brief A picture of a list, as dump(const Record&) draws it. */
inline std::string dump(const List& list)
{
    return detail::dump_tree(detail::dump_item::kind::list, list.handle());
}

/** @brief A picture of an array, as dump(const Record&) draws it. */
inline std::string dump(const Array& array)
{
    return detail::dump_tree(detail::dump_item::kind::array, array.handle());
}

/** @brief A picture of a value, as dump(const Record&) draws it. */
inline std::string dump(const Value& value)
{
    return detail::dump_tree(detail::dump_item::kind::value, value.handle());
}

namespace detail {

// Deep equality with a work list of its own (no depth limit, as for dump).
// Each pair of objects is compared once: a pair met again, through items
// shared within a container or a cycle made through the C interface, adds
// nothing that its first comparison does not decide.
class equality {
public:
    enum class kind { record, list, array };

    bool run_values(PropHandle a, PropHandle b) { return values(a, b) && drain(); }

    bool run(kind k, PropHandle a, PropHandle b)
    {
        if (!objects(k, a, b))
            return false;
        return drain();
    }

private:
    struct item {
        kind k;
        PropHandle a;
        PropHandle b;
    };
    struct pair_hash {
        std::size_t operator()(const std::pair<PropHandle, PropHandle>& p) const noexcept
        {
            const std::size_t h = std::hash<PropHandle>()(p.first);
            return h ^ (std::hash<PropHandle>()(p.second) + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2));
        }
    };

    std::vector<item> work_;
    std::unordered_set<std::pair<PropHandle, PropHandle>, pair_hash> seen_;

    // Queues a pair of objects; false when they differ already by being null.
    bool objects(kind k, PropHandle a, PropHandle b)
    {
        if (a == b)
            return true;
        if (!a || !b)
            return false;
        if (seen_.insert({a, b}).second)
            work_.push_back({k, a, b});
        return true;
    }

    bool drain()
    {
        while (!work_.empty()) {
            const item it = work_.back();
            work_.pop_back();
            const bool same = it.k == kind::record ? records(it.a, it.b) : sequences(it.k, it.a, it.b);
            if (!same)
                return false;
        }
        return true;
    }

    bool records(PropHandle a, PropHandle b)
    {
        const PropResult fa = Property_IsFixed(a);
        const PropResult fb = Property_IsFixed(b);
        if (fa == PROP_E_INVALIDHANDLE || fb == PROP_E_INVALIDHANDLE)
            fail(PROP_E_INVALIDHANDLE, "Property_IsFixed");
        if (fa != fb)
            return false;
        // Every key, null entries and slots included: the same keys, the
        // same slot count, the same nulls.
        const std::vector<std::uint64_t> keys = all_keys(a);
        if (all_keys(b) != keys)
            return false;
        for (const std::uint64_t key : keys) {
            PropHandle va = nullptr;
            PropHandle vb = nullptr;
            check(Property_GetValue(a, key, &va), "Property_GetValue"); // present keys: no insertion
            check(Property_GetValue(b, key, &vb), "Property_GetValue");
            if (!values(va, vb))
                return false;
        }
        return true;
    }

    bool sequences(kind k, PropHandle a, PropHandle b)
    {
        const bool list = k == kind::list;
        std::uint64_t na = 0;
        std::uint64_t nb = 0;
        check(list ? PropList_GetSize(a, &na) : PropArray_GetSize(a, &na), list ? "PropList_GetSize" : "PropArray_GetSize");
        check(list ? PropList_GetSize(b, &nb) : PropArray_GetSize(b, &nb), list ? "PropList_GetSize" : "PropArray_GetSize");
        if (na != nb)
            return false;
        for (std::uint64_t i = 0; i < na; ++i) {
            PropHandle ia = nullptr;
            PropHandle ib = nullptr;
            const char* get = list ? "PropList_GetItemAt" : "PropArray_GetItemAt";
            check(list ? PropList_GetItemAt(a, i, &ia) : PropArray_GetItemAt(a, i, &ia), get);
            check(list ? PropList_GetItemAt(b, i, &ib) : PropArray_GetItemAt(b, i, &ib), get);
            if (!objects(kind::record, ia, ib))
                return false;
        }
        return true;
    }

    // Same id, size and content; a private copy is queued, a shared object
    // compared by identity.
    bool values(PropHandle a, PropHandle b)
    {
        if (a == b)
            return true;
        if (!a || !b)
            return false;
        const PropValueRecord ra = value_record(a);
        const PropValueRecord rb = value_record(b);
        if (ra.type != rb.type)
            return false;
        if (ra.type == PROP_TYPE_EMPTY)
            return true; // a size left by a failed store is not content
        if (ra.size != rb.size)
            return false;
        switch (storage_of(ra.type)) {
        case storage::empty:
            return true;
        case storage::inline_bytes:
        case storage::invalid:
            return std::memcmp(ra.data, rb.data, sizeof ra.data) == 0;
        case storage::heap: {
            void* pa = nullptr;
            void* pb = nullptr;
            check(PropValue_GetBuffer(a, &pa), "PropValue_GetBuffer");
            check(PropValue_GetBuffer(b, &pb), "PropValue_GetBuffer");
            if (!pa || !pb)
                return pa == pb;
            return std::memcmp(pa, pb, static_cast<std::size_t>(ra.size)) == 0;
        }
        case storage::copy: {
            PropHandle oa = nullptr;
            PropHandle ob = nullptr;
            check(PropValue_GetAsVarProp(a, &oa), "PropValue_GetAsVarProp");
            check(PropValue_GetAsVarProp(b, &ob), "PropValue_GetAsVarProp");
            const kind k = ra.type == PROP_TYPE_RECORD_COPY ? kind::record
                           : ra.type == PROP_TYPE_LIST_COPY ? kind::list
                                                            : kind::array;
            return objects(k, oa, ob);
        }
        case storage::shared: {
            PropHandle oa = nullptr;
            PropHandle ob = nullptr;
            check(PropValue_GetAsVarProp(a, &oa), "PropValue_GetAsVarProp");
            check(PropValue_GetAsVarProp(b, &ob), "PropValue_GetAsVarProp");
            return oa == ob;
        }
        }
        return false;
    }
};

} // namespace detail

/**
 * @brief Deep equality of two values: the same type id and size, and the
 *        same content. Inline content and heap buffers compare by their
 *        bytes; a private copy (ids 8, 10, 11) is compared deeply; a shared
 *        reference (ids 17, 19, 20) is equal only to one naming the same
 *        object. Two null handles are equal, a null and a live one are not.
 *
 * There is no depth limit (the walk keeps its own stack). Compare handles
 * with `==` for identity.
 */
inline bool equal(const Value& a, const Value& b)
{
    return detail::equality().run_values(a.handle(), b.handle());
}

/**
 * @brief Deep equality of two records: the same mode, the same keys (null
 *        entries and slots, and so the slot count, included) and equal
 *        values under each, as equal(const Value&, const Value&) compares.
 */
inline bool equal(const Record& a, const Record& b)
{
    return detail::equality().run(detail::equality::kind::record, a.handle(), b.handle());
}

/**
 * @brief Deep equality of two lists: the same length and, position by
 *        position, equal records (as equal(const Record&, const Record&)),
 *        null items only matching null items.
 */
inline bool equal(const List& a, const List& b)
{
    return detail::equality().run(detail::equality::kind::list, a.handle(), b.handle());
}

/** @brief Deep equality of two arrays, as for two lists. */
inline bool equal(const Array& a, const Array& b)
{
    return detail::equality().run(detail::equality::kind::array, a.handle(), b.handle());
}

/** @brief Writes dump(record), its last newline included. */
inline std::ostream& operator<<(std::ostream& os, const Record& record) { return os << dump(record); }

/** @brief Writes dump(list), its last newline included. */
inline std::ostream& operator<<(std::ostream& os, const List& list) { return os << dump(list); }

/** @brief Writes dump(array), its last newline included. */
inline std::ostream& operator<<(std::ostream& os, const Array& array) { return os << dump(array); }

/** @brief Writes dump(value), its last newline included. */
inline std::ostream& operator<<(std::ostream& os, const Value& value) { return os << dump(value); }

} // namespace proptree

namespace std {

/** @brief Hashes a Value by the object it names. */
template <>
struct hash<proptree::Value> {
    /** @brief The hash of the handle. */
    std::size_t operator()(const proptree::Value& v) const noexcept { return std::hash<PropHandle>()(v.handle()); }
};
/** @brief Hashes a Record by the object it names. */
template <>
struct hash<proptree::Record> {
    /** @brief The hash of the handle. */
    std::size_t operator()(const proptree::Record& r) const noexcept { return std::hash<PropHandle>()(r.handle()); }
};
/** @brief Hashes a List by the object it names. */
template <>
struct hash<proptree::List> {
    /** @brief The hash of the handle. */
    std::size_t operator()(const proptree::List& l) const noexcept { return std::hash<PropHandle>()(l.handle()); }
};
/** @brief Hashes an Array by the object it names. */
template <>
struct hash<proptree::Array> {
    /** @brief The hash of the handle. */
    std::size_t operator()(const proptree::Array& a) const noexcept { return std::hash<PropHandle>()(a.handle()); }
};

} // namespace std

#endif // PROPTREE_HPP
